#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing. Safe to run again.
set -euo pipefail
# ntfs-3g makes and fills the NTFS images of the volume reader's tests; sleuthkit reads them back.
# wine32:i386 is Wine's 32-bit part: the test bed's 64-bit prefix then runs 32-bit programs
# (WOW64), such as the Inno Setup compiler and the setups it builds. npm fetches that compiler.
# libclang-rt-14-dev is clang's runtime with libFuzzer and the sanitizers (fuzz/), only
# recommended by clang. python3-jsonschema checks the JSON of purvane.exe against its schema.
packages=(cmake ninja-build clang libclang-rt-14-dev g++-mingw-w64-x86-64-posix mingw-w64-tools googletest
          wine64 wine wine32:i386 fonts-wine xvfb xauth nsis msitools wixl imagemagick nlohmann-json3-dev locales
          python3 python3-jsonschema ntfs-3g sleuthkit openssl zip)
command -v npm >/dev/null 2>&1 || packages+=(npm)
# The browsers whose real profiles the plug-in tests make (plugins/tests/real_profiles_test.sh),
# pinned to the versions the tests were written against.
browsers=(chromium=156.0.8078.149-1~deb12u1 firefox-esr=153.9.0esr-1~deb12u1)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
wanted=()
for b in "${browsers[@]}"; do
    [ "$(dpkg-query -W -f='${Version}' "${b%%=*}" 2>/dev/null)" = "${b#*=}" ] || wanted+=("$b")
done
if [ ${#wanted[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends --allow-downgrades "${wanted[@]}"
fi

# User locales the language tests start the programs under (ja_JP: the snapshot capture under
# code page 932).
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
need=0
for l in de_DE de_AT fr_CA fr_FR it_IT en_GB ja_JP; do
    locale -a 2>/dev/null | grep -qi "^$l\.utf-\?8$" && continue
    $SUDO sed -i "s/^# *\($l.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen || echo "$l.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    need=1
done
[ $need -eq 0 ] || $SUDO locale-gen >/dev/null
