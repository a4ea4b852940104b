#!/usr/bin/env bash
# Builds the Linux program and starts it: without arguments the main window opens; with paths
# they are shredded (after the warning, unless the settings say otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/linux --target quorvane
exec build/linux/app/quorvane "$@"
