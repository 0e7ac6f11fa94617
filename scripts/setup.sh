#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project:
# the native toolchain, GoogleTest/Benchmark, libpng and libdeflate, the
# i686 mingw-w64 cross compiler, 32-bit Wine, clang for the fuzzers, multilib
# for -m32 builds, the formatters that check the man page, the MacPaint and
# MacBinary tools the tests run as peers, and the peers and timer of the
# benchmarks (netpbm, ImageMagick, hyperfine).
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libdeflate-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  clang libclang-rt-14-dev llvm
  g++-multilib
  valgrind time hyperfine imagemagick
  groff-base mandoc
  netpbm macutils hfsutils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
