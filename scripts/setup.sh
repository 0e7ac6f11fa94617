#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks.
#
#   setup.sh          everything the build and the tests need (scripts/test.sh)
#   setup.sh native   only what the native macpaint command needs to build:
#                     the compilers, cmake, ninja, pkg-config, the image
#                     libraries: libpng, libdeflate, libjpeg-turbo, giflib,
#                     libtiff and libwebp, and libarchive for the container
#                     readers (scripts/demo.sh)
#
# Everything is the native part, then GoogleTest/Benchmark, the i686
# mingw-w64 cross compiler, 32-bit Wine, clang for the fuzzers, multilib for
# -m32 builds, the formatters that check the man page, what builds and checks
# the Debian package, the MacPaint, MacBinary and container tools the tests
# run as peers (macutils, hfsutils, bsdtar, unar; parted for an Apple
# partition map around an HFS volume), the image tools that make the tests' inputs (ImageMagick, cwebp,
# tiffcp, tiffinfo), the peers and timer of the benchmarks (netpbm,
# ImageMagick, hyperfine), setpriv (util-linux), through which the
# shared-folder tests act as a second user, and for the page in web/:
# emscripten, which builds it for WebAssembly, and chromium with python3,
# which run its tests, and what the viewers' plug-ins build on and are
# tested in (gdk-pixbuf and Qt 6 development files, Debian's Python 3 with
# Pillow, PyGObject and pytest, shared-mime-info, gio, xdg-mime,
# gdk-pixbuf-thumbnailer).
set -euo pipefail

native=(
  cmake ninja-build g++ pkg-config
  libpng-dev libdeflate-dev libjpeg-dev libgif-dev libtiff-dev libwebp-dev zlib1g-dev
  libarchive-dev
)
rest=(
  make
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  clang libclang-rt-14-dev llvm
  g++-multilib
  valgrind time hyperfine imagemagick
  groff-base mandoc
  dpkg-dev file lintian
  netpbm macutils hfsutils parted libarchive-tools unar
  webp libtiff-tools
  util-linux
  emscripten chromium python3
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin qt6-base-dev
  python3-pil python3-gi gir1.2-gdkpixbuf-2.0 python3-pytest
  shared-mime-info libglib2.0-bin xdg-utils
)

case "${1:-}" in
"") packages=("${native[@]}" "${rest[@]}") ;;
native) packages=("${native[@]}") ;;
*)
  echo "usage: setup.sh [native]" >&2
  exit 2
  ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
