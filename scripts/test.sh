#!/usr/bin/env bash
# Builds both platforms and runs every test: the Linux build natively (the Qt tests offscreen,
# the forensic test on a loop-mounted ext4 image when run as root), the Windows build under
# Wine. Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
bash scripts/setup.sh || exit 1

status=0
echo "== Linux build"
cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build build/linux -- -j2 || exit 1
echo "== Linux tests"
ctest --test-dir build/linux --output-on-failure -j2 --timeout 600 || status=1

echo "== Windows builds (x86_64 with tests, i686 compiled only)"
if bash scripts/build-windows.sh build; then
  echo "== Windows tests under Wine"
  bash scripts/wine-ctest.sh build/win64 --timeout 600 || status=1
else
  status=1
fi

echo "== all tests done in $(( $(date +%s) - started )) s: $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
