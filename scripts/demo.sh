#!/usr/bin/env bash
# The main job on a fresh machine: install only what the native macpaint
# command needs (scripts/setup.sh native), build only the command, its kernel
# library and its module, then decode the project's sample MacPaint image
# (examples/sample.mac) to PNG and show what the module's probe says of it.
# The tests and everything they need are scripts/test.sh's business.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

step() {
    printf '\n==> %s\n' "$*"
}

step "Installing what the native command needs"
bash scripts/setup.sh native

# A build of its own without the tests, so that it needs nothing more.
build=$root/build/demo
step "Building the macpaint command"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMACPAINT_BUILD_TESTS=OFF \
    -DMACPAINT_BUILD_PLUGINS=OFF
cmake --build "$build" --target macpaint --parallel "$(nproc)"

macpaint=$build/bin/macpaint
sample=examples/sample.mac
png=$build/sample.png

step "Decoding $sample"
"$macpaint" decode "$sample" -o "$png"
printf 'The sample as PNG: %s\n' "$png"

step "What the probe says"
"$macpaint" info "$sample"
