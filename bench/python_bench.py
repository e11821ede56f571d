#!/usr/bin/python3
"""The Python package against the command line on the same file, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py \\
        --export build/quorvel-export [--threads 2] [--rounds 3] [--dir /tmp/qv-bench]

Writes a 60 s 44.1 kHz stereo 16-bit WAV (tones, a sweep and noise) and
times, alternately, `quorvel-export spectrogram FILE --npy --no-png` and
`quorvel.spectrogram(FILE)` (the same options: N 4096, interval 64,
0..5000 Hz), then prints the medians and their ratio. The Python time is
given twice: the arrays alone, and the arrays saved with numpy.save like the
command line's files.

    bench/python_bench.py --write-long PATH

writes the 2-hour 48 kHz stereo WAV of the peak-memory figure (1.4 GB).
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np


def write_wav(path, seconds, rate, channels=2, seed=7):
    """A plain 16-bit WAV written piece by piece (any length, little memory)."""
    frames = int(seconds * rate)
    data = frames * channels * 2
    with open(path, "wb") as f:
        f.write(b"RIFF" + (36 + data).to_bytes(4, "little") + b"WAVE")
        f.write(b"fmt " + (16).to_bytes(4, "little") + (1).to_bytes(2, "little")
                + channels.to_bytes(2, "little") + rate.to_bytes(4, "little")
                + (rate * channels * 2).to_bytes(4, "little")
                + (channels * 2).to_bytes(2, "little") + (16).to_bytes(2, "little"))
        f.write(b"data" + data.to_bytes(4, "little"))
        rng = np.random.default_rng(seed)
        piece = rate * 10
        for at in range(0, frames, piece):
            n = min(piece, frames - at)
            t = (at + np.arange(n)) / rate
            sweep = 200 + 3000 * ((t / 30.0) % 1.0)
            x = (0.3 * np.sin(2 * np.pi * 440 * t) + 0.2 * np.sin(2 * np.pi * sweep * t)
                 + 0.02 * rng.standard_normal(n))
            pcm = np.round(np.clip(x, -1, 1) * 32767).astype("<i2")
            f.write(np.repeat(pcm[:, None], channels, axis=1).tobytes())
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--export", help="the quorvel-export program")
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--dir", default="/tmp/qv-bench")
    ap.add_argument("--write-long", metavar="PATH")
    args = ap.parse_args()
    if args.write_long:
        print(write_wav(args.write_long, 7200, 48000))
        return
    if not args.export:
        ap.error("--export is needed")
    import quorvel

    os.makedirs(args.dir, exist_ok=True)
    wav = os.path.join(args.dir, "sixty.wav")
    if not os.path.exists(wav):
        write_wav(wav, 60, 44100)
    prefix = os.path.join(args.dir, "cli")
    cli, py, py_saved = [], [], []
    for _ in range(args.rounds):
        t0 = time.perf_counter()
        subprocess.run([args.export, "spectrogram", wav, "-o", prefix, "--npy", "--no-png", "-q",
                        "--threads", str(args.threads)], check=True)
        cli.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        g = quorvel.spectrogram(wav, threads=args.threads)
        py.append(time.perf_counter() - t0)
        for kind in ("ssft", "plain", "hamming"):
            np.save(os.path.join(args.dir, f"py-{kind}.npy"), getattr(g, kind))
        py_saved.append(time.perf_counter() - t0)
        del g
    for kind in ("ssft", "plain", "hamming"):
        a = open(f"{prefix}-{kind}.npy", "rb").read()
        b = open(os.path.join(args.dir, f"py-{kind}.npy"), "rb").read()
        assert a == b, f"{kind}: the files differ"
    c, p, s = (statistics.median(v) for v in (cli, py, py_saved))
    print(f"threads {args.threads}, medians of {args.rounds} (the NPY files are equal)")
    print(f"quorvel-export spectrogram --npy --no-png : {c:7.2f} s")
    print(f"quorvel.spectrogram (arrays)              : {p:7.2f} s   ratio {p / c:.3f}")
    print(f"quorvel.spectrogram + numpy.save          : {s:7.2f} s   ratio {s / c:.3f}")


if __name__ == "__main__":
    sys.exit(main())
