#!/usr/bin/env bash
# Compares ferrycopy with `cp -a` / `cp -au` and `rsync -a` on trees built here.
#
# The contenders run interleaved: every round runs each of them once, in an order that
# rotates from round to round, so drift on a shared machine hits them alike. A fresh copy
# starts from an empty destination after `sync`; a no-op run goes over a destination that
# already matches. Printed per case: the median time of each contender, the medians of its
# per-round ratios to the first two contenders named (cp and rsync), and its peak memory.
# One case also weighs the progress channel Ferrydock's copy window reads.
#
# ferrycopy runs with the desktop program's own option set:
#   /COPY:DAT /E /R:0 /XA:SHO /XD "System Volume Information" "$RECYCLE.BIN" /LOG:... /NP
#
# The last cases copy onto a USB stick's and a network share's file systems, really mounted
# here: exFAT (exfat-fuse on a loop device), sshfs (to an sshd of the script's own on
# 127.0.0.1) and SMB (smbnetfs to an smbd of the script's own there). They need root (or
# the right to mount), /dev/fuse and the programs scripts/test.sh installs; without them
# they are skipped, saying why.
#
# --durable runs only the rows of a run that ends with its data on the device: a first copy
# and a re-copy of changed files, of 1,000 small files and of 4 x 64 MiB, onto an ext4 image
# and exFAT, against `cp -a` followed by `sync -f` on the destination and by an fsync of
# each file it wrote; and ten small files onto ext4 while another program keeps writing
# there.
#
# Usage: bench/ferrycopy_bench.sh [--quick | --small | --durable] [--mounted-only] [ferrycopy]
#   ROUNDS=n      rounds per case (default 5; 3 with --quick)
#   BENCH_DIR=d   where the trees go (default: a new folder under ${TMPDIR:-/tmp})
#   BASELINE=f    another ferrycopy binary (an older build) to run alongside as "baseline"
# --quick leaves out the 200,000-file tree and the 2 GiB file; --small runs only the rows of
# small files, fresh and no-op (no large files, no /MIR); --mounted-only runs only the
# exFAT, sshfs and SMB cases.
set -euo pipefail

