"""Fault soak of quorvel.cluster.spectrograms: trials of a random worker kill.

One LocalCluster (its nanny starts a new worker process for every one
killed) computes a corpus of short recordings and two long ones split in
small chunks, trial after trial. In each trial a worker process is killed
(SIGKILL) at a random moment of the call, sometimes twice; every other
trial writes over the complete outputs of the one before (overwrite=True),
the others start in an empty folder. After every trial:

- every input must be reported ``done`` (a kill is no reason to fail);
- every array must be the bytes ``quorvel-export spectrogram --npy`` writes
  for the file, and every JSON must be there and name its arrays;
- nothing else may be left in the folder (no work folder, no temporary);
- the call must have returned (a call that has not ended after --limit
  seconds is a hang, and ends the soak).

Usage (from a build tree):
    PYTHONPATH=build/python /usr/bin/python3 bench/cluster_soak.py \\
        --export build/quorvel-export --trials 200 [--workers 3] [--seed 1]

Prints one line per trial and a summary; exits 1 on any fault.
"""

import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy as np

KINDS = ("ssft", "plain", "hamming")
OPTIONS = dict(ssft_size=512, interval=32, freq=(0, 4000))


def write_recording(path, seconds, rate, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * rate)) / rate
    x = 0.4 * np.sin(2 * np.pi * (150 + 40 * (seed + 1) * t) * t) + rng.normal(0, 0.03, t.size)
    x[t.size // 3:t.size // 3 + rate // 20] = 0.0  # digital silence
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes((np.clip(x, -1, 1) * 32767).astype("<i2").tobytes())


def make_corpus(folder):
    os.makedirs(folder, exist_ok=True)
    specs = [(1.5 + 0.5 * i, 16000 if i % 2 else 11025, i) for i in range(8)]
    specs += [(50.0, 16000, 20), (30.0, 22050, 21)]  # split in chunks
    paths = []
    for seconds, rate, seed in specs:
        p = os.path.join(folder, f"rec{seed:02d}.wav")
        if not os.path.exists(p):
            write_recording(p, seconds, rate, seed)
        paths.append(p)
    return paths


def reference(export, paths, folder):
    """The command line's arrays of every input."""
    os.makedirs(folder, exist_ok=True)
    made = {}
    for p in paths:
        stem = os.path.splitext(os.path.basename(p))[0]
        prefix = os.path.join(folder, stem)
        subprocess.run([export, "spectrogram", p, "-o", prefix, "--npy", "--no-png", "--quiet",
                        "--ssft-size", str(OPTIONS["ssft_size"]),
                        "--interval", str(OPTIONS["interval"]),
                        f"--freq={OPTIONS['freq'][0]},{OPTIONS['freq'][1]}", "--threads", "1"],
                       check=True)
        made[p] = {k: open(f"{prefix}-{k}.npy", "rb").read() for k in KINDS}
    return made


def check(out, paths, expected, report):
    """(bytes compared, wrong outputs, false failures, leftovers)."""
    import quorvel.cluster as qc

    compared, wrong, false_failures = 0, [], []
    wanted = set()
    for p, row in zip(paths, report):
        names = qc.output_paths(p, out)
        wanted.update(os.path.basename(n) for n in names.values())
        if row.status != "done":
            false_failures.append(f"{os.path.basename(p)}: {row.status} {row.reason}")
            continue
        for kind in KINDS:
            try:
                data = open(names[kind], "rb").read()
            except OSError as e:
                wrong.append(f"{names[kind]}: {e}")
                continue
            compared += len(data)
            if data != expected[p][kind]:
                wrong.append(names[kind])
        try:
            doc = json.load(open(names["json"], encoding="utf-8"))
            if doc["arrays"]["ssft"] != os.path.basename(names["ssft"]):
                wrong.append(names["json"])
        except (OSError, ValueError, KeyError) as e:
            wrong.append(f"{names['json']}: {e}")
    leftovers = sorted(set(os.listdir(out)) - wanted)
    return compared, wrong, false_failures, leftovers


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--export", required=True, help="quorvel-export of the same build")
    parser.add_argument("--trials", type=int, default=10)
    parser.add_argument("--workers", type=int, default=2)
    parser.add_argument("--chunk-blocks", type=int, default=400)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--limit", type=float, default=180.0,
                        help="seconds after which a call counts as hung")
    parser.add_argument("--workdir", help="folder for the corpus and outputs (kept)")
    args = parser.parse_args()

    from distributed import Client, LocalCluster

    import quorvel.cluster as qc

    rng = random.Random(args.seed)
    work = args.workdir or tempfile.mkdtemp(prefix="cluster-soak-")
    paths = make_corpus(os.path.join(work, "corpus"))
    expected = reference(args.export, paths, os.path.join(work, "reference"))
    out = os.path.join(work, "out")
    totals = dict(trials=0, inputs=0, bytes=0, wrong=0, false_failures=0, leftovers=0,
                  hangs=0, kills=0, new_clusters=0)
    faults = []

    def new_cluster():
        lc = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None)
        return lc, Client(lc)

    lc, client = new_cluster()
    try:
        # An undisturbed run: how long a call takes, to kill within it.
        shutil.rmtree(out, ignore_errors=True)
        begin = time.monotonic()
        report = qc.spectrograms(paths, out, client=client, chunk_blocks=args.chunk_blocks,
                                 **OPTIONS)
        took = time.monotonic() - begin
        compared, wrong, failed, left = check(out, paths, expected, report)
        if wrong or failed or left:
            sys.exit(f"the undisturbed run is wrong: {wrong} {failed} {left}")
        print(f"undisturbed run {took:.2f} s, {compared} bytes", flush=True)

        for trial in range(args.trials):
            try:
                client.wait_for_workers(args.workers, timeout=20)
            except Exception:
                # Dask 2022.12's nanny now and then fails to start the
                # worker again after a kill (an assertion in the worker's
                # close): the harness, not the call under test, so a new
                # cluster, counted.
                client.close()
                lc.close()
                lc, client = new_cluster()
                totals["new_clusters"] += 1
            overwrite = trial % 2 == 1
            if not overwrite:
                shutil.rmtree(out, ignore_errors=True)
            result = {}

            def call():
                try:
                    result["report"] = qc.spectrograms(
                        paths, out, client=client, chunk_blocks=args.chunk_blocks,
                        overwrite=overwrite, **OPTIONS)
                except BaseException as e:  # counted below
                    result["error"] = e

            kills = 2 if rng.random() < 0.2 else 1
            delays = sorted(rng.uniform(0.0, took * 1.1) for _ in range(kills))
            pids = sorted(client.run(os.getpid).values())
            runner = threading.Thread(target=call, daemon=True)
            begin = time.monotonic()
            runner.start()
            killed = []
            for delay in delays:
                time.sleep(max(0.0, begin + delay - time.monotonic()))
                if not runner.is_alive():
                    break
                victim = rng.choice(pids)
                try:
                    os.kill(victim, signal.SIGKILL)
                    killed.append(victim)
                except ProcessLookupError:
                    pass
            runner.join(args.limit)
            seconds = time.monotonic() - begin
            totals["trials"] += 1
            totals["kills"] += len(killed)
            if runner.is_alive():
                totals["hangs"] += 1
                faults.append(f"trial {trial}: the call has not returned after {args.limit} s")
                print(faults[-1], flush=True)
                break
            if "error" in result:
                totals["false_failures"] += len(paths)
                faults.append(f"trial {trial}: the call raised {result['error']!r}")
                print(faults[-1], flush=True)
                continue
            compared, wrong, failed, left = check(out, paths, expected, result["report"])
            totals["inputs"] += len(paths)
            totals["bytes"] += compared
            totals["wrong"] += len(wrong)
            totals["false_failures"] += len(failed)
            totals["leftovers"] += len(left)
            note = "; ".join(wrong + failed + left)
            if note:
                faults.append(f"trial {trial}: {note}")
            print(f"trial {trial}: {'overwrite' if overwrite else 'fresh'}, "
                  f"{len(killed)} killed at {', '.join(f'{d:.2f}' for d in delays[:len(killed)])}"
                  f" s, {seconds:.2f} s, {compared} bytes compared"
                  + (f", FAULT: {note}" if note else ""), flush=True)
    finally:
        client.close()
        lc.close()
    print("soak: {trials} trials, {kills} workers killed, {inputs} inputs, {bytes} bytes "
          "compared, wrong outputs {wrong}, false failures {false_failures}, leftovers "
          "{leftovers}, hangs {hangs} (new clusters after a worker was not started again: "
          "{new_clusters})".format(**totals), flush=True)
    if not args.workdir:
        shutil.rmtree(work, ignore_errors=True)
    if faults:
        sys.exit(1)


if __name__ == "__main__":
    main()
