#!/usr/bin/python3
"""The SSFT beside the plain and the Hamming-windowed power spectrum, on a
two-tone signal and a chirp: for each, the three spectra of one block and
the three spectrograms, with axes in Hz and seconds, saved as PNG.

    PYTHONPATH=build/python /usr/bin/python3 examples/compare_spectra.py [OUT_DIR]

writes OUT_DIR/two_tone.png and OUT_DIR/chirp.png (OUT_DIR: the current
folder by default). Needs matplotlib (Debian python3-matplotlib).
"""

import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import quorvel  # noqa: E402

RATE = 16000
SECONDS = 2.0
OPTIONS = dict(ssft_size=2048, noise=1e-5, freq=(0, 4000))


def two_tone():
    """440 Hz and 470 Hz, closer than a plain spectrum's window resolves
    comfortably, plus a quiet 2500 Hz tone."""
    t = np.arange(int(RATE * SECONDS)) / RATE
    x = (0.45 * np.sin(2 * np.pi * 440 * t) + 0.45 * np.sin(2 * np.pi * 470 * t)
         + 0.02 * np.sin(2 * np.pi * 2500 * t))
    return x, "two tones: 440 Hz + 470 Hz (and 2500 Hz at -33 dB)"


def chirp():
    """A linear sweep from 200 Hz to 3800 Hz."""
    t = np.arange(int(RATE * SECONDS)) / RATE
    f0, f1 = 200.0, 3800.0
    x = 0.8 * np.sin(2 * np.pi * (f0 * t + (f1 - f0) / (2 * SECONDS) * t * t))
    return x, "linear chirp: 200 Hz to 3800 Hz in 2 s"


def figure(samples, title, path):
    s = quorvel.spectra(samples, RATE, at=1.0, **OPTIONS)
    g = quorvel.spectrogram(samples, RATE, interval=32, **OPTIONS)
    fig, axes = plt.subplots(2, 2, figsize=(12, 8), constrained_layout=True)
    ax = axes[0, 0]
    ax.plot(s.frequency_hz, s.plain_db, lw=0.8, label="plain")
    ax.plot(s.frequency_hz, s.hamming_db, lw=0.8, label="Hamming")
    ax.plot(s.frequency_hz, s.ssft_db, lw=1.0, label="SSFT")
    ax.set_title(f"spectra of the block at {s.position / RATE:.2f} s (N = {s.ssft_size})")
    ax.set_xlabel("frequency [Hz]")
    ax.set_ylabel("level [dB]")
    ax.set_ylim(-160, 5)
    ax.legend(loc="upper right")
    ax.grid(alpha=0.3)
    # Block b covers time_s[b] .. time_s[b] + N/rate; columns at the block's middle.
    half_block = s.ssft_size / RATE / 2
    extent = [g.time_s[0] + half_block, g.time_s[-1] + half_block,
              g.frequency_hz[0], g.frequency_hz[-1]]
    for ax, (name, rows) in zip([axes[0, 1], axes[1, 0], axes[1, 1]],
                                [("SSFT", g.ssft), ("plain", g.plain),
                                 ("Hamming", g.hamming)]):
        im = ax.imshow(rows.T, origin="lower", aspect="auto", extent=extent,
                       vmin=-160, vmax=0, cmap="gray", interpolation="nearest")
        ax.set_title(f"{name} spectrogram (hop {g.plan.interval} samples)")
        ax.set_xlabel("time [s]")
        ax.set_ylabel("frequency [Hz]")
    fig.colorbar(im, ax=axes[:, 1], label="level [dB]", shrink=0.8)
    fig.suptitle(title)
    fig.savefig(path, dpi=100)
    plt.close(fig)
    return path


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for name, make in (("two_tone", two_tone), ("chirp", chirp)):
        samples, title = make()
        print(figure(samples, title, os.path.join(out, f"{name}.png")))


if __name__ == "__main__":
    main()
