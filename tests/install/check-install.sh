#!/usr/bin/env bash
# Installs the built plug-in the ways a user does and checks the result:
#   layout   cmake --install into a temporary home, a temporary prefix and a DESTDIR staging area
#   foreign  removing KALO from a prefix holding only other packages' files at KALO's names removes nothing
#   target   the build's uninstall target removes a `cmake --install --prefix` install completely
#   package  builds the Debian package and inspects it (layout, dependencies, no build paths)
#   system   installs that package with apt, loads it, removes it (as root, only with CI=true or
#            KALO_TEST_SYSTEM_INSTALL=1, and never over a KALO already installed; otherwise skipped)
# CTest passes the build through the environment: KALO_BUILD_DIR, KALO_SOURCE_DIR, KALO_LOADER,
# KALO_LV2_URI, KALO_DEB_DIR, KALO_JUCE_VERSION, CMAKE_COMMAND, CPACK_COMMAND.
set -euo pipefail

readonly skipped=77
readonly icon_sizes=(16 22 24 32 48 64 128 256 512)
readonly lv2_files=(dsp.ttl libKALO.so manifest.ttl ui.ttl)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The VST3 bundle: the module, and from JUCE 8 on the module's description that hosts read without loading it.
[[ "${KALO_JUCE_VERSION:-}" =~ ^[0-9]+\. ]] || fail "KALO_JUCE_VERSION is not a JUCE version: '${KALO_JUCE_VERSION:-}'"
vst3_files=(Contents/x86_64-linux/KALO.so)
if [ "${KALO_JUCE_VERSION%%.*}" -ge 8 ]; then
    vst3_files+=(Contents/Resources/moduleinfo.json)
fi
readonly vst3_files

# The files one install leaves, relative to its root, given the plug-in folders and the prefix there.
expected_files() {
    local vst3=$1 lv2=$2 prefix=$3
    {
        for f in "${vst3_files[@]}"; do echo "$vst3/KALO.vst3/$f"; done
        for f in "${lv2_files[@]}"; do echo "$lv2/KALO.lv2/$f"; done
        echo "$prefix/bin/kalo"
        echo "$prefix/share/applications/kalo.desktop"
        echo "$prefix/share/doc/kalo/copyright"
        echo "$prefix/share/kalo/install_manifest.txt"
        echo "$prefix/share/icons/hicolor/scalable/apps/kalo.svg"
        for s in "${icon_sizes[@]}"; do echo "$prefix/share/icons/hicolor/${s}x${s}/apps/kalo.png"; done
    } | sed 's|^/||' | LC_ALL=C sort
}

