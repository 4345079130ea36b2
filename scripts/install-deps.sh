#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Safe to run again: packages already present are left alone.
#   install-deps.sh            the packages, and the libraries built here from Debian's sources
#   install-deps.sh --sources  only makes Debian's source packages reachable (for bench/)
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# Debian's source packages, for the libraries that have no MinGW package: a deb-src line for
# the archive the machine installs from.
enable_sources() {
  if apt-get source --print-uris libdeflate >/dev/null 2>&1; then return 0; fi
  echo "install-deps: adding Debian's source packages"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
    $SUDO tee /etc/apt/sources.list.d/quillmarsh-sources.sources >/dev/null
  $SUDO apt-get update
}
if [ "${1:-}" = --sources ]; then
  command -v dpkg-source >/dev/null || $SUDO apt-get install -y --no-install-recommends dpkg-dev
  enable_sources
  exit 0
fi

packages=(
  build-essential cmake ninja-build pkg-config git
  clang clang-format libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  zlib1g-dev libz-mingw-w64-dev libdeflate-dev libisal-dev nasm dpkg-dev
  libgcrypt20-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  googletest
  wine wine64 xvfb x11-apps x11-utils xauth
  zip unzip p7zip-full libarchive-tools
  imagemagick liblnk-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: every package is installed"
else
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Libraries for the Windows programs that Debian has no MinGW package of: built with MinGW from
# Debian's source packages, once each, into /usr/local/x86_64-w64-mingw32 (where the MinGW
# toolchain file looks), static like zlib.
mingw_prefix=/usr/local/x86_64-w64-mingw32

# build_for_mingw SOURCE_PACKAGE LIBRARY BUILD: unless $mingw_prefix/lib/LIBRARY is there,
# unpacks the source package into the folder src and runs the function BUILD beside it, which
# builds and installs the library.
build_for_mingw() {
  [ -f "$mingw_prefix/lib/$2" ] && return 0
  enable_sources
  local work
  work="$(mktemp -d)"
  (
    cd "$work"
    apt-get source --download-only "$1" >/dev/null 2>&1
    dpkg-source -x "$1"_*.dsc src >/dev/null 2>&1
    $SUDO mkdir -p "$mingw_prefix/lib" "$mingw_prefix/include"
    "$3"
  )
  rm -rf "$work"
  echo "install-deps: built $1 for MinGW"
}

# libdeflate: the build finds it in both toolchains, and the inflate benchmark measures it
# beside ISA-L.
build_libdeflate() {
  make -C src -j "$(nproc)" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
    CFLAGS="-O2" libdeflatestatic.lib >build.log 2>&1 || { tail -n 30 build.log; return 1; }
  $SUDO cp src/libdeflatestatic.lib "$mingw_prefix/lib/libdeflate.a"
  $SUDO cp src/libdeflate.h "$mingw_prefix/include/"
}
build_for_mingw libdeflate libdeflate.a build_libdeflate

# ISA-L inflates the ZIP entries; its assembly needs nasm.
build_isal() {
  make -C src -f Makefile.unx -j "$(nproc)" arch=mingw CC=x86_64-w64-mingw32-gcc-posix \
    AR=x86_64-w64-mingw32-ar AS=nasm lib >build.log 2>&1 || { tail -n 30 build.log; return 1; }
  $SUDO mkdir -p "$mingw_prefix/include/isa-l"
  $SUDO cp src/bin/isa-l.a "$mingw_prefix/lib/libisal.a"
  $SUDO cp src/include/*.h "$mingw_prefix/include/isa-l/"
}
build_for_mingw libisal libisal.a build_isal
