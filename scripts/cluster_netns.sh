#!/bin/bash
# quorvel.cluster across "hosts" made of network namespaces, with faults.
#
# Run as root from a build tree's source folder:
#     sudo scripts/cluster_netns.sh [BUILD_DIR]      (default: build)
#
# Makes a bridge in a namespace of its own and one namespace per host, each
# joined to the bridge by a veth pair, with addresses 10.77.0.x that exist
# only inside these namespaces (the machine's own namespace gets nothing):
#   qvn-sched 10.77.0.1   dask scheduler
#   qvn-h1..3 10.77.0.11..13   dask worker --nworkers 2 --nthreads 1 (nanny)
#   qvn-cli   10.77.0.2   the client
# The namespaces share the filesystem, as hosts share an NFS export.
# During the call, host 2 is cut off by nftables for 40 s (its workers exit
# after 30 s and do not come back) and a worker process of host 1 is killed
# (its nanny starts it again). Then every array is compared with
# quorvel-export's for the same file, nothing but the outputs may be left,
# and a second call must skip every input. Everything is removed on exit.
set -euo pipefail

BUILD=${1:-build}
BUILD=$(cd "$BUILD" && pwd)
EXPORT=$BUILD/quorvel-export
PY=/usr/bin/python3
WORK=$(mktemp -d /tmp/qv-netns.XXXXXX)
NETS=(qvn-br qvn-sched qvn-h1 qvn-h2 qvn-h3 qvn-cli)
PIDS=()

cleanup() {
    set +e
    for pid in "${PIDS[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
    done
    sleep 1
    for pid in "${PIDS[@]}"; do
        kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
    done
    for ns in "${NETS[@]}"; do
        ip netns pids "$ns" 2>/dev/null | xargs -r kill -KILL 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$WORK"
}
trap cleanup EXIT

[ "$(id -u)" = 0 ] || { echo "run as root" >&2; exit 2; }
for ns in "${NETS[@]}"; do
    ! ip netns list | grep -qw "$ns" || { echo "namespace $ns exists already" >&2; exit 2; }
done

ip netns add qvn-br
ip -n qvn-br link add br0 type bridge
ip -n qvn-br link set br0 up
declare -A ADDR=([qvn-sched]=10.77.0.1 [qvn-h1]=10.77.0.11 [qvn-h2]=10.77.0.12
                 [qvn-h3]=10.77.0.13 [qvn-cli]=10.77.0.2)
i=0
for ns in qvn-sched qvn-h1 qvn-h2 qvn-h3 qvn-cli; do
    i=$((i + 1))
    ip netns add "$ns"
    ip -n qvn-br link add "p$i" type veth peer name eth0 netns "$ns"
    ip -n qvn-br link set "p$i" master br0 up
    ip -n "$ns" addr add "${ADDR[$ns]}/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$ns" link set lo up
done

export PYTHONPATH=$BUILD/python
export DASK_DISTRIBUTED__WORKER__DAEMON=False
mkdir -p "$WORK/in" "$WORK/ref" "$WORK/logs"

# The corpus: 30 recordings of 10 s and one of 200 s, each split in chunks.
"$PY" - "$WORK/in" <<'EOF'
import os, sys, wave
import numpy as np
folder = sys.argv[1]
def write(path, seconds, seed, rate=22050):
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * rate)) / rate
    x = 0.4 * np.sin(2 * np.pi * (150 + 30 * (seed + 1) * t) * t) + rng.normal(0, 0.05, t.size)
    with wave.open(path, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate)
        w.writeframes((np.clip(x, -1, 1) * 32767).astype("<i2").tobytes())
for i in range(30):
    write(os.path.join(folder, f"rec{i:02d}.wav"), 10.0, i)
