#!/usr/bin/env bash
# Times Quorvane on a disk of your choice, side by side with a floor (bench/floor.cpp: a shred's
# steps per file and nothing more) and with GNU shred, on two workloads:
#   1 GiB file       one file of 1 GiB
#   990 files        990 files of 4 KiB in 9 folders, 999 entries with the folders (the
#                    program's limit for one job); the 9 folders are what each is given
# Every round runs each implementation once on each workload, on fresh copies; the table gives
# the medians, the ratios to the floor and the peak memory (max RSS) of each.
#
# Usage: bench/run.sh [-r ROUNDS] [-b BUILD_DIR] [--without-program] [FOLDER]
#   FOLDER             a folder on the disk to measure; the workloads go in a fresh subfolder
#                      of it, removed at the end (default: a fresh folder under /var/tmp)
#   -r ROUNDS          rounds (default 5)
#   -b BUILD_DIR       the Linux build with app/quorvane (default: build/linux); the floor,
#                      bench/shred_floor, is built there when missing
#   --without-program  only the floor and shred, for when the program does not build
#
# The program runs in argument mode with no confirmation (QT_QPA_PLATFORM=offscreen), from a
# private copy with its own define.dat: one random pass, no confirmation. Its two fixed pauses
# of 0.5 s (before the job, between its phases) are part of its design; "engine" is its wall
# time less those 1.0 s.
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=5
build_dir=$source_dir/build/linux
with_program=1
target=

die() {
    echo "bench/run.sh: $*" >&2
    exit 1
}

while [ $# -gt 0 ]; do
    case $1 in
        -r) [ $# -ge 2 ] || die "-r needs a number"; rounds=$2; shift 2 ;;
        -b) [ $# -ge 2 ] || die "-b needs a folder"; build_dir=$2; shift 2 ;;
        --without-program) with_program=0; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option $1 (see --help)" ;;
        *) [ -z "$target" ] || die "one folder only"; target=$1; shift ;;
    esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "rounds must be a positive number, not '$rounds'"
build_dir=$(cd "$build_dir" 2>/dev/null && pwd) || die "no build folder $build_dir"

# --- what is measured -------------------------------------------------------------------------

program=$build_dir/app/quorvane
if [ "$with_program" = 1 ] && [ ! -x "$program" ]; then
    die "the program is not built: $program is missing.
Build it first (bash scripts/run.sh, or cmake --build $build_dir --target quorvane),
or pass -b with another build, or --without-program to time only the floor and shred."
fi

floor=$build_dir/bench/shred_floor
if [ ! -x "$floor" ]; then
    [ -f "$build_dir/CMakeCache.txt" ] || die "$build_dir is not a configured build (no CMakeCache.txt)"
    echo "building the floor: cmake --build $build_dir --target shred_floor"
    cmake --build "$build_dir" --target shred_floor >/dev/null || die "the floor did not build"
    [ -x "$floor" ] || die "the floor did not build ($floor missing)"
fi

have_shred=0
command -v shred >/dev/null 2>&1 && have_shred=1

# /usr/bin/time gives each run's max RSS; Debian's package "time" holds it.
if [ ! -x /usr/bin/time ]; then
    echo "installing /usr/bin/time (Debian package time)"
    if [ "$(id -u)" = 0 ]; then
        apt-get install -y -qq time >/dev/null || die "could not install the package time"
    elif command -v sudo >/dev/null 2>&1; then
        sudo apt-get install -y -qq time >/dev/null || die "could not install the package time"
    else
        die "/usr/bin/time is missing; install the package time"
    fi
fi

# --- where -------------------------------------------------------------------------------------

if [ -n "$target" ]; then
    [ -d "$target" ] || die "no folder $target"
    work=$(mktemp -d "$(cd "$target" && pwd)/quorvane-bench.XXXXXX") || die "cannot write in $target"
else
    work=$(mktemp -d /var/tmp/quorvane-bench.XXXXXX) || die "cannot write in /var/tmp"