files_under() {
    (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
}

same_lists() {
    local what=$1 expected=$2 actual=$3
    if [ "$expected" != "$actual" ]; then
        diff <(echo "$expected") <(echo "$actual") >&2 || true
        fail "$what: the files differ from the layout (< expected, > found)"
    fi
}

# lilv, as hosts outside JUCE use it, finds the plug-in by its URI and loads the binary in the folder.
check_lilv() {
    local folder=$1 info binary
    info=$(LV2_PATH="$folder" lv2info "$KALO_LV2_URI") || fail "lv2info cannot load $KALO_LV2_URI from $folder"
    grep -Eq "Name:[[:space:]]+KALO$" <<<"$info" || fail "lv2info names no KALO: $info"
    binary=$(sed -n 's|^[[:space:]]*Binary:[[:space:]]*file://||p' <<<"$info" | head -n 1)
    binary=$(printf '%b' "${binary//%/\\x}")
    [ "$binary" = "$folder/KALO.lv2/libKALO.so" ] || fail "lv2info did not use the bundle in $folder: $info"
}

# JUCE's hosting code scans the folders as a DAW does and runs the plug-in.
check_hosts() {
    local vst3=$1 lv2=$2
    "$KALO_LOADER" vst3 "$vst3" || fail "JUCE's VST3 host cannot run the plug-in in $vst3"
    "$KALO_LOADER" lv2 "$lv2" || fail "JUCE's LV2 host cannot run the plug-in in $lv2"
}

# The menu entry is valid, starts the installed program and its icon exists at every size.
check_menu_entry() {
    local entry=$1 exec_line=$2 icons=$3
    desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
    grep -Fxq "Exec=$exec_line" "$entry" || fail "$entry does not start $exec_line: $(grep '^Exec=' "$entry")"
    grep -Fxq "Icon=kalo" "$entry" || fail "$entry names another icon"
    for s in "${icon_sizes[@]}"; do
        file "$icons/${s}x${s}/apps/kalo.png" | grep -q "PNG image data, $s x $s," || fail "the ${s}x$s icon is not $s pixels square"
    done
}

check_program() {
    local program=$1
    [ -x "$program" ] || fail "$program is not executable"
    if ldd "$program" | grep -q "not found"; then
        fail "$program misses libraries: $(ldd "$program" | grep 'not found')"
    fi
}

layout() {
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT

    # name | root | prefix given | DESTDIR | plug-in folders and prefix under the root | expected Exec
    local home="$tmp/kalo's home"
    local cases=(
        "home|$home|$home/.local||.vst3|.lv2|.local|\"$home/.local/bin/kalo\""
        "prefix|$tmp/prefix|$tmp/prefix||lib/vst3|lib/lv2||$tmp/prefix/bin/kalo"
        "destdir|$tmp/stage|/usr|$tmp/stage|usr/lib/vst3|usr/lib/lv2|usr|/usr/bin/kalo"
    )

    for row in "${cases[@]}"; do
        IFS='|' read -r name root prefix destdir vst3 lv2 under exec_line <<<"$row"
        echo "== $name: cmake --install --prefix $prefix ${destdir:+with DESTDIR=$destdir}"
        local rel=${under:+$under/}

        # Someone else's plug-in and icon in the shared folders must survive the removal.
        mkdir -p "$root/$vst3/Other.vst3" "$root/${rel}share/icons/hicolor/16x16/apps"
        touch "$root/$vst3/Other.vst3/keep" "$root/${rel}share/icons/hicolor/16x16/apps/other.png"
        local others
        others=$(files_under "$root")

        # Installing again over an installed copy, as an update does, must work too.
        for _ in 1 2; do
            HOME="$home" DESTDIR="$destdir" "$CMAKE_COMMAND" --install "$KALO_BUILD_DIR" --prefix "$prefix" >"$tmp/$name.log" \
                || { cat "$tmp/$name.log" >&2; fail "$name: the install failed"; }
        done

        same_lists "$name" "$(printf '%s\n%s\n' "$others" "$(expected_files "$vst3" "$lv2" "$under")" | LC_ALL=C sort)" \
            "$(files_under "$root")"

        if find "$root" -perm /022 | grep -q .; then
            fail "$name: files writable by others: $(find "$root" -perm /022)"
        fi

        check_program "$root/${rel}bin/kalo"
        check_menu_entry "$root/${rel}share/applications/kalo.desktop" "$exec_line" "$root/${rel}share/icons/hicolor"
        check_lilv "$root/$lv2"
        check_hosts "$root/$vst3" "$root/$lv2"

        HOME="$home" DESTDIR="$destdir" "$CMAKE_COMMAND" -D "CMAKE_INSTALL_PREFIX=$prefix" \
            -P "$KALO_SOURCE_DIR/packaging/uninstall.cmake" >"$tmp/$name.log" \
            || { cat "$tmp/$name.log" >&2; fail "$name: the removal failed"; }
        same_lists "$name after removal" "$others" "$(files_under "$root")"
        if (cd "$root" && find . -iname '*kalo*' | grep .); then
            fail "$name: folders of KALO are left after removal"
        fi
    done
}

# Someone else's files at KALO's names in a prefix where KALO was never installed: removing KALO there
# removes nothing, as no install of KALO wrote them.
foreign() {
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    local root="$tmp/prefix"
    mkdir -p "$root/bin" "$root/share/doc/kalo" "$root/share/applications" "$root/lib/vst3/KALO.vst3/Contents"
    echo "another package's kalo" >"$root/bin/kalo"
    echo "another package's copyright" >"$root/share/doc/kalo/copyright"
    echo "[Desktop Entry]" >"$root/share/applications/kalo.desktop"
    touch "$root/lib/vst3/KALO.vst3/Contents/moduleinfo.json"
    local before
    before=$(files_under "$root")

    "$CMAKE_COMMAND" -D "CMAKE_INSTALL_PREFIX=$root" -P "$KALO_SOURCE_DIR/packaging/uninstall.cmake" >"$tmp/log" \
        || { cat "$tmp/log" >&2; fail "the removal failed"; }
    same_lists "another package's files" "$before" "$(files_under "$root")"
    grep -q "KALO is not installed under" "$tmp/log" || fail "the removal does not say that KALO is not there: $(cat "$tmp/log")"

    # A list altered to name files outside KALO's own places removes none of them.
    mkdir -p "$root/share/kalo"
    printf '%s\n' "$root/bin/kalo.real" "$root/share/doc/other/copyright" "$root/bin/../etc/passwd" "relative/kalo" \
        "$root/share/kalo/install_manifest.txt" >"$root/share/kalo/install_manifest.txt"
    mkdir -p "$root/share/doc/other"
    touch "$root/bin/kalo.real" "$root/share/doc/other/copyright"
    before=$(files_under "$root" | grep -v install_manifest)
    "$CMAKE_COMMAND" -D "CMAKE_INSTALL_PREFIX=$root" -P "$KALO_SOURCE_DIR/packaging/uninstall.cmake" >"$tmp/log" 2>&1 \
        || { cat "$tmp/log" >&2; fail "the removal of an altered list failed"; }
    same_lists "files an altered list names" "$before" "$(files_under "$root")"
}

# `cmake --install --prefix` somewhere else than the configured prefix: the build's uninstall target finds that
# install by the list it wrote, and removes all of it and nothing beside it.
target() {
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    local home="$tmp/home" root="$tmp/opt kalo"
    mkdir -p "$root/lib/vst3/Other.vst3" "$root/bin"
    touch "$root/lib/vst3/Other.vst3/keep" "$root/bin/other-program"
    local others
    others=$(files_under "$root")

    HOME="$home" "$CMAKE_COMMAND" --install "$KALO_BUILD_DIR" --prefix "$root" >"$tmp/log" \
        || { cat "$tmp/log" >&2; fail "the install failed"; }
    same_lists "the install" "$(printf '%s\n%s\n' "$others" "$(expected_files lib/vst3 lib/lv2 "")" | LC_ALL=C sort)" \
        "$(files_under "$root")"

    # Never run the target unless it is bound for this scratch prefix: it removes a real install otherwise.
    local record="$KALO_BUILD_DIR/packaging/last-install-prefix.txt"
    [ "$(cat "$record")" = "$root" ] || fail "the build does not note the prefix it installed into: $(cat "$record")"

    HOME="$home" "$CMAKE_COMMAND" --build "$KALO_BUILD_DIR" --target uninstall >"$tmp/log" \
        || { cat "$tmp/log" >&2; fail "the uninstall target failed"; }
    same_lists "after the uninstall target" "$others" "$(files_under "$root")"
    if (cd "$root" && find . -iname '*kalo*' | grep .); then
        fail "folders of KALO are left after removal"
    fi
    [ ! -e "$record" ] || fail "the build still notes a prefix it no longer has an install in"
}

deb_file() {
    local debs=("$KALO_DEB_DIR"/kalo_*.deb)
    if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one kalo_*.deb in $KALO_DEB_DIR"; fi
    echo "${debs[0]}"
}

package() {
    rm -rf "$KALO_DEB_DIR"
    mkdir -p "$KALO_DEB_DIR"
    (cd "$KALO_BUILD_DIR" && "$CPACK_COMMAND" -G DEB -B "$KALO_DEB_DIR") >"$KALO_DEB_DIR/cpack.log" 2>&1 \
        || { cat "$KALO_DEB_DIR/cpack.log" >&2; fail "cpack could not build the package"; }
    rm -rf "$KALO_DEB_DIR/_CPack_Packages"
    local deb info contents
    deb=$(deb_file)
    info=$(dpkg-deb -I "$deb")
    contents=$(dpkg-deb -c "$deb")
    echo "$info"

    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = kalo ] || fail "the package is not named kalo"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "wrong architecture: $(field Architecture)"
    [ "$(field Section)" = sound ] || fail "wrong section: $(field Section)"
    if [ -z "$(field Maintainer)" ] || [ -z "$(field Description)" ]; then fail "no maintainer or description"; fi

    # What the binaries link (dpkg-shlibdeps: the stretcher that fits takes too) and what JUCE opens at run time (X11).
    local depends
    depends=$(field Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
    for lib in libc6 libstdc++6 libcurl3-gnutls libfreetype6 libasound2 libx11-6 libxext6 librubberband2; do
        grep -Fxq "$lib" <<<"$depends" || fail "Depends lacks $lib: $(field Depends)"
    done

    same_lists "the package" "$(expected_files usr/lib/vst3 usr/lib/lv2 usr)" \
        "$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sed 's|^\./||' | LC_ALL=C sort)"
    if awk '$6 !~ /^\.\/usr\//' <<<"$contents" | grep .; then fail "the package installs outside /usr"; fi
    if awk '$2 != "root/root"' <<<"$contents" | grep .; then fail "the package holds files not owned by root"; fi
    if awk 'substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w"' <<<"$contents" | grep .; then fail "the package holds files writable by others"; fi

    local tree="$KALO_DEB_DIR/tree"
    dpkg-deb -R "$deb" "$tree"
    for path in "$KALO_SOURCE_DIR" "$KALO_BUILD_DIR" "$KALO_DEB_DIR"; do
        if grep -r -l -a -F "$path" "$tree"; then fail "the package holds the build path $path"; fi
    done
    for binary in usr/bin/kalo usr/lib/vst3/KALO.vst3/Contents/x86_64-linux/KALO.so usr/lib/lv2/KALO.lv2/libKALO.so; do
        file "$tree/$binary" | grep -q ", stripped" || fail "$binary is not stripped"
    done
    check_menu_entry "$tree/usr/share/applications/kalo.desktop" /usr/bin/kalo "$tree/usr/share/icons/hicolor"
    rm -rf "$tree"
}

system() {
    if [ "$(id -u)" -ne 0 ] || { [ "${CI:-}" != true ] && [ "${KALO_TEST_SYSTEM_INSTALL:-}" != 1 ]; }; then
        echo "skipped: installs into the system only as root with CI=true or KALO_TEST_SYSTEM_INSTALL=1"
        exit $skipped
    fi
    if dpkg-query -W -f='${db:Status-Status}' kalo 2>/dev/null | grep -qv not-installed; then
        echo "skipped: a kalo package is already installed here and stays untouched"
        exit $skipped
    fi

    local deb
    deb=$(deb_file)
    tmp=$(mktemp -d)
    apt=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300)
    trap '"${apt[@]}" purge kalo >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT

    "${apt[@]}" install --no-install-recommends "$deb" || fail "apt cannot install $deb"
    local installed
    installed=$(dpkg -L kalo)

    command -v kalo | grep -qx /usr/bin/kalo || fail "kalo is not on PATH as /usr/bin/kalo"
    check_program /usr/bin/kalo
    check_menu_entry /usr/share/applications/kalo.desktop /usr/bin/kalo /usr/share/icons/hicolor

    # Found where hosts look without being told: lilv's default path and JUCE's scan of the system folders.
    local info
    info=$(HOME="$tmp" env -u LV2_PATH lv2info "$KALO_LV2_URI") || fail "lv2info cannot find $KALO_LV2_URI in the system folders"
    grep -Fq "/usr/lib/lv2/KALO.lv2/libKALO.so" <<<"$info" || fail "lv2info did not use /usr/lib/lv2: $info"
    check_hosts /usr/lib/vst3 /usr/lib/lv2

    "${apt[@]}" remove kalo || fail "apt cannot remove kalo"
    if dpkg-query -W -f='${db:Status-Status}' kalo 2>/dev/null | grep -qv not-installed; then
        fail "kalo is still known to dpkg: $(dpkg-query -W -f='${db:Status-Status}' kalo)"
    fi
    local left=()
    while IFS= read -r path; do
        if { [ -f "$path" ] || [ -L "$path" ]; } || { [[ "$path" == *[Kk][Aa][Ll][Oo]* ]] && [ -e "$path" ]; }; then
            left+=("$path")
        fi
    done <<<"$installed"
    [ ${#left[@]} -eq 0 ] || fail "left after removal: ${left[*]}"
}

case "${1:-}" in
layout | foreign | target | package | system) "$1" ;;
*) fail "usage: check-install.sh layout|foreign|target|package|system" ;;
esac
