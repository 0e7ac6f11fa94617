#!/usr/bin/env bash
# Builds the Debian packages of the native build as a distribution would:
# prefix /usr, Debian's build and hardening flags (dpkg-buildflags), no tests
# and warnings left as warnings, in build/package; CPack makes the .debs from
# the install rules' components (cmake/Package.cmake). Prints the packages'
# paths last, one a line.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build/package

# shellcheck source=scripts/package_flags.sh
source "$root/scripts/package_flags.sh"

rm -rf "$build"
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DMACPAINT_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"
(cd "$build" && cpack -G DEB)
ls "$build"/*.deb