fi
private=$(mktemp -d) || die "no temporary folder"
cleanup() {
    rm -rf -- "$work" "$private"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

need=$(( (2 * 1024 + 64) * 1024 * 1024 ))  # the 1 GiB template, one copy of it, the small files
avail=$(df -P -B1 "$work" | awk 'NR == 2 { print $4 }')
[ "$avail" -ge "$need" ] || die "$work has $((avail / 1048576)) MiB free; the workloads need $((need / 1048576)) MiB"

fs_type=$(findmnt -n -o FSTYPE --target "$work" 2>/dev/null || stat -f -c %T "$work")
fs_source=$(findmnt -n -o SOURCE --target "$work" 2>/dev/null || echo "?")
cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
cores=$(nproc)

# The program from a private copy: it keeps define.dat beside itself when that folder is
# writable (or holds one), else in $XDG_CONFIG_HOME/quorvane/. Both get the same four bytes:
# reserved 0, passmode 1 (one random pass), noconfirm 1, and the check value
# (0+1)*3 + (1+1)*7 + (1+1)*5 = 27. Its single-instance lock goes to a private runtime folder,
# so that another copy running elsewhere cannot turn these runs away.
if [ "$with_program" = 1 ]; then
    mkdir -p "$private/program" "$private/config/quorvane"
    mkdir -m 700 "$private/runtime"
    cp "$program" "$private/program/quorvane"
fi
write_settings() {
    printf '\000\001\001\033' > "$private/program/define.dat"
    cp "$private/program/define.dat" "$private/config/quorvane/define.dat"
}
# Had the program found the file wrong, it would have written its defaults (ask first) over it.
settings_kept() {
    [ "$(od -An -tx1 "$private/program/define.dat" | tr -d ' \n')" = 0001011b ]
}

# --- the workloads -----------------------------------------------------------------------------

echo "preparing the workloads in $work ..."
mkdir "$work/template" "$work/template/small" "$work/run"
head -c $((1024 * 1024 * 1024)) /dev/urandom > "$work/template/big"
for d in 1 2 3 4 5 6 7 8 9; do
    mkdir "$work/template/small/folder$d"
    head -c $((110 * 4096)) /dev/urandom | split -b 4096 -a 3 -d - "$work/template/small/folder$d/file"
done
[ "$(find "$work/template/small" | wc -l)" = 1000 ] || die "the small workload is not 999 entries"

# A fresh copy of a workload, on the disk before the clock starts; sets $paths, what to give.
make_workload() {
    case $1 in
        big)
            cp --reflink=never "$work/template/big" "$work/run/big"
            paths=("$work/run/big")
            ;;
        small)
            cp -r --reflink=never "$work/template/small/." "$work/run/"
            paths=("$work/run/folder"{1..9})
            ;;
    esac
    sync -f "$work/run"
}

# One timed run: sets $wall (seconds) and $rss (KiB, the largest process); the paths must be gone.
# For shred on the small workload the clock also covers the rmdir of the folders.
rss_file=$private/rss
run_one() {
    local impl=$1 workload=$2
    make_workload "$workload"
    local start end status=0
    rss=0
    case $impl in
        quorvane)
            write_settings
            settings_kept || die "could not write define.dat for the program"
            start=$EPOCHREALTIME
            # timeout runs it in a process group of its own, and stops the whole group when
            # the time is up or when the watchdog sees define.dat rewritten (a warning dialog
            # would wait for an answer forever).
            env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$private/config" \
                XDG_RUNTIME_DIR="$private/runtime" \
                timeout 1800 /usr/bin/time -f %M -o "$rss_file" \
                "$private/program/quorvane" "${paths[@]}" </dev/null >"$private/log" 2>&1 &
            local pid=$!
            (while sleep 0.5; do settings_kept || { kill "$pid"; break; }; done) &
            local watchdog=$!
            wait "$pid" || status=$?
            end=$EPOCHREALTIME
            kill "$watchdog" 2>/dev/null || true
            wait "$watchdog" 2>/dev/null || true
            rss=$(tail -n 1 "$rss_file")
            ;;
        shred)
            start=$EPOCHREALTIME
            if [ "$workload" = big ]; then
                /usr/bin/time -f %M -o "$rss_file" shred -n1 -u "${paths[@]}" </dev/null >"$private/log" 2>&1 || status=$?
            else
                /usr/bin/time -f %M -o "$rss_file" \
                    find "${paths[@]}" -type f -exec shred -n1 -u {} + </dev/null >"$private/log" 2>&1 || status=$?
                find "${paths[@]}" -depth -type d -exec rmdir {} + >>"$private/log" 2>&1 || status=$?
            fi
            end=$EPOCHREALTIME
            rss=$(tail -n 1 "$rss_file")
            ;;
        floor)
            start=$EPOCHREALTIME
            /usr/bin/time -f %M -o "$rss_file" "$floor" "${paths[@]}" </dev/null >"$private/log" 2>&1 || status=$?
            end=$EPOCHREALTIME
            rss=$(tail -n 1 "$rss_file")
            ;;
    esac
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    local left
    left=$(find "$work/run" -mindepth 1 | wc -l)
    if [ "$status" != 0 ] || [ "$left" != 0 ]; then
        echo "bench/run.sh: $impl on the $workload workload ended with status $status and left $left entries; its output:" >&2
        sed 's/^/    /' "$private/log" >&2
        if [ "$impl" = quorvane ] && ! settings_kept; then
            echo "    (it did not take the benchmark's define.dat and will have asked for confirmation)" >&2
        elif [ "$impl" = quorvane ] && [ "$status" = 124 ]; then
            echo "    (stopped after 30 minutes: waiting for an answer in a dialog?)" >&2
        fi
        exit 1
    fi
}

