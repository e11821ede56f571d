#!/usr/bin/python3
"""quorvel-export's three spectrograms against numpy's plain + Hamming pair.

    bench/numpy_peer.py --export build-perf/cli/quorvel-export [--rounds 3] [--dir /tmp/qv-peer]

What a researcher who wants only the ordinary spectrograms would write in
numpy: the frames of a 60 s 44.1 kHz mono 16-bit recording at N 4096 and a
hop of 64 (41,280 frames), `numpy.fft.rfft` of 1024 frames at a time,
plain and Hamming-windowed power, 10*log10 relative to each spectrogram's
largest value, the 0 .. 5000 Hz bins as float32, both arrays saved with
numpy.save. Against it, in the same run and interleaved round by round:
`quorvel-export spectrogram FILE --npy --no-png --threads T` for T = 1
and 2 (three spectrograms, the SSFT among them, saved). Prints the median
of each and the ratios to numpy.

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


def numpy_pair(path, out_prefix, chunk=1024):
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
        p = np.abs(np.fft.rfft(block, axis=1)[:, :bins]) ** 2
        h = np.abs(np.fft.rfft(block * window, axis=1)[:, :bins]) ** 2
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
    args = ap.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    wav = os.path.join(args.dir, "sixty-mono.wav")
    if not os.path.exists(wav):
        write_wav(wav, 60, 44100, channels=1)

    forms = {
        "numpy plain+hamming": lambda: numpy_pair(wav, os.path.join(args.dir, "np")),
    }
    for t in (1, 2):
        prefix = os.path.join(args.dir, "qv%d" % t)
        cmd = [args.export, "spectrogram", wav, "-o", prefix, "--npy", "--no-png", "-q",
               "--threads", str(t)]
        forms["quorvel-export --threads %d" % t] = (
            lambda cmd=cmd: subprocess.run(cmd, check=True))
    times = {name: [] for name in forms}
    for _ in range(args.rounds):
        for name, run in forms.items():
            t0 = time.perf_counter()
            run()
            times[name].append(time.perf_counter() - t0)
    ref = statistics.median(times["numpy plain+hamming"])
    print("%-28s %9s %7s   %s" % ("form", "median s", "ratio", "all rounds"))
    for name, ts in times.items():
        m = statistics.median(ts)
        print("%-28s %9.3f %7.2f   %s" % (name, m, m / ref, " ".join("%.3f" % x for x in ts)))
    shape = np.load(os.path.join(args.dir, "qv1-ssft.npy"), mmap_mode="r").shape
    print("quorvel rows x bins:", shape, " numpy:",
          np.load(os.path.join(args.dir, "np-plain.npy"), mmap_mode="r").shape)


if __name__ == "__main__":
    main()