durable=0
quick=0
mounted_only=0
small=0
fc=${FERRYCOPY:-}
for a in "$@"; do
    case $a in
    --quick) quick=1 ;;
    --mounted-only) mounted_only=1 ;;
    --small) quick=1 small=1 ;;
    --durable) durable=1 ;;
    -h | --help)
        sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'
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
mounts=()
sshd_pid=
smbd_pid=
smb_dst=
# Unmounts what this script mounted and stops its sshd and smbd, before the trees go.
cleanup() {
    local m
    for m in "${mounts[@]}"; do
        fusermount -u "$m" 2>/dev/null || umount "$m" 2>/dev/null || umount -l "$m" || true
    done
    [[ -z "$sshd_pid" ]] || kill "$sshd_pid" 2>/dev/null || true
    [[ -z "$smbd_pid" ]] || kill -- "-$smbd_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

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

# mount_exfat DIR: a fresh 1 GiB exFAT volume, on a loop device, mounted by exfat-fuse.
mount_exfat() {
    local img=$work/exfat.img dev rc=0
    mkdir -p "$1"
    truncate -s 1G "$img" && mkfs.exfat "$img" >/dev/null 2>&1 &&
        dev=$(losetup --find --show "$img" 2>/dev/null) || return 1
    mount.exfat-fuse "$dev" "$1" >/dev/null 2>&1 || rc=1
    losetup -d "$dev" # in use: the device goes when the mount lets it go
    ((rc == 0)) && mounts+=("$1")
}

# mount_sshfs DIR: sshfs onto $work/share through an sshd of our own on 127.0.0.1, with its
# own host and user keys and a free port.
mount_sshfs() {
    local keys=$work/ssh port i sshd
    sshd=$(command -v sshd || echo /usr/sbin/sshd)
    [[ -x $sshd ]] && command -v sshfs >/dev/null || return 1
    mkdir -p "$1" "$work/share" "$keys"
    chmod 700 "$keys"
    ssh-keygen -q -t ed25519 -N '' -f "$keys/host" && ssh-keygen -q -t ed25519 -N '' -f "$keys/user" &&
        cp "$keys/user.pub" "$keys/authorized_keys" || return 1
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf '%s\n' "Port $port" "ListenAddress 127.0.0.1" "HostKey $keys/host" \
        "AuthorizedKeysFile $keys/authorized_keys" "PidFile $keys/sshd.pid" "StrictModes no" \
        "UsePAM no" "PasswordAuthentication no" "KbdInteractiveAuthentication no" \
        "PermitRootLogin prohibit-password" "Subsystem sftp internal-sftp" >"$keys/sshd_config"
    # sshd as root wants its privilege separation folder, made at boot on a real system.
    [[ $(id -u) -ne 0 ]] || mkdir -p /run/sshd
    "$sshd" -f "$keys/sshd_config" 2>/dev/null || return 1
    for ((i = 0; i < 50; i++)); do
        [[ -s $keys/sshd.pid ]] && break
        sleep 0.1
    done
    sshd_pid=$(cat "$keys/sshd.pid" 2>/dev/null) || return 1
    sshfs -F /dev/null -p "$port" -o "IdentityFile=$keys/user,IdentitiesOnly=yes" \
        -o StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR \
        "$(id -un)@127.0.0.1:$work/share" "$1" || return 1
    mounts+=("$1")
}

# mount_smb DIR: smbnetfs onto a guest share of $work/smbshare, served by an smbd of our
# own on 127.0.0.1 (a private configuration and state, a free port). Sets smb_dst to the
# share's folder under DIR.
mount_smb() {
    local state=$work/samba port i smbd
    smbd=$(command -v smbd || echo /usr/sbin/smbd)
    [[ -x $smbd ]] && command -v smbnetfs >/dev/null || return 1
    mkdir -p "$1" "$work/smbshare" "$state"
    chmod 700 "$state"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf '%s\n' "[global]" "server role = standalone server" "smb ports = $port" \
        "interfaces = 127.0.0.1" "bind interfaces only = yes" "disable netbios = yes" \
        "map to guest = Bad User" "guest account = $(id -un)" "load printers = no" \
        "printcap name = /dev/null" "disable spoolss = yes" "log file = $state/log" \
        "passdb backend = tdbsam:$state/passdb.tdb" "private dir = $state" \
        "lock directory = $state" "state directory = $state" "cache directory = $state" \
        "pid directory = $state" "ncalrpc dir = $state" \
        "[share]" "path = $work/smbshare" "read only = no" "guest ok = yes" \
        "force user = $(id -un)" >"$state/smb.conf"
    # In a process group of its own, so its helpers go with it.
    setsid "$smbd" --foreground --no-process-group "--configfile=$state/smb.conf" \
        </dev/null >"$state/smbd.out" 2>&1 &
    smbd_pid=$!
    for ((i = 0; i < 100; i++)); do
        python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' \
            "$port" 2>/dev/null && break
        sleep 0.05
    done
    printf 'auth "guest" ""\n' >"$state/smbnetfs.conf"
    chmod 600 "$state/smbnetfs.conf"
    # Its writes fail (EIO) where the locale cannot encode names.
    LC_ALL=C.UTF-8 smbnetfs "$1" -o "config=$state/smbnetfs.conf,smb_query_browsers=false,use_libsecret=false" \
        >/dev/null 2>&1 || return 1
    mounts+=("$1")
    smb_dst="$1/127.0.0.1:$port/share"
    ls "$smb_dst" >/dev/null 2>&1
}

# bench_rounds: rounds of the next case; a case of a few milliseconds gets more, since a
# single run of it is easily disturbed.
bench_rounds=
# run_one MODE PREP CMD: gets the destination ready for one run of CMD (a contender's
# command string) and sets `argv` to its expansion. MODE fresh: DST removed and `sync`.
# MODE prep: PREP runs, untimed. MODE noop: nothing, DST already matches.
run_one() {
    case $1 in
    fresh)
        rm -rf "$DST"
        sync
        ;;
    prep)
        rm -rf "$DST"
        eval "$2"
        sync
        ;;
    esac
    argv=()
    eval "argv=($3)"
}

# succeeded RC CMD...: ferrycopy's exit codes below 8 (it may run under `env`) and the
# others' 0 are success; anything else stops the benchmark.
succeeded() {
    local rc=$1 tool=$2
    [[ $tool == env ]] && tool=$4
    if ((rc < 0 || rc >= 8)) || { [[ $tool != "$fc" && $tool != "${BASELINE:-}" ]] && ((rc != 0)); }; then
        shift
        echo "failed ($rc): $*" >&2
        exit 1
    fi
}

