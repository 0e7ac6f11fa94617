#!/usr/bin/env bash
# The main job on a fresh machine: install what the build needs, build the
# native preset, then decode the project's sample MacPaint image
# (examples/sample.mac) to PNG with the macpaint program, and show where the
# PNG is and what the module's probe says of the sample.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

step() {
    printf '\n==> %s\n' "$*"
}

step "Installing what the machine lacks"
bash scripts/setup.sh

# The program and what it loads: the module and the kernel. The tests of
# the preset are scripts/test.sh's business.
step "Building the macpaint program (native preset)"
cmake --preset native
cmake --build --preset native --target macpaint --parallel "$(nproc)"

# The program and the module beside it, where the native preset builds them.
macpaint=$root/build/native/bin/macpaint
sample=examples/sample.mac
png=$root/build/native/demo/sample.png

step "Decoding $sample"
mkdir -p "$(dirname "$png")"
"$macpaint" decode "$sample" -o "$png"
printf 'The sample as PNG: %s\n' "$png"

step "What the probe says"
"$macpaint" info "$sample"