write(os.path.join(folder, "long.wav"), 200.0, 99)
EOF
OPTS=(--ssft-size 8192 --interval 16 --freq=0,500)
ls "$WORK"/in/*.wav | xargs -P 6 -I{} sh -c \
    '"$0" spectrogram {} -o "$1/$(basename {} .wav)" --npy --no-png --quiet --threads 1 "$2" "$3" "$4" "$5" "$6"' \
    "$EXPORT" "$WORK/ref" "${OPTS[@]}" &
REF=$!

setsid ip netns exec qvn-sched dask scheduler --host 10.77.0.1 --port 8786 \
    --no-dashboard >"$WORK/logs/sched.log" 2>&1 &
PIDS+=($!)
sleep 3
for h in 1 2 3; do
    setsid ip netns exec "qvn-h$h" dask worker tcp://10.77.0.1:8786 --nworkers 2 --nthreads 1 \
        --host "10.77.0.1$h" --no-dashboard >"$WORK/logs/h$h.log" 2>&1 &
    PIDS+=($!)
done
wait "$REF"

cat >"$WORK/client.py" <<'EOF'
import os, sys, time
from distributed import Client
import quorvel.cluster as qc
work = sys.argv[1]
paths = sorted(os.path.join(work, "in", n) for n in os.listdir(os.path.join(work, "in")))
opts = dict(ssft_size=8192, interval=16, freq=(0, 500), chunk_blocks=4000)
with Client("tcp://10.77.0.1:8786", timeout=30) as client:
    client.wait_for_workers(6, timeout=60)
    print("workers:", len(client.scheduler_info()["workers"]), flush=True)
    start = time.monotonic()
    open(os.path.join(work, "started"), "w").close()
    done = []
    report = qc.spectrograms(paths, os.path.join(work, "out"), client=client,
                             progress=done.append, **opts)
    took = time.monotonic() - start
    print(f"call: {took:.1f} s, {len(done)} progress calls,",
          {s: sum(r.status == s for r in report) for s in ("done", "skipped", "failed")},
          flush=True)
    for r in report:
        if r.status != "done":
            print("  ", r.path, r.status, r.reason, flush=True)
    print("workers at the end:", len(client.scheduler_info()["workers"]), flush=True)
    again = qc.spectrograms(paths, os.path.join(work, "out"), client=client, **opts)
    print("second call:", {s: sum(r.status == s for r in again)
                           for s in ("done", "skipped", "failed")}, flush=True)
    sys.exit(0 if all(r.status == "done" for r in report) and
             all(r.status == "skipped" for r in again) else 1)
EOF

ip netns exec qvn-cli "$PY" "$WORK/client.py" "$WORK" 2>"$WORK/logs/client.log" &
CLIENT=$!
while [ ! -e "$WORK/started" ]; do sleep 0.2; done
sleep 4
echo "fault: host 2 cut off by nftables for 40 s, 4 s into the call"
ip netns exec qvn-h2 nft -f - <<'EOF'
table inet qvcut {
    chain in  { type filter hook input  priority 0; policy drop; }
    chain out { type filter hook output priority 0; policy drop; }
}
EOF
sleep 3
VICTIM=""
for p in $(ip netns pids qvn-h1); do
    if tr '\0' ' ' </proc/"$p"/cmdline 2>/dev/null | grep -q "spawn_main"; then
        VICTIM=$p
        break
    fi
done
if [ -n "$VICTIM" ]; then
    echo "fault: worker process $VICTIM of host 1 killed (SIGKILL)"
    kill -KILL "$VICTIM"
else
    echo "fault: no worker process found on host 1" >&2
fi
sleep 37
ip netns exec qvn-h2 nft delete table inet qvcut
echo "host 2 back on the network (workers left there: $(ip netns pids qvn-h2 | wc -l) processes)"
set +e
wait "$CLIENT"
RC=$?
set -e
echo "client exited with $RC"

CHECK=0
"$PY" - "$WORK" <<'EOF' || CHECK=$?
import os, sys
work = sys.argv[1]
out, ref = os.path.join(work, "out"), os.path.join(work, "ref")
names = sorted(n for n in os.listdir(ref) if n.endswith(".npy"))
wrong = [n for n in names
         if open(os.path.join(out, n), "rb").read() != open(os.path.join(ref, n), "rb").read()]
compared = sum(os.path.getsize(os.path.join(ref, n)) for n in names)
wanted = set(names) | {n[:-len("-ssft.npy")] + ".json" for n in names if n.endswith("-ssft.npy")}
left = sorted(set(os.listdir(out)) - wanted)
print(f"compared {len(names)} arrays, {compared} bytes: {len(wrong)} differ; left over: {left}")
sys.exit(1 if wrong or left else 0)
EOF
echo "--- client log (last lines)"; tail -5 "$WORK/logs/client.log" | cut -c1-200
[ "$RC" = 0 ] && [ "$CHECK" = 0 ] && echo "cluster_netns: PASS" || { echo "cluster_netns: FAIL"; exit 1; }
