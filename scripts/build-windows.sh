#!/bin/sh
# Cross builds for Windows with mingw-w64 and Ninja:
#   ROOT/win64  x86_64, with the tests (run them with scripts/wine-ctest.sh ROOT/win64)
#   ROOT/win32  i686, compiled only
# Usage: scripts/build-windows.sh [ROOT]      (ROOT defaults to build/ in the source tree)
# WIN64_DIR / WIN32_DIR override the two folders; JOBS sets ninja's -j (default 2).
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-$source_dir/build}
win64=${WIN64_DIR:-$root/win64}
win32=${WIN32_DIR:-$root/win32}
jobs=${JOBS:-2}

# The -posix compilers are the ones with std::thread and friends that GoogleTest needs.
for compiler in x86_64-w64-mingw32-g++-posix i686-w64-mingw32-g++-posix; do
    if ! command -v "$compiler" >/dev/null 2>&1; then
        echo "build-windows: $compiler not found (install mingw-w64)" >&2
        exit 1
    fi
done

echo "== x86_64 -> $win64"
cmake -S "$source_dir" -B "$win64" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
    -DQUORVANE_TESTS=ON
cmake --build "$win64" -- -j "$jobs"

echo "== i686 -> $win32"
cmake -S "$source_dir" -B "$win32" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-i686.cmake" \
    -DQUORVANE_TESTS=OFF
cmake --build "$win32" -- -j "$jobs"
