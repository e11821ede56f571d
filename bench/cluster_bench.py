"""Speed of quorvel.cluster.spectrograms against the command line, and its
scaling over workers.

Two cases, in the same run (the ratios are what counts; the machine may be
shared):

- corpus: --files recordings of --seconds s (44.1 kHz, 16-bit mono),
  default options (N 4096, interval 64, 0-5000 Hz), each in one task;
- long: one recording of --long-seconds s, the same options, split in
  chunks of --chunk-blocks blocks.

Each case is timed with `quorvel-export spectrogram --npy --no-png
--threads 1`, one file after the other (the yardstick: the same work in one
process without Dask), and on LocalClusters of the given numbers of
single-thread worker processes (the cluster's start not counted). Prints
the one-worker ratio to the command line and each count's speed-up over
one worker, and checks that every run wrote the command line's bytes.

Usage (from a build tree):
    PYTHONPATH=build/python /usr/bin/python3 bench/cluster_bench.py \\
        --export build/quorvel-export [--workers 1,2,4,6] [--files 40] [--workdir DIR]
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


def cluster_run(paths, out_dir, workers, chunk_blocks):
    """Seconds of one call on a new LocalCluster (its start not counted)."""
    from distributed import Client, LocalCluster

    import quorvel.cluster

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as lc, Client(lc) as client:
        shutil.rmtree(out_dir, ignore_errors=True)
        start = time.perf_counter()
        report = quorvel.cluster.spectrograms(paths, out_dir, client=client,
                                              chunk_blocks=chunk_blocks)
        took = time.perf_counter() - start
    bad = [row for row in report if row.status != "done"]
    if bad:
        sys.exit(f"run failed: {bad}")
    return took


def cli_run(export, paths, out_dir):
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    start = time.perf_counter()
    for p in paths:
        prefix = os.path.join(out_dir, os.path.splitext(os.path.basename(p))[0])
        subprocess.run([export, "spectrogram", p, "-o", prefix, "--npy", "--no-png",
                        "--quiet", "--threads", "1"], check=True)
    return time.perf_counter() - start


def same_arrays(a, b):
    names = sorted(n for n in os.listdir(b) if n.endswith(".npy"))
    return names and all(open(os.path.join(a, n), "rb").read() ==
                         open(os.path.join(b, n), "rb").read() for n in names)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--export", required=True, help="quorvel-export of the same build")
    parser.add_argument("--workdir", help="folder for the recordings and outputs (kept)")
    parser.add_argument("--workers", default="1,2,4,6")
    parser.add_argument("--files", type=int, default=40)
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--long-seconds", type=float, default=600.0)
    parser.add_argument("--chunk-blocks", type=int, default=20000)
    parser.add_argument("--cases", default="corpus,long")
    args = parser.parse_args()
    counts = [int(w) for w in args.workers.split(",")]
    work = args.workdir or tempfile.mkdtemp(prefix="cluster-bench-")
    os.makedirs(work, exist_ok=True)

    corpus = []
    for i in range(args.files):
        p = os.path.join(work, f"rec{i:02d}.wav")
        if not os.path.exists(p):
            write_recording(p, args.seconds, seed=i)
        corpus.append(p)
    long_path = os.path.join(work, "long.wav")
    if "long" in args.cases and not os.path.exists(long_path):
        write_recording(long_path, args.long_seconds, seed=99)

    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}", flush=True)
    cases = {"corpus": (f"{args.files} x {args.seconds:g} s", corpus),
             "long": (f"1 x {args.long_seconds:g} s in chunks of {args.chunk_blocks}",
                      [long_path])}
    for case in args.cases.split(","):
        name, paths = cases[case]
        cli_out = os.path.join(work, "out-cli")
        cli = cli_run(args.export, paths, cli_out)
        print(f"{name}: quorvel-export --threads 1, one after the other: {cli:.2f} s", flush=True)
        times = {}
        for workers in counts:
            out = os.path.join(work, f"out-{workers}")
            times[workers] = cluster_run(paths, out, workers, args.chunk_blocks)
            if not same_arrays(out, cli_out):
                sys.exit(f"{name}: the outputs of {workers} workers differ from the command line's")
            print(f"{name}: {workers} worker(s) {times[workers]:.2f} s "
                  f"(load average {os.getloadavg()[0]:.1f})", flush=True)
        if 1 in times:
            print(f"{name}: 1 worker / quorvel-export = {times[1] / cli:.3f}")
            for workers in counts:
                if workers != 1:
                    print(f"{name}: {workers} workers: {times[1] / times[workers]:.2f}x "
                          f"the speed of 1")
    print(f"load average at the end {os.getloadavg()[0]:.1f}")
    if not args.workdir:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
