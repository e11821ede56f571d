"""Speed of quorvel.cluster.spectrograms on 2 workers against 1 worker.

Two cases, each timed on a LocalCluster of one single-thread worker and on
one of two, in the same run (the ratio is what counts; the machine is
shared):

- corpus: 8 recordings of 60 s (44.1 kHz, 16-bit mono), default options
  (N 4096, interval 64, 0-5000 Hz), default chunk_blocks (20000);
- long: one recording of 10 minutes, the same options, split in chunks.

Usage (from a build tree):
    PYTHONPATH=build/python /usr/bin/python3 bench/cluster_bench.py [--workdir DIR]
        [--repeat 2] [--export build/cli/quorvel-export]

With --export, the corpus is also computed file by file with
`quorvel-export spectrogram --npy --no-png --threads 1`, the same work in
one process without Dask, as the yardstick of the cluster's overhead.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np


def write_recording(path, seconds, rate=44100, seed=0):
    """A chirp with noise: every block holds something to analyse."""
    rng = np.random.default_rng(seed)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        step = rate * 10
        for at in range(0, int(seconds * rate), step):
            t = (at + np.arange(min(step, int(seconds * rate) - at))) / rate
            x = 0.4 * np.sin(2 * np.pi * (200 + 30 * (seed + 1) * t) * t)
            x += rng.normal(0, 0.05, t.size)
            w.writeframes((np.clip(x, -1, 1) * 32767).astype("<i2").tobytes())


def timed_run(paths, out_dir, workers):
    """Seconds of one call on a new LocalCluster (its start not counted)."""
    from distributed import Client, LocalCluster

    import quorvel.cluster

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as lc, Client(lc) as client:
        shutil.rmtree(out_dir, ignore_errors=True)
        start = time.perf_counter()
        report = quorvel.cluster.spectrograms(paths, out_dir, client=client)
        took = time.perf_counter() - start
    bad = [row for row in report if row.status != "done"]
    if bad:
        sys.exit(f"run failed: {bad}")
    return took


def same_outputs(a, b):
    return all(open(os.path.join(a, n), "rb").read() == open(os.path.join(b, n), "rb").read()
               for n in sorted(os.listdir(a)) if n.endswith(".npy"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--workdir", help="folder for the recordings and outputs")
    parser.add_argument("--repeat", type=int, default=2,
                        help="runs of each case on 1 and on 2 workers, in turn; the best counts")
    parser.add_argument("--export", help="quorvel-export, for the one-process yardstick")
    args = parser.parse_args()
    work = args.workdir or tempfile.mkdtemp(prefix="cluster-bench-")
    os.makedirs(work, exist_ok=True)

    corpus = []
    for i in range(8):
        p = os.path.join(work, f"rec{i}.wav")
        if not os.path.exists(p):
            write_recording(p, 60, seed=i)
        corpus.append(p)
    long_path = os.path.join(work, "long.wav")
    if not os.path.exists(long_path):
        write_recording(long_path, 600, seed=9)

    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
    results = {}
    for name, paths in (("8 x 60 s", corpus), ("1 x 10 min", [long_path])):
        # 1 and 2 workers in turn, the best of each: the machine is shared,
        # so a slow spell should not fall on one side only.
        times = {1: [], 2: []}
        for _ in range(args.repeat):
            for workers in (1, 2):
                out = os.path.join(work, f"out-{workers}")
                times[workers].append(timed_run(paths, out, workers))
                print(f"{name}: {workers} worker(s) {times[workers][-1]:.2f} s "
                      f"(load average {os.getloadavg()[0]:.1f})", flush=True)
        if not same_outputs(os.path.join(work, "out-1"), os.path.join(work, "out-2")):
            sys.exit("the outputs of 1 and 2 workers differ")
        best = {w: min(t) for w, t in times.items()}
        results[name] = best
        print(f"{name}: 2 workers / 1 worker = {best[2] / best[1]:.3f} "
              f"(best of {args.repeat})", flush=True)

    if args.export:
        out = os.path.join(work, "out-cli")
        os.makedirs(out, exist_ok=True)
        start = time.perf_counter()
        for p in corpus:
            prefix = os.path.join(out, os.path.splitext(os.path.basename(p))[0])
            subprocess.run([args.export, "spectrogram", p, "-o", prefix, "--npy", "--no-png",
                            "--quiet", "--threads", "1"], check=True)
        cli = time.perf_counter() - start
        one = results["8 x 60 s"][1]
        print(f"8 x 60 s: quorvel-export --threads 1, one file after the other {cli:.2f} s; "
              f"1 worker / quorvel-export = {one / cli:.3f}")
    print(f"load average at the end {os.getloadavg()[0]:.1f}")
    if not args.workdir:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
