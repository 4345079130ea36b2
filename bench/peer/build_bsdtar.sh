#!/usr/bin/env bash
# Builds bsdtar.exe, the extractor a Windows user would pick instead, from Debian's libarchive
# source package with MinGW (statically linked, with zlib only), for the benchmarks under Wine.
# It is never shipped. Prints the path of the program.
# Usage: build_bsdtar.sh WORKDIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work="$(realpath -m "${1:-$root/build/peer}")"
exe="$work/install/bin/bsdtar.exe"
if [ -x "$exe" ]; then
  echo "$exe"
  exit 0
fi
bash "$root/scripts/install-deps.sh" --sources >&2
mkdir -p "$work"
cd "$work"
if ! ls -d libarchive-*/ >/dev/null 2>&1; then
  apt-get source --download-only libarchive >&2
  dpkg-source -x --skip-patches libarchive_*.dsc >&2 || dpkg-source -x libarchive_*.dsc >&2
fi
src="$(ls -d "$work"/libarchive-*/ | head -n1)"
# zlib linked statically: against its import library the configuration would declare zlib's
# functions as imported from a DLL. No regular expressions (bsdtar -s): MinGW has no POSIX
# regex library, and extracting needs none.
zlib="$(x86_64-w64-mingw32-gcc-posix -print-file-name=libz.a)"
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$work/install" \
  -DCMAKE_CROSSCOMPILING_EMULATOR= \
  -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF -DENABLE_LIBB2=OFF \
  -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF \
  -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF -DENABLE_PCRE2POSIX=OFF \
  -DENABLE_LIBGCC=OFF -DENABLE_CNG=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
  -DPOSIX_REGEX_LIB=NONE -DZLIB_LIBRARY="$zlib" \
  -DENABLE_CAT=OFF -DENABLE_CPIO=OFF -DENABLE_TEST=OFF -DENABLE_WERROR=OFF \
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_EXE_LINKER_FLAGS="-static" >"$work/configure.log" 2>&1 ||
  { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --target bsdtar -j "$(nproc)" >"$work/build.log" 2>&1 ||
  { grep -m 20 -B2 -A8 'error' "$work/build.log" >&2; exit 1; }
mkdir -p "$(dirname "$exe")"
cp "$(find "$work/build" -name bsdtar.exe | head -n1)" "$exe"
echo "$exe"
