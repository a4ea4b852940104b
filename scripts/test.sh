#!/usr/bin/env bash
# Builds both platforms and runs every test: the Linux build natively (the Qt tests offscreen,
# the forensic test on a loop-mounted ext4 image when run as root), again built with ASan and
# UBSan, and the Windows build under Wine. Exits non-zero when anything fails.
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

# The same native suites once more, our own code built with AddressSanitizer and
# UndefinedBehaviorSanitizer (QUORVANE_SANITIZE; GoogleTest, Qt and the system libraries are not
# instrumented). At -O0 (Debug): the sanitizers at -O2 make the build several times slower,
# and the suites are short either way. Any report fails the test that made it: UBSan does not
# recover, ASan stops at the first error, and LeakSanitizer (it runs in this sandbox) fails a
# process that leaks; tests/lsan.supp holds the leaks of libraries outside Quorvane. The
# forensic test runs here too (root, loop mounts): the engine on real file systems under ASan,
# in a quarter of a minute. The build gets the options as well: gtest_discover_tests runs each
# suite to list its tests.
echo "== Linux build with ASan and UBSan"
sanitizer_env=(
  ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1
  "LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
)
if cmake -S . -B build/linux-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON \
       -DQUORVANE_BENCH=OFF >/dev/null &&
   env "${sanitizer_env[@]}" cmake --build build/linux-asan -- -j2; then
  echo "== Linux tests with ASan and UBSan"
  env "${sanitizer_env[@]}" ctest --test-dir build/linux-asan --output-on-failure -j2 --timeout 600 ||
    status=1
else
  status=1
fi

echo "== Windows builds (x86_64 with tests, i686 compiled only)"
if bash scripts/build-windows.sh build; then
  echo "== Windows tests under Wine"
  bash scripts/wine-ctest.sh build/win64 --timeout 600 || status=1
else
  status=1
fi

echo "== all tests done in $(( $(date +%s) - started )) s: $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status
