#!/usr/bin/env bash
# A real single-node Slurm cluster, started here from Debian's packages (slurmctld, slurmd and munge), runs the batch
# tool as a job array over 200 files with --shard auto: every file is done exactly once and equals what one process
# makes of it; a file that fails makes its task fail, names itself in that task's --failed-list, and a retry from the
# list redoes it alone. The job array examples of the man page and the README run as written. Where the daemons cannot
# start, it skips and says why.
set -euo pipefail
batch=${HUETRIM_BATCH:?}
page=${HUETRIM_MAN_PAGE:?}
readme=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/README.md

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }
    done
    exit 1
}

[ "$(id -u)" = 0 ] || skip "not root: slurmd and munged here run as root, with their state in a folder of the test's"
for daemon in slurmctld slurmd munged sbatch sinfo; do
    command -v "$daemon" >/dev/null || skip "$daemon is not installed (scripts/setup installs slurm-wlm and munge)"
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Waits for a condition, up to two minutes: the daemons start in their own time on a loaded machine.
wait_until() {
    for _ in $(seq 1200); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Ports of its own, so that test runs on one machine side by side do not meet.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
ctld_port=$(free_port)
slurmd_port=$(free_port)
host=$(hostname -s)

mkdir -p "$work/state" "$work/spool" "$work/munge"
chmod 700 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge/key"
chmod 600 "$work/munge/key"
socket="$work/munge/socket"
munged --force --socket="$socket" --key-file="$work/munge/key" --pid-file="$work/munge/pid" \
    --log-file="$work/munged.log" --seed-file="$work/munge/seed" -F &
pids+=($!)
wait_until test -S "$socket" || fail "munged did not start"

export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=huetrim
SlurmctldHost=$host
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=$host CPUs=4 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -f "$SLURM_CONF" >"$work/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$work/slurmd.out.log" 2>&1 &
pids+=($!)
node_idle() { sinfo -h -N -o '%T' 2>/dev/null | grep -q '^idle'; }
if ! wait_until node_idle; then
    # A machine that cannot run the daemons (a container without what slurmd needs) is no failure of the program.
    kill -0 "${pids[1]}" 2>/dev/null && kill -0 "${pids[2]}" 2>/dev/null && fail "the node never became idle"
    skip "the Slurm daemons could not start here: $(tail -n 3 "$work"/slurm*.log | tr '\n' ' ')"
fi

# 200 small pictures, each its own, in a sorted list; the result of one process for comparison.
cd "$work"
mkdir in
# Each with a dot of its own colour in a place of its own, and white the replace paints.
python3 - <<'EOF'
import struct
for i in range(200):
    width, height = 16, 12
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            if (x, y) == (i % 16, i % 12):
                row += bytes((0x40, 0x80, i % 256))
            elif 2 <= x <= 9 and 2 <= y <= 7:
                row += b"\xff\xff\xff"
            else:
                row += b"\x32\x1e\x0a"
        rows.append(bytes(row))
    pixels = b"".join(reversed(rows))
    header = struct.pack("<2sIHHIIiiHHIIiiII", b"BM", 54 + len(pixels), 0, 0, 54, 40, width, height, 1, 24, 0,
                         len(pixels), 2835, 2835, 0, 0)
    open("in/p%03d.bmp" % i, "wb").write(header + pixels)
EOF
find in -name '*.bmp' -print0 | sort -z >list
options=(replace --from white --to '#ff00ff' --files-from list)
"$batch" "${options[@]}" --out-dir reference -j 1 -q

# The same command in every task of the array, each failure list named after its task.
run_array() { # array name arguments...
    local array=$1 name=$2
    shift 2
    rm -f failed.*
    sbatch --wait --array="$array" -o "$name.%a.log" \
        --wrap "$(printf '%q ' "$batch" "$@") --failed-list failed.\$SLURM_ARRAY_TASK_ID" >/dev/null
}
# The names in a list of failures, which are NUL-separated, one per line.
names() { tr '\0' '\n' <"$1"; }
# Four tasks, numbered from 0: each takes its quarter of the list by itself.
run_array 0-3 first "${options[@]}" --shard auto --out-dir out || fail "the array failed"
total=0
for task in 0 1 2 3; do
    done_here=$(sed -n 's/^huetrim-batch: \([0-9]*\) done, 0 skipped, 0 failed in .*/\1/p' "first.$task.log")
    [ -n "$done_here" ] || fail "task $task: no summary in its log: $(cat "first.$task.log")"
    total=$((total + done_here))
    [ -f "failed.$task" ] && [ ! -s "failed.$task" ] || fail "task $task lists failures: $(names "failed.$task")"
done
[ "$total" = 200 ] || fail "the tasks did $total files, not 200"
diff -r reference out >/dev/null || fail "the array's results differ from one process's"

# A file that is no picture fails its task, and only that task, which names it; the retry from its list does it alone.
cp in/p137.bmp good137.bmp
printf 'not a picture at all' >in/p137.bmp
rm -rf out
# Now numbered from 1.
if run_array 1-4 second "${options[@]}" --shard auto --out-dir out; then
    fail "the array succeeded with a damaged file"
fi
for task in 1 2 3 4; do
    if [ "$task" = 2 ]; then # the 138th of the list, counted from 1, is the second of every four
        printf 'in/p137.bmp\0' | cmp -s - "failed.$task" || fail "task $task's failures: $(names "failed.$task")"
        grep -q '^huetrim-batch: in/p137.bmp: not a picture$' "second.$task.log" || fail "no reason in task $task's log"
    else
        [ -f "failed.$task" ] && [ ! -s "failed.$task" ] || fail "task $task lists failures: $(names "failed.$task")"
    fi
done
cp good137.bmp in/p137.bmp
sbatch --wait -o retry.log --wrap "$(printf '%q ' "$batch" replace --from white --to '#ff00ff' \
    --files-from failed.2 --out-dir out)" >/dev/null || fail "the retry failed"
grep -q '^huetrim-batch: 1 done, 0 skipped, 0 failed in ' retry.log || fail "the retry: $(cat retry.log)"
diff -r reference out >/dev/null || fail "the results after the retry differ from one process's"

# The job array examples of the man page and of the README, word for word, on scans in nested folders: each gives what
# one process makes of the same list, and the man page's retry of what failed runs too.
mkdir -p scans/sub
for name in a sub/a sub/b; do
    convert-im6.q16 in/p000.bmp -quality 90 "scans/$name.jpg"
done
find scans -name '*.jpg' -print0 | sort -z >scans.list
"$batch" isolate --from black --to white --files-from scans.list --base scans --out-dir alone -j 1 -q
# The man page's: the lines of the example that starts with sbatch, as a shell reads them from the page.
example=$(awk '/^\.RS$/ { block = ""; inside = 1; next }
    /^\.RE$/ { if (index(block, "sbatch ") == 1) printf "%s", block; inside = 0; next }
    inside && !/^\.br$/ { block = block $0 "\n" }' "$page" | sed 's/\\-/-/g')
[ -n "$example" ] || fail "no job array example in the man page"
# The README's: the shell block of its batch section that starts with sbatch.
readme_example=$(awk '/^## / { section = ($0 ~ /^## Many files at once/) }
    section && /^```sh$/ { block = ""; inside = 1; next }
    inside && /^```$/ { if (index(block, "sbatch ") == 1) printf "%s", block; inside = 0; next }
    inside { block = block $0 "\n" }' "$readme")
[ -n "$readme_example" ] || fail "no job array example in the README's section on the batch tool"
for source in man README; do
    script=$example
    results=out
    if [ "$source" = README ]; then
        script=$readme_example
        results=clean
    fi
    PATH="$(dirname "$batch"):$PATH" bash -e -c "$script" >"example-$source.log" 2>&1 ||
        fail "the $source example failed: $script: $(cat "example-$source.log")"
    for name in a sub/a sub/b; do
        cmp -s "alone/$name.jpg" "$results/$name.jpg" ||
            fail "the $source example's $results/$name.jpg is not what one process makes of scans/$name.jpg"
    done
done
grep -q '^huetrim-batch: 0 done, 0 skipped, 0 failed in ' example-man.log ||
    fail "the man page's retry did not run, or found something to do: $(cat example-man.log)"
echo PASS
