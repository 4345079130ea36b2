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

# libdeflate for MinGW (static; the build finds it in both toolchains, and the inflate benchmark
# measures it beside ISA-L): built from Debian's source package with MinGW, once, into
# /usr/local/x86_64-w64-mingw32 (where the MinGW toolchain file looks).
mingw_prefix=/usr/local/x86_64-w64-mingw32
if [ ! -f "$mingw_prefix/lib/libdeflate.a" ]; then
  enable_sources
  work="$(mktemp -d)"
  (
    cd "$work"
    apt-get source --download-only libdeflate >/dev/null 2>&1
    dpkg-source -x libdeflate_*.dsc src >/dev/null 2>&1
    make -C src -j "$(nproc)" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
      CFLAGS="-O2" libdeflatestatic.lib >build.log 2>&1 || { tail -n 30 build.log; exit 1; }
    $SUDO mkdir -p "$mingw_prefix/lib" "$mingw_prefix/include"
    $SUDO cp src/libdeflatestatic.lib "$mingw_prefix/lib/libdeflate.a"
    $SUDO cp src/libdeflate.h "$mingw_prefix/include/"
  )
  rm -rf "$work"
  echo "install-deps: built libdeflate for MinGW"
fi

# ISA-L for the Windows programs (linked statically, it inflates ZIP entries), the same way;
# its assembly needs nasm.
if [ ! -f "$mingw_prefix/lib/libisal.a" ]; then
  enable_sources
  work="$(mktemp -d)"
  (
    cd "$work"
    apt-get source --download-only libisal >/dev/null 2>&1
    dpkg-source -x libisal_*.dsc src >/dev/null 2>&1
    make -C src -f Makefile.unx -j "$(nproc)" arch=mingw CC=x86_64-w64-mingw32-gcc-posix \
      AR=x86_64-w64-mingw32-ar AS=nasm lib >build.log 2>&1 || { tail -n 30 build.log; exit 1; }
    $SUDO mkdir -p "$mingw_prefix/lib" "$mingw_prefix/include/isa-l"
    $SUDO cp src/bin/isa-l.a "$mingw_prefix/lib/libisal.a"
    $SUDO cp src/include/*.h "$mingw_prefix/include/isa-l/"
  )
  rm -rf "$work"
  echo "install-deps: built ISA-L for MinGW"
fi
