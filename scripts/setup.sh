#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source libcurl4-gnutls-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libcpp-httplib-dev nlohmann-json3-dev libmp3lame-dev lame libsqlite3-dev libssl-dev
    librubberband-dev rubberband-cli time
    xvfb xauth xdg-utils curl lilv-utils lv2-dev sox
    clang-14 libclang-rt-14-dev clang-19 libclang-rt-19-dev clang-format
    librsvg2-bin desktop-file-utils dpkg-dev file
    libx11-dev libxtst-dev python3-gi gir1.2-gtk-3.0 python3-pyqt6
    chromium
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
