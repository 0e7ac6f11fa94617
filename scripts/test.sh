#!/usr/bin/env bash
# The project's test command: installs what the machine lacks, then builds
# and tests each configuration in turn — the native build, the page's
# WebAssembly build with its tests in headless chromium (which compare the
# page's files with the native command's), then the 32-bit Windows build
# with its tests under Wine — then builds, installs and checks
# the Debian package, and runs the reliability checks. It stops at the first
# failing step and exits non-zero.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

jobs=$(nproc)

# Wine stays quiet unless a test prints something itself.
export WINEDEBUG=-all

step() {
    printf '\n==> %s\n' "$*"
}

# Configures, builds and tests one preset of CMakePresets.json.
run_preset() {
    local preset=$1
    step "$preset: configure"
    cmake --preset "$preset"
    step "$preset: build"
    cmake --build --preset "$preset" --parallel "$jobs"
    step "$preset: test"
    ctest --preset "$preset" --parallel "$jobs"
}

step "Installing what the machine lacks"
bash scripts/setup.sh

# Wine makes its prefix on first use, and test executables started in
# parallel would race to make it: make it once here and let the server
# finish. Mono and Gecko are not needed, so Wine is told not to offer them.
step "Preparing the Wine prefix"
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init
wineserver --wait

# The presets to build and test, in this order: wasm's tests run the native
# build's command.
presets=(native wasm windows)
for preset in "${presets[@]}"; do
    run_preset "$preset"
done

# The Debian package: built, checked by lintian, installed and used.
bash scripts/check_package.sh

# The runs that are not presets: the memory check of encode's readers, the
# sanitizer builds, the fuzzers' corpus runs and valgrind.
step "Memory of encode's readers on files that claim more than they hold"
bash scripts/memory_check.sh

bash scripts/reliability.sh

step "All tests passed"
