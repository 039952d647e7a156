#!/usr/bin/env bash
# Compares ferrycopy with `cp -a` / `cp -au` and `rsync -a` on trees built here.
#
# The contenders run interleaved: every round runs each of them once, in an order that
# rotates from round to round, so drift on a shared machine hits them alike. A fresh copy
# starts from an empty destination after `sync`; a no-op run goes over a destination that
# already matches. Printed per case: the median time of each contender, the median of the
# per-round ratios to the reference (the first contender named), and the peak memory.
#
# ferrycopy runs with the desktop program's own option set:
#   /COPY:DAT /E /R:0 /XA:SHO /XD "System Volume Information" "$RECYCLE.BIN" /LOG:... /NP
#
# Usage: bench/ferrycopy_bench.sh [--quick] [path/to/ferrycopy]
#   ROUNDS=n      rounds per case (default 5; 3 with --quick)
#   BENCH_DIR=d   where the trees go (default: a new folder under ${TMPDIR:-/tmp})
#   BASELINE=f    another ferrycopy binary (an older build) to run alongside as "baseline"
# --quick leaves out the 200,000-file tree and the 2 GiB file.
set -euo pipefail

quick=0
fc=${FERRYCOPY:-}
for a in "$@"; do
    case $a in
    --quick) quick=1 ;;
    -h | --help)
        sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *) fc=$a ;;
    esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "$fc" ]]; then
    for c in "$here"/build/bin/ferrycopy "$here"/build*/bin/ferrycopy; do
        [[ -x "$c" ]] && { fc=$c; break; }
    done
fi
[[ -x "${fc:-}" ]] || { echo "ferrycopy binary not found; pass its path" >&2; exit 1; }
for t in cp rsync python3 /usr/bin/time; do
    command -v "$t" >/dev/null || { echo "$t is missing" >&2; exit 1; }
done
rounds=${ROUNDS:-$((quick ? 3 : 5))}

if [[ -n "${BENCH_DIR:-}" ]]; then
    mkdir -p "$BENCH_DIR"
    work=$(mktemp -d "$BENCH_DIR/ferrycopy-bench.XXXXXX")
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/ferrycopy-bench.XXXXXX")
fi
trap 'rm -rf "$work"' EXIT

fc_opts=(/COPY:DAT /E /R:0 /XA:SHO /XD "System Volume Information" '$RECYCLE.BIN'
    "/LOG:$work/ferrycopy.log" /NP)

# make_tree DIR FILES FOLDERS SIZE: FILES files of SIZE bytes spread over FOLDERS folders
# (FOLDERS = 0: all in DIR itself).
make_tree() {
    python3 - "$@" <<'EOF'
import os, sys
root, files, folders, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
data = os.urandom(size)
os.makedirs(root, exist_ok=True)
dirs = [root] if folders == 0 else [os.path.join(root, "d%04d" % i) for i in range(folders)]
for d in dirs:
    os.makedirs(d, exist_ok=True)
for i in range(files):
    with open(os.path.join(dirs[i % len(dirs)], "f%07d.dat" % i), "wb") as f:
        f.write(data)
EOF
}
# A chain of DEPTH folders, FILES small files in each.
make_deep() {
    python3 - "$@" <<'EOF'
import os, sys
d, depth, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for level in range(depth):
    d = os.path.join(d, "level%02d" % level)
    os.makedirs(d)
    for i in range(files):
        with open(os.path.join(d, "f%03d.txt" % i), "wb") as f:
            f.write(b"x" * 100)
EOF
}
# Adds N extra files, spread over the folders of DIR, that the source does not have.
add_extras() {
    python3 - "$@" <<'EOF'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
dirs = sorted(dp for dp, _, _ in os.walk(root))
for i in range(n):
    with open(os.path.join(dirs[i % len(dirs)], "extra%07d.old" % i), "wb") as f:
        f.write(b"y" * 4096)
EOF
}