# Descriptor 3 is a pipe drained by `cat` in every run; only the progress-channel contender
# is told of it.
# peak_kib CMD...: one untimed run under GNU time; prints the peak memory in KiB.
peak_kib() {
    local rc=0
    /usr/bin/time -f %M -o "$work/mem" "$@" >/dev/null 2>&1 3> >(cat >/dev/null) || rc=$?
    succeeded "$rc" "$@"
    tail -1 "$work/mem"
}
# run_timed OUTFILE CMD...: appends the milliseconds of one run to OUTFILE, measured around
# the child alone (no `date` or `time` process in the timed span).
run_timed() {
    local out=$1 ms rc
    shift
    read -r ms rc < <(python3 "$here/bench/run_timed.py" "$@" 3> >(cat >/dev/null))
    succeeded "$rc" "$@"
    echo "$ms" >>"$out"
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "n/a"}'; }

# bench CASE MODE PREP NAME1 CMD1 NAME2 CMD2 ...: each CMD is one string, expanded (with
# $SRC and $DST set) into the argument vector that is run, no shell in between. MODE as for
# run_one; under noop, PREP brings DST up to date once. A first, untimed round warms the
# caches and reads each contender's peak memory.
bench() {
    local case=$1 mode=$2 prep=$3
    shift 3
    local names=() cmds=() mem=()
    while (($#)); do
        names+=("$1")
        cmds+=("$2")
        shift 2
    done
    local n=${#names[@]} r i k argv
    rm -f "$work"/res.*
    if [[ $mode == noop ]]; then
        rm -rf "$DST"
        eval "$prep" >/dev/null 2>&1 || true
        sync
    fi
    for ((i = 0; i < n; i++)); do
        run_one "$mode" "$prep" "${cmds[$i]}"
        mem+=("$(peak_kib "${argv[@]}")")
    done
    local case_rounds=${bench_rounds:-$rounds}
    bench_rounds=
    for ((r = 0; r < case_rounds; r++)); do
        for ((k = 0; k < n; k++)); do
            i=$(((k + r) % n))
            run_one "$mode" "$prep" "${cmds[$i]}"
            run_timed "$work/res.$i" "${argv[@]}"
        done
    done
    [[ $mode == noop ]] || rm -rf "$DST"
    printf '%s\n' "$case"
    local second=$((n > 1 ? 1 : 0))
    printf '  %-24s %10s %20s %20s %9s\n' contender "median ms" "x ${names[0]}" \
        "x ${names[$second]}" "peak MiB"
    for ((i = 0; i < n; i++)); do
        printf '  %-24s %10s %20s %20s %9s\n' "${names[$i]}" \
            "$(median <"$work/res.$i" | xargs printf '%.1f')" "$(ratio_to "$i" 0)" \
            "$(ratio_to "$i" "$second")" "$(awk '{ printf "%.1f", $1 / 1024 }' <<<"${mem[$i]}")"
    done
}

# ratio_to I J: the median of the per-round ratios of contender I's time to contender J's.
ratio_to() {
    paste -d' ' "$work/res.$1" "$work/res.$2" |
        awk '{ if ($2 > 0) printf "%.4f\n", $1 / $2 }' | median | xargs printf '%.2f'
}

FC="$fc"
export FC
echo "ferrycopy: $fc"
echo "rounds per case: $rounds; trees in $work"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

echo "building trees ..."
make_tree "$work/usb" 1000 20 16384
if ((!mounted_only && !durable)); then
    make_tree "$work/flat" 20000 100 4096
    make_tree "$work/one" 100000 0 4096
    make_deep "$work/deep" 50 10
    ((quick)) || make_tree "$work/t200k" 200000 1000 4096
    mkdir -p "$work/big4" "$work/big1"
    if ((!small)); then
        for i in 1 2 3 4; do head -c $((256 << 20)) /dev/urandom >"$work/big4/big$i.bin"; done
    fi
    ((quick)) || head -c $((2048 << 20)) /dev/urandom >"$work/big1/big.bin"
    # /MIR: the destination holds the source's files plus 10 % extras.
    cp -a "$work/flat" "$work/mir_template"
    add_extras "$work/mir_template" 2000
fi
sync
echo

fc_run='"$FC" "$SRC" "$DST" "${fc_opts[@]}"'
BASE=${BASELINE:-}
base_run='"$BASE" "$SRC" "$DST" "${fc_opts[@]}"'
DST=$work/out

# fc_contenders MT [EXTRA]: sets `fcs` to the ferrycopy contenders (name, command) with the
# switch EXTRA: this build and, when given, the baseline build; each also with /MT if MT is 1.
fc_contenders() {
    local mt=$1 extra=${2:-}
    fcs=("ferrycopy${extra:+ $extra}" "$fc_run $extra")
    ((mt)) && fcs+=("ferrycopy /MT" "$fc_run /MT")
    if [[ -n "$BASE" ]]; then
        fcs+=("baseline${extra:+ $extra}" "$base_run $extra")
        ((mt)) && fcs+=("baseline /MT" "$base_run /MT")
    fi
    return 0
}
cp_a=("cp -a" 'cp -a "$SRC" "$DST"')
cp_au=("cp -au" 'cp -au "$SRC/." "$DST"')
rsync_a=("rsync -a" 'rsync -a "$SRC/" "$DST/"')

# fresh_case TITLE MT: a copy into an empty destination, against cp -a and rsync -a.
fresh_case() {
    fc_contenders "$2"
    bench "$1" fresh "" "${cp_a[@]}" "${rsync_a[@]}" "${fcs[@]}"
}
# noop_case TITLE MT: a run over a destination that already matches, against cp -au and
# rsync -a.
noop_case() {
    fc_contenders "$2"
    bench "$1" noop 'cp -a "$SRC" "$DST"' "${cp_au[@]}" "${rsync_a[@]}" "${fcs[@]}"
}

# mounted_cases: a USB stick's and a network share's file systems, from the local disk.
mounted_cases() {
    SRC=$work/usb
    if mount_exfat "$work/exfat"; then
        DST=$work/exfat/out
        fresh_case "1,000 x 16 KiB in 20 folders to exFAT (exfat-fuse), fresh [goal: <= 1.0 x cp -a]" 0
        noop_case "1,000 x 16 KiB in 20 folders to exFAT (exfat-fuse), no-op [goal: <= 1.0 x rsync -a]" 0
    else
        echo "exFAT cases skipped: cannot mount exFAT here (needs root, /dev/fuse, a loop device, exfat-fuse)"
    fi
    if mount_sshfs "$work/sshfs"; then
        DST=$work/sshfs/out
        fresh_case "1,000 x 16 KiB in 20 folders to sshfs (127.0.0.1), fresh [goal: <= 1.0 x cp -a]" 1
        noop_case "1,000 x 16 KiB in 20 folders to sshfs (127.0.0.1), no-op [goal: <= 1.0 x rsync -a]" 0
    else
        echo "sshfs cases skipped: cannot start sshd or mount sshfs here (needs sshd, sshfs, /dev/fuse)"
    fi
    if mount_smb "$work/smb"; then
        DST=$smb_dst/out
        fresh_case "1,000 x 16 KiB in 20 folders to SMB (smbnetfs, Samba on 127.0.0.1), fresh [goal: <= 1.0 x cp -a]" 0
        noop_case "1,000 x 16 KiB in 20 folders to SMB (smbnetfs, Samba on 127.0.0.1), no-op [goal: <= 1.0 x rsync -a]" 0
    else
        echo "SMB cases skipped: cannot start smbd or mount smbnetfs here (needs smbd, smbnetfs, /dev/fuse)"
    fi
    DST=$work/out
}
# The run is over when the data is on the device: the others are followed by a flush of the
# destination's file system, or of each file they wrote, to compare alike.
cp_sync=("cp -a + sync -f" 'sh -c "cp -a \"\$1/.\" \"\$2\" && sync -f \"\$2\"" sh "$SRC" "$DST"')
cp_fsync=("cp -a + fsync each"
    'sh -c "cp -a \"\$1/.\" \"\$2\" && find \"\$2\" -type f -exec sync {} +" sh "$SRC" "$DST"')
# mount_ext4 DIR: a 1 GiB ext4 image on a loop device.
mount_ext4() {
    local img=$work/ext4.img
    mkdir -p "$1"
    truncate -s 1G "$img" && mkfs.ext4 -q -F "$img" && mount -o loop "$img" "$1" 2>/dev/null || return 1
    mounts+=("$1")
}
# durable_cases WHERE: a first copy and a re-copy of changed files (the destination holds an
# older copy of every file, put there untimed before each run), of small and of large files.
durable_cases() {
    local tree name
    for tree in usb big; do
        name="1,000 x 16 KiB in 20 folders"
        [[ $tree == big ]] && name="4 x 64 MiB"
        SRC=$work/$tree
        fc_contenders 0
        bench "$name to $1, first copy, durable [goal: <= 1.0 x cp -a + sync -f]" fresh "" \
            "${cp_sync[@]}" "${cp_fsync[@]}" "${fcs[@]}"
        bench "$name to $1, re-copy of changed files, durable [goal: <= 1.0 x cp -a + sync -f]" \
            prep "cp -a \"$work/$tree-old\" \"\$DST\"" "${cp_sync[@]}" "${cp_fsync[@]}" "${fcs[@]}"
    done
}
# busy_case: ten small files copied while another program keeps writing to the same disk.
busy_case() {
    make_tree "$work/ten" 10 0 16384
    SRC=$work/ten
    (while :; do dd if=/dev/zero of="$1/busy" bs=1M count=400 status=none || break; done) &
    local writer=$!
    fc_contenders 0
    bench "10 x 16 KiB to $1 beside a busy writer, durable [goal: <= 1.5 x cp -a + fsync each]" \
        fresh "" "${cp_fsync[@]}" "${cp_sync[@]}" "${fcs[@]}"
    kill "$writer"
    wait "$writer" 2>/dev/null || true
    rm -f "$1/busy"
}
if ((durable)); then
    make_tree "$work/usb-old" 1000 20 16384
    make_tree "$work/big" 4 0 $((64 << 20))
    make_tree "$work/big-old" 4 0 $((64 << 20))
    find "$work/usb-old" "$work/big-old" -type f -exec touch -d 2020-01-01 {} +
    if mount_ext4 "$work/ext4"; then
        DST=$work/ext4/out
        durable_cases ext4
        busy_case "$work/ext4"
    else
        echo "ext4 cases skipped: cannot mount an ext4 image here (needs root and a loop device)"
    fi
    if mount_exfat "$work/exfat"; then
        DST=$work/exfat/out
        durable_cases "exFAT (exfat-fuse)"
    else
        echo "exFAT cases skipped: cannot mount exFAT here (needs root, /dev/fuse, a loop device, exfat-fuse)"
    fi
    echo
    echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi
if ((mounted_only)); then
    mounted_cases
    echo
    echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi

SRC=$work/flat
fresh_case "20,000 x 4 KiB in 100 folders, fresh [goal: ferrycopy <= 0.85 x cp -a, /MT <= 0.6 x]" 1
noop_case "20,000 x 4 KiB in 100 folders, no-op [goal: <= 0.3 x rsync -a]" 1
# The progress channel Ferrydock's copy window reads, on a pipe drained as fast as it
# fills; every run holds that pipe open on descriptor 3, only this contender is told of it.
bench "20,000 x 4 KiB in 100 folders, fresh, with the progress channel [goal: < 1.02 x without]" \
    fresh "" "ferrycopy" "$fc_run" \
    "ferrycopy, channel on" 'env FERRYCOPY_PROGRESS_FD=3 "$FC" "$SRC" "$DST" "${fc_opts[@]}"'

if ((!quick)); then
    SRC=$work/t200k
    fresh_case "200,000 x 4 KiB in 1,000 folders, fresh [goal: <= 0.9 x cp -a]" 1
    noop_case "200,000 x 4 KiB in 1,000 folders, no-op [goal: <= 0.3 x rsync -a]" 0
fi

SRC=$work/one
fresh_case "100,000 x 4 KiB in one folder, fresh" 0
noop_case "100,000 x 4 KiB in one folder, no-op [goal: <= 1.0 x cp -au, <= 0.3 x rsync -a; memory <= 1.5 x cp -au]" 0

SRC=$work/deep
bench_rounds=$((rounds * 4))
noop_case "deep tree, depth 50, 10 files a level, no-op [goal: <= 1.0 x cp -au, <= 0.3 x rsync -a]" 0

if ((small)); then
    echo
    echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi

SRC=$work/big4
fresh_case "4 x 256 MiB, fresh [goal: <= 1.0 x cp -a, /MT <= 0.6 x]" 1
if ((!quick)); then
    SRC=$work/big1
    fresh_case "1 x 2 GiB, fresh [goal: <= 1.0 x cp -a]" 1
fi

SRC=$work/flat
fc_contenders 0 /MIR
bench "/MIR over 20,000 files with 10 % extras (destination rebuilt untimed each run)" prep \
    'cp -al "$work/mir_template" "$DST"' \
    "rsync -a --delete" 'rsync -a --delete "$SRC/" "$DST/"' "${fcs[@]}"

mounted_cases

echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