impls=(floor)
[ "$have_shred" = 1 ] && impls+=(shred)
[ "$with_program" = 1 ] && impls=(quorvane "${impls[@]}")
workloads=(big small)
declare -A walls rsses
for impl in "${impls[@]}"; do
    for workload in "${workloads[@]}"; do walls[$impl,$workload]=""; rsses[$impl,$workload]=0; done
done

for ((round = 1; round <= rounds; round++)); do
    # Each round starts with the next implementation, so that none always runs first.
    n=${#impls[@]}
    for workload in "${workloads[@]}"; do
        line="round $round/$rounds, $workload:"
        for ((k = 0; k < n; k++)); do
            impl=${impls[$(( (k + round - 1) % n ))]}
            run_one "$impl" "$workload"
            walls[$impl,$workload]+=" $wall"
            [ "$rss" -gt "${rsses[$impl,$workload]}" ] && rsses[$impl,$workload]=$rss
            line+=" $impl $wall s"
        done
        echo "$line"
    done
done

# --- the table ---------------------------------------------------------------------------------

median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'
}

echo
echo "Quorvane benchmark: $rounds rounds, medians"
echo "machine: $cpu, $cores cores, Linux $(uname -r)"
echo "target:  $work on $fs_type ($fs_source)"
[ "$have_shred" = 1 ] || echo "GNU shred is not installed: left out"
echo
printf '%-18s %-9s %9s %9s %8s %10s %12s\n' workload run "wall s" "engine s" "RSS MiB" "wall/floor" "engine/floor"
for workload in "${workloads[@]}"; do
    case $workload in big) label="1 GiB file" ;; small) label="990 files, 9 dirs" ;; esac
    # shellcheck disable=SC2086  # the lists are words on purpose
    floor_wall=$(median ${walls[floor,$workload]})
    for impl in "${impls[@]}"; do
        # shellcheck disable=SC2086
        w=$(median ${walls[$impl,$workload]})
        engine=- engine_ratio=-
        if [ "$impl" = quorvane ]; then
            engine=$(awk -v w="$w" 'BEGIN { printf "%.3f", w - 1.0 }')
            engine_ratio=$(ratio "$engine" "$floor_wall")
        fi
        rss_mib=$(awk -v k="${rsses[$impl,$workload]}" 'BEGIN { printf "%.1f", k / 1024 }')
        printf '%-18s %-9s %9s %9s %8s %10s %12s\n' "$label" "$impl" "$w" "$engine" "$rss_mib" \
            "$(ratio "$w" "$floor_wall")" "$engine_ratio"
        label=""
    done
done
echo
echo "engine: the program's wall time less its two fixed pauses of 0.5 s. RSS: peak over the rounds."