# run_timed OUTFILE CMD...: appends "<ms> <peak KiB>" of one run to OUTFILE.
run_timed() {
    local out=$1 t0 t1 rc=0
    shift
    t0=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>&1 || rc=$?
    t1=$(date +%s%N)
    # ferrycopy's exit codes below 8 and rsync's 0 are success.
    if ((rc >= 8)) || { [[ $1 != "$fc" && $1 != "${BASELINE:-}" ]] && ((rc != 0)); }; then
        echo "failed ($rc): $*" >&2
        exit 1
    fi
    echo "$(((t1 - t0) / 1000000)) $(tail -1 "$work/mem")" >>"$out"
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "n/a"}'; }

# bench CASE MODE PREP NAME1 CMD1 NAME2 CMD2 ...: each CMD is one string, expanded (with
# $SRC and $DST set) into the argument vector that is run, no shell in between. MODE fresh: DST removed and `sync` before each run. MODE noop: DST
# brought up to date once (by PREP), then every run goes over it. MODE prep: PREP runs
# before each run, untimed. The first contender is the reference for the ratios.
bench() {
    local case=$1 mode=$2 prep=$3
    shift 3
    local names=() cmds=()
    while (($#)); do
        names+=("$1")
        cmds+=("$2")
        shift 2
    done
    local n=${#names[@]} r i k
    rm -f "$work"/res.*
    if [[ $mode == noop ]]; then
        rm -rf "$DST"
        eval "$prep" >/dev/null 2>&1 || true
        sync
    fi
    for ((r = 0; r < rounds; r++)); do
        for ((k = 0; k < n; k++)); do
            i=$(((k + r) % n))
            case $mode in
            fresh)
                rm -rf "$DST"
                sync
                ;;
            prep)
                rm -rf "$DST"
                eval "$prep"
                sync
                ;;
            esac
            local argv=()
            eval "argv=(${cmds[$i]})"
            run_timed "$work/res.$i" "${argv[@]}"
        done
    done
    [[ $mode == noop ]] || rm -rf "$DST"
    printf '%s\n' "$case"
    printf '  %-24s %10s %14s %12s\n' contender "median ms" "ratio (median)" "peak MiB"
    for ((i = 0; i < n; i++)); do
        local ms ratio mem
        ms=$(awk '{print $1}' "$work/res.$i" | median)
        ratio=$(paste -d' ' "$work/res.$i" "$work/res.0" |
            awk '{ if ($3 > 0) printf "%.4f\n", $1 / $3 }' | median)
        mem=$(awk '{ if ($2 > m) m = $2 } END { printf "%.1f", m / 1024 }' "$work/res.$i")
        printf '  %-24s %10s %14s %12s\n' "${names[$i]}" "$ms" "$(printf '%.2f' "$ratio")" "$mem"
    done
}

FC="$fc"
export FC
echo "ferrycopy: $fc"
echo "rounds per case: $rounds; trees in $work"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

echo "building trees ..."
make_tree "$work/flat" 20000 100 4096
make_tree "$work/one" 100000 0 4096
make_deep "$work/deep" 50 10
((quick)) || make_tree "$work/t200k" 200000 1000 4096
mkdir -p "$work/big4" "$work/big1"
for i in 1 2 3 4; do head -c $((256 << 20)) /dev/urandom >"$work/big4/big$i.bin"; done
((quick)) || head -c $((2048 << 20)) /dev/urandom >"$work/big1/big.bin"
# /MIR: the destination holds the source's files plus 10 % extras.
cp -a "$work/flat" "$work/mir_template"
add_extras "$work/mir_template" 2000
sync
echo

fc_run='"$FC" "$SRC" "$DST" "${fc_opts[@]}"'
base=()
base_mt=()
if [[ -n "${BASELINE:-}" ]]; then
    BASE=$BASELINE
    base=("baseline" '"$BASE" "$SRC" "$DST" "${fc_opts[@]}"')
    base_mt=("baseline /MT" '"$BASE" "$SRC" "$DST" "${fc_opts[@]}" /MT')
fi
DST=$work/out

SRC=$work/flat
bench "20,000 x 4 KiB in 100 folders, fresh [goal: ferrycopy <= 0.85 x cp -a, /MT <= 0.6 x]" fresh "" \
    "cp -a" 'cp -a "$SRC" "$DST"' \
    "rsync -a" 'rsync -a "$SRC/" "$DST/"' \
    "ferrycopy" "$fc_run" \
    "ferrycopy /MT" "$fc_run /MT" "${base[@]}" "${base_mt[@]}"
bench "20,000 x 4 KiB in 100 folders, no-op [goal: <= 0.3 x rsync -a]" noop 'cp -a "$SRC" "$DST"' \
    "rsync -a" 'rsync -a "$SRC/" "$DST/"' \
    "cp -au" 'cp -au "$SRC/." "$DST"' \
    "ferrycopy" "$fc_run" \
    "ferrycopy /MT" "$fc_run /MT" "${base[@]}" "${base_mt[@]}"

if ((!quick)); then
    SRC=$work/t200k
    bench "200,000 x 4 KiB in 1,000 folders, fresh [goal: <= 0.9 x cp -a]" fresh "" \
        "cp -a" 'cp -a "$SRC" "$DST"' \
        "rsync -a" 'rsync -a "$SRC/" "$DST/"' \
        "ferrycopy" "$fc_run" \
        "ferrycopy /MT" "$fc_run /MT" "${base[@]}" "${base_mt[@]}"
    bench "200,000 x 4 KiB in 1,000 folders, no-op [goal: <= 0.3 x rsync -a]" noop \
        'cp -a "$SRC" "$DST"' \
        "rsync -a" 'rsync -a "$SRC/" "$DST/"' \
        "cp -au" 'cp -au "$SRC/." "$DST"' \
        "ferrycopy" "$fc_run" "${base[@]}"
fi

SRC=$work/one
bench "100,000 x 4 KiB in one folder, fresh" fresh "" \
    "cp -a" 'cp -a "$SRC" "$DST"' \
    "rsync -a" 'rsync -a "$SRC/" "$DST/"' \
    "ferrycopy" "$fc_run" "${base[@]}"
bench "100,000 x 4 KiB in one folder, no-op [goal: <= 1.0 x cp -au, <= 0.3 x rsync -a; memory <= 1.5 x cp -au]" \
    noop 'cp -a "$SRC" "$DST"' \
    "cp -au" 'cp -au "$SRC/." "$DST"' \
    "rsync -a" 'rsync -a "$SRC/" "$DST/"' \
    "ferrycopy" "$fc_run" "${base[@]}"

SRC=$work/deep
bench "deep tree, depth 50, 10 files a level, no-op [goal: <= 1.0 x cp -au, <= 0.3 x rsync -a]" \
    noop 'cp -a "$SRC" "$DST"' \
    "cp -au" 'cp -au "$SRC/." "$DST"' \
    "rsync -a" 'rsync -a "$SRC/" "$DST/"' \
    "ferrycopy" "$fc_run" "${base[@]}"

SRC=$work/big4
bench "4 x 256 MiB, fresh [goal: <= 1.0 x cp -a, /MT <= 0.6 x]" fresh "" \
    "cp -a" 'cp -a "$SRC" "$DST"' \
    "rsync -a" 'rsync -a "$SRC/" "$DST/"' \
    "ferrycopy" "$fc_run" \
    "ferrycopy /MT" "$fc_run /MT" "${base[@]}" "${base_mt[@]}"
if ((!quick)); then
    SRC=$work/big1
    bench "1 x 2 GiB, fresh [goal: <= 1.0 x cp -a]" fresh "" \
        "cp -a" 'cp -a "$SRC" "$DST"' \
        "rsync -a" 'rsync -a "$SRC/" "$DST/"' \
        "ferrycopy" "$fc_run" \
        "ferrycopy /MT" "$fc_run /MT" "${base[@]}" "${base_mt[@]}"
fi

SRC=$work/flat
bench "/MIR over 20,000 files with 10 % extras (destination rebuilt untimed each run)" prep \
    'cp -al "$work/mir_template" "$DST"' \
    "rsync -a --delete" 'rsync -a --delete "$SRC/" "$DST/"' \
    "ferrycopy /MIR" "$fc_run /MIR" ${BASELINE:+"baseline /MIR" '"$BASE" "$SRC" "$DST" "${fc_opts[@]}" /MIR'}

echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
