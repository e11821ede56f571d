#!/usr/bin/python3
"""quorvel-export's three spectrograms against numpy's plain + Hamming pair.

    bench/numpy_peer.py --export build-perf/quorvel-export [--rounds 3] [--dir /tmp/qv-peer]
                        [--fresh]

What a researcher who wants only the ordinary spectrograms would write in
numpy: the frames of a 60 s 44.1 kHz mono 16-bit recording at N 4096 and a
hop of 64 (41,280 frames), `numpy.fft.rfft` of 1024 frames at a time,
plain and Hamming-windowed power, 10*log10 relative to each spectrogram's
largest value, the 0 .. 5000 Hz bins as float32, both arrays saved with
numpy.save. Beside it the same pair with `scipy.fft.rfft(..., workers=-1)`
(scipy's transform on every core; left out where scipy is missing: Debian's
python3-scipy). Against them, in the same run and interleaved round by
round: `quorvel-export spectrogram FILE --npy --no-png --threads T` for
T = 1 and 2 and without --threads (every core; three spectrograms, the SSFT
among them, saved). Prints the median of each and the ratios to numpy, to
scipy and to one thread.

Each form writes over its outputs of the round before, as a rerun does
(the file system then frees the old files' pages during the run); with
--fresh they are removed before each timed run instead, untimed.

The recording is written by bench/python_bench.py's writer (tones, a sweep
and noise), mono; it is made once and kept in --dir.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from python_bench import write_wav  # noqa: E402

N = 4096
HOP = 64
HIGH_HZ = 5000.0


def numpy_pair(path, out_prefix, chunk=1024, rfft=np.fft.rfft):
    """Plain and Hamming power spectrograms in dB of a 16-bit mono WAV."""
    raw = np.fromfile(path, dtype="<i2", offset=44).astype(np.float64)
    rate = 44100
    frames = (raw.size - N) // HOP + 1
    bins = int(HIGH_HZ * N / rate) + 1
    window = np.hamming(N)
    plain = np.empty((frames, bins), dtype=np.float32)
    hamming = np.empty((frames, bins), dtype=np.float32)
    view = np.lib.stride_tricks.sliding_window_view(raw, N)[::HOP]
    for at in range(0, frames, chunk):
        block = view[at:at + chunk]
        p = np.abs(rfft(block, axis=1)[:, :bins]) ** 2
        h = np.abs(rfft(block * window, axis=1)[:, :bins]) ** 2
        plain[at:at + chunk] = p
        hamming[at:at + chunk] = h
    for a in (plain, hamming):
        top = a.max()
        np.log10(np.maximum(a, top * 1e-30) / top, out=a)
        a *= 10.0
    np.save(out_prefix + "-plain.npy", plain)
    np.save(out_prefix + "-hamming.npy", hamming)
    return frames


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--export", required=True, help="the quorvel-export program")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--dir", default="/tmp/qv-peer")
    ap.add_argument("--before", help="an earlier quorvel-export, timed beside (1 thread, default)")
    ap.add_argument("--fresh", action="store_true",
                    help="remove each form's outputs before its run (untimed)")
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    wav = os.path.join(args.dir, "sixty-mono.wav")
    if not os.path.exists(wav):
        write_wav(wav, 60, 44100, channels=1)

    forms = {
        "numpy plain+hamming": (os.path.join(args.dir, "np"),
                                lambda p: numpy_pair(wav, p)),
    }
    try:
        import scipy.fft

        def scipy_rfft(a, axis):
            return scipy.fft.rfft(a, axis=axis, workers=-1)

        forms["scipy pair, workers=-1"] = (os.path.join(args.dir, "sp"),
                                           lambda p: numpy_pair(wav, p, rfft=scipy_rfft))
    except ImportError:
        print("scipy missing: its pair left out")
    for t in (1, 2, None):
        prefix = os.path.join(args.dir, "qv%s" % (t or "all"))
        cmd = [args.export, "spectrogram", wav, "-o", prefix, "--npy", "--no-png", "-q"]
        if t:
            cmd += ["--threads", str(t)]
        name = "quorvel-export --threads %s" % (t or "default (%d)" % os.cpu_count())
        forms[name] = (prefix, lambda p, cmd=cmd: subprocess.run(cmd, check=True))
    if args.before:
        for t in (1, None):
            prefix = os.path.join(args.dir, "before%s" % (t or "all"))
            cmd = [args.before, "spectrogram", wav, "-o", prefix, "--npy", "--no-png", "-q"]
            if t:
                cmd += ["--threads", str(t)]
            name = "before: --threads %s" % (t or "default")
            forms[name] = (prefix, lambda p, cmd=cmd: subprocess.run(cmd, check=True))
    times = {name: [] for name in forms}
    for _ in range(args.rounds):
        for name, (prefix, run) in forms.items():
            if args.fresh:
                for kind in ("ssft", "plain", "hamming"):
                    try:
                        os.remove("%s-%s.npy" % (prefix, kind))
                    except FileNotFoundError:
                        pass
                os.sync()
            t0 = time.perf_counter()
            run(prefix)
            times[name].append(time.perf_counter() - t0)
    medians = {name: statistics.median(ts) for name, ts in times.items()}
    ref = medians["numpy plain+hamming"]
    peer = medians.get("scipy pair, workers=-1")
    one = medians["quorvel-export --threads 1"]
    print("%-36s %9s %8s %8s %8s   %s" % ("form", "median s", "/numpy", "/scipy", "/1 thr",
                                        "all rounds"))
    for name, ts in times.items():
        m = medians[name]
        print("%-36s %9.3f %8.2f %8s %8s   %s" % (
            name, m, m / ref, "%.2f" % (m / peer) if peer else "-",
            "%.3f" % (m / one) if name.startswith(("quorvel", "before")) else "-",
            " ".join("%.3f" % x for x in ts)))
    shape = np.load(os.path.join(args.dir, "qv1-ssft.npy"), mmap_mode="r").shape
    print("quorvel rows x bins:", shape, " numpy:",
          np.load(os.path.join(args.dir, "np-plain.npy"), mmap_mode="r").shape)


if __name__ == "__main__":
    main()
