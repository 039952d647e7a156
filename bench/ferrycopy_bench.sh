#!/usr/bin/env bash
# Compares ferrycopy with `cp -a` and `rsync -a` on trees built here, in a temporary folder:
#   (a) 20,000 files of 4 KiB in 100 folders
#   (b) four files of 64 MiB
#   (c) a second run over the unchanged tree of (a)
# Prints the median of several runs per tool and the ratio to the reference tool.
# Goals: (a) and (b) no slower than cp -a; (c) at most half of rsync's time.
# Also times (a) with the progress channel Ferrydock reads, drained by `cat`, in
# runs alternating with plain ones. Goal: under 2 % more than without.
#
# Usage: bench/ferrycopy_bench.sh [path/to/ferrycopy]   (or FERRYCOPY=...; RUNS=n, default 5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
fc=${1:-${FERRYCOPY:-}}
if [[ -z "$fc" ]]; then
    for c in "$here"/build*/bin/ferrycopy "$here"/build*/tools/ferrycopy/ferrycopy; do
        [[ -x "$c" ]] && { fc=$c; break; }
    done
fi
[[ -x "${fc:-}" ]] || { echo "ferrycopy binary not found; pass its path" >&2; exit 1; }
for t in cp rsync; do command -v "$t" >/dev/null || { echo "$t is missing" >&2; exit 1; }; done
runs=${RUNS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/ferrycopy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now_ns() { date +%s%N; }

# Seconds (3 decimals) of one run of "$@", output discarded.
time_one() {
    local t0 t1
    t0=$(now_ns)
    "$@" >/dev/null 2>&1 || { rc=$?; (( rc < 8 )) || { echo "failed ($rc): $*" >&2; exit 1; }; }
    t1=$(now_ns)
    echo $(( (t1 - t0) / 1000000 ))
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

fc_args=(/E /R:0 /W:0 /NP /NFL /NDL /NJH)

echo "building trees in $work ..."
blk=$(head -c 3072 /dev/urandom | base64 -w0 | head -c 4096)
mkdir -p "$work/a"
for d in $(seq -w 0 99); do
    mkdir "$work/a/d$d"
    for f in $(seq -w 0 199); do printf '%s' "$blk" > "$work/a/d$d/f$f.dat"; done
done
mkdir -p "$work/b"
for i in 1 2 3 4; do head -c $((64 << 20)) /dev/urandom > "$work/b/big$i.bin"; done
sync

declare -A result
# fresh copy: the destination is removed (untimed) before each run
bench_fresh() {
    local case=$1 name=$2; shift 2
    local times=()
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/out"
        sync
        times+=("$(time_one "$@")")
    done
    rm -rf "$work/out"
    result[$case,$name]=$(printf '%s\n' "${times[@]}" | median)
}
# second run: the destination is made once, then timed over the unchanged tree
bench_again() {
    local case=$1 name=$2; shift 2
    rm -rf "$work/out"
    "$@" >/dev/null 2>&1 || true
    local times=()
    for ((i = 0; i < runs; i++)); do times+=("$(time_one "$@")"); done
    rm -rf "$work/out"
    result[$case,$name]=$(printf '%s\n' "${times[@]}" | median)
}

for case in a b; do
    echo "case ($case) ..."
    bench_fresh $case cp cp -a "$work/$case" "$work/out"
    bench_fresh $case rsync rsync -a "$work/$case/" "$work/out/"
    bench_fresh $case ferrycopy "$fc" "$work/$case" "$work/out" "${fc_args[@]}"
    bench_fresh $case "ferrycopy/MT" "$fc" "$work/$case" "$work/out" "${fc_args[@]}" /MT
done
# The channel on a pipe, as Ferrydock gives it, read as fast as it comes.
with_channel() { FERRYCOPY_PROGRESS_FD=3 "$@" 3> >(cat >/dev/null); }
echo "case (a) with the progress channel ..."
plain=() channel=()
for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"; sync
    plain+=("$(time_one "$fc" "$work/a" "$work/out" "${fc_args[@]}")")
    rm -rf "$work/out"; sync
    channel+=("$(time_one with_channel "$fc" "$work/a" "$work/out" "${fc_args[@]}")")
done
rm -rf "$work/out"
result[a,plain]=$(printf '%s\n' "${plain[@]}" | median)
result[a,channel]=$(printf '%s\n' "${channel[@]}" | median)

echo "case (c) ..."
bench_again c rsync rsync -a "$work/a/" "$work/out/"
bench_again c ferrycopy "$fc" "$work/a" "$work/out" "${fc_args[@]}"
bench_again c "ferrycopy/MT" "$fc" "$work/a" "$work/out" "${fc_args[@]}" /MT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo
echo "median of $runs runs, milliseconds (ratio = tool / reference; goal shown)"
printf '%-36s %10s %10s\n' "case / tool" "ms" "ratio"
for case in a b; do
    ref=${result[$case,cp]}
    label="(a) 20,000 x 4 KiB in 100 folders"
    [[ $case == b ]] && label="(b) 4 x 64 MiB"
    echo "$label  [goal: ferrycopy <= cp -a]"
    for t in cp rsync ferrycopy ferrycopy/MT; do
        printf '  %-34s %10s %10s\n' "$t" "${result[$case,$t]}" "$(ratio "${result[$case,$t]}" "$ref")"
    done
done
echo "(a) with the progress channel  [goal: < 1.02 x without]"
printf '  %-34s %10s %10s\n' "ferrycopy" "${result[a,plain]}" "1.00"
printf '  %-34s %10s %10s\n' "ferrycopy, channel on" "${result[a,channel]}" \
    "$(ratio "${result[a,channel]}" "${result[a,plain]}")"
echo "(c) unchanged tree of (a), second run  [goal: ferrycopy <= 0.5 x rsync]"
ref=${result[c,rsync]}
for t in rsync ferrycopy ferrycopy/MT; do
    printf '  %-34s %10s %10s\n' "$t" "${result[c,$t]}" "$(ratio "${result[c,$t]}" "$ref")"
done
