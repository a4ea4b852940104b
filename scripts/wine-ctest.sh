#!/bin/sh
# Runs ctest for an x86_64 Windows cross build under Wine, in a throwaway Wine prefix.
# Usage: scripts/wine-ctest.sh BUILD_DIR [ctest arguments...]
#   WINE_DISPLAY=1  use the X display in $DISPLAY instead of Wine's null graphics driver
#   KEEP_PREFIX=1   keep BUILD_DIR/wineprefix afterwards (for looking at what a test left)
# Exits with ctest's exit code.
set -u

if [ $# -lt 1 ] || [ ! -f "$1/CTestTestfile.cmake" ]; then
    echo "usage: $0 BUILD_DIR [ctest arguments...]  (BUILD_DIR: a configured, built cross build)" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shift

for tool in wine wineserver ctest; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "wine-ctest: $tool not found" >&2
        exit 2
    fi
done

export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
export LANG=C.UTF-8
export WINEDEBUG=-all
# No Mono or Gecko installer prompts while the prefix is made.
# No Wine debugger either: a test that crashes must end, not wait in winedbg until the timeout.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
if [ "${WINE_DISPLAY:-0}" != 1 ]; then
    unset DISPLAY WAYLAND_DISPLAY
fi

rm -rf "$WINEPREFIX"

cleanup() {
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    if [ "${KEEP_PREFIX:-0}" != 1 ]; then
        rm -rf "$WINEPREFIX"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

started=$(date +%s)
# One persistent server for the whole run, and a prefix that is complete before the first
# test starts; without both, ctest hangs on the first test while Wine sets itself up.
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot >/dev/null 2>&1
if [ "${WINE_DISPLAY:-0}" != 1 ]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1
fi
# Japanese text: one substitution covers Tahoma, MS Shell Dlg and the default GUI font.
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v 'MS UI Gothic' \
    /t REG_SZ /d 'Noto Sans CJK JP' /f >/dev/null 2>&1
# The desktop process was started by the first boot, before the driver was chosen: start again
# so that windows can be created, and so that no late start holds ctest's pipes open.
wineserver -k
wineserver -w
wineserver -p
wine wineboot >/dev/null 2>&1
echo "wine-ctest: prefix ready in $(( $(date +%s) - started )) s"

ctest --test-dir "$build" --output-on-failure "$@"
result=$?
echo "wine-ctest: done in $(( $(date +%s) - started )) s, ctest exit code $result"
exit $result
