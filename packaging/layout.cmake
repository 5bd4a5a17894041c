# Where every installed file goes, shared by the install and uninstall steps (both run at install time,
# so `cmake --install --prefix`, DESTDIR and CPack all get the layout of the prefix actually used).
#
# A prefix named ".local" is a user's own prefix (~/.local, the default): the program, the menu entry and
# the icons go under it, and the plug-in bundles go beside it, to ~/.vst3 and ~/.lv2, where hosts look
# for that user's plug-ins. Any other prefix (/usr, /usr/local, /opt/kalo) gets the system layout under it.

set (KALO_APP_ID kalo) # the command, the menu entry, the icon and the Debian package
set (KALO_VST3_BUNDLE_NAME KALO.vst3)
set (KALO_LV2_BUNDLE_NAME KALO.lv2)
set (KALO_ICON_SIZES 16 22 24 32 48 64 128 256 512)

# Sets KALO_<FOLDER>_DIR in the caller for the given prefix: BIN, VST3, LV2, APPLICATIONS, ICONS, DOCS, and
# KALO_MANIFEST, the list of the files an install into that prefix wrote (read by uninstall.cmake).
function (kalo_install_folders prefix)
    string (REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")

    if (prefix STREQUAL "")
        message (FATAL_ERROR "KALO: no install prefix given")
    endif()

    cmake_path (GET prefix FILENAME leaf)

    if (leaf STREQUAL ".local")
        cmake_path (GET prefix PARENT_PATH home)
        set (KALO_VST3_DIR "${home}/.vst3" PARENT_SCOPE)
        set (KALO_LV2_DIR "${home}/.lv2" PARENT_SCOPE)
    else()
        set (KALO_VST3_DIR "${prefix}/lib/vst3" PARENT_SCOPE)
        set (KALO_LV2_DIR "${prefix}/lib/lv2" PARENT_SCOPE)
    endif()

    set (KALO_BIN_DIR "${prefix}/bin" PARENT_SCOPE)
    set (KALO_APPLICATIONS_DIR "${prefix}/share/applications" PARENT_SCOPE)
    set (KALO_ICONS_DIR "${prefix}/share/icons/hicolor" PARENT_SCOPE)
    set (KALO_DOCS_DIR "${prefix}/share/doc" PARENT_SCOPE)
    set (KALO_MANIFEST "${prefix}/share/${KALO_APP_ID}/install_manifest.txt" PARENT_SCOPE)
endfunction()

# Where a build folder notes the prefix of its last install made straight into place (not staged under
# DESTDIR, as packaging does): the one its `uninstall` target removes.
function (kalo_last_install_record binary_dir out)
    set (${out} "${binary_dir}/packaging/last-install-prefix.txt" PARENT_SCOPE)
endfunction()

# The icon files below KALO_ICONS_DIR, one per rendered size plus the scalable source.
function (kalo_icon_files out)
    set (files "scalable/apps/${KALO_APP_ID}.svg")

    foreach (size IN LISTS KALO_ICON_SIZES)
        list (APPEND files "${size}x${size}/apps/${KALO_APP_ID}.png")
    endforeach()

    set (${out} ${files} PARENT_SCOPE)
endfunction()
