#!/usr/bin/python3
"""Every estimate on one scale: the SSFT, the plain and the Hamming-windowed
power spectrum and the reassigned spectrum, all in the power levels mode
(10*log10 relative to each estimate's own largest value), on five test
signals, with what each one makes of them in numbers.

    PYTHONPATH=build/python /usr/bin/python3 examples/fair_comparison.py [OUT.png]

writes OUT.png (fair_comparison.png by default) and prints, per signal and
estimate, the peak's frequency error (the largest bin in the band against
the nearest true frequency) and its width at -3 and -20 dB (edges found by
linear interpolation in power between bins, so a peak of a single bin is
one bin wide at -3 dB and about two at -20 dB); for
the two close tones the dip between them, for the weak tone its level and
the leakage floor beside it, for the tone in noise its height above the
median. Needs matplotlib (Debian python3-matplotlib).

The window mode (the default levels) would put plain and Hamming on
20*log10 of the power ratio, twice these numbers, and the SSFT on the
Hamming range shifted per row: not comparable with the reassigned
estimate nor with each other. The power mode puts all four on the same
footing: 0 dB at each estimate's largest value, -3 dB at half its power.
"""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import quorvel  # noqa: E402

RATE = 16000
N = 2048
BIN = RATE / N  # 7.8125 Hz
SECONDS = 1.0
ESTIMATES = ("plain", "hamming", "ssft", "reassigned")
OPTIONS = dict(ssft_size=N, freq=(0, 8000), levels="power", estimates=ESTIMATES)
AT = 4000  # the block analysed: samples 4000 .. 4000 + N

t = np.arange(int(RATE * SECONDS)) / RATE
rng = np.random.default_rng(2027)


def tone(f, a=0.5, phase=0.3):
    return a * np.cos(2 * np.pi * f * t + phase)


# (title, samples in -1 .. 1, the tones' frequencies, the band shown in Hz)
SIGNALS = [
    ("tone off a bin centre (1000.0 + 0.5 bin Hz)", tone(128.5 * BIN), [128.5 * BIN],
     (900, 1100)),
    ("two tones 20 Hz apart (1000, 1020 Hz)", tone(1000.0, 0.35) + tone(1020.0, 0.35, 1.1),
     [1000.0, 1020.0], (940, 1080)),
    ("a tone 60 dB under one 200 Hz away (1000, 1200 Hz)",
     tone(1000.0, 0.5) + tone(1200.0, 0.0005, 2.0), [1000.0, 1200.0], (800, 1400)),
    ("chirp 500 -> 3000 Hz in 1 s (at the block's centre: %.1f Hz)"
     % (500 + 2500 * (AT + N / 2) / RATE),
     0.5 * np.cos(2 * np.pi * (500 * t + 1250 * t * t)), [500 + 2500 * (AT + N / 2) / RATE],
     (1000, 1500)),
    ("tone in noise at 0 dB SNR (1500 Hz)",
     tone(1500.0, 0.2) + rng.standard_normal(t.size) * 0.2 / np.sqrt(2), [1500.0],
     (1300, 1700)),
]


def widths(hz, db, peak):
    """Width in Hz of the region around bin `peak` above -3 and -20 dB of
    the peak's level, the edges found by linear interpolation in power."""
    out = []
    for drop in (3.0, 20.0):
        level = db[peak] - drop
        lo = peak
        while lo > 0 and db[lo - 1] > level:
            lo -= 1
        hi = peak
        while hi < len(db) - 1 and db[hi + 1] > level:
            hi += 1

        def edge(inside, outside):
            # Linear in power between the last bin above the level and the
            # first below it: a peak of one bin is one bin wide at -3 dB.
            if outside < 0 or outside >= len(db):
                return hz[inside]
            p_in, p_out, p_level = (10.0 ** (v / 10.0) for v in (db[inside], db[outside], level))
            f = (p_in - p_level) / (p_in - p_out)
            return hz[inside] + f * (hz[outside] - hz[inside])

        out.append(edge(hi, hi + 1) - edge(lo, lo - 1))
    return out


def describe(title, hz, spectra, tones, band):
    print(f"\n{title}")
    print(f"  {'estimate':<11}{'peak Hz':>10}{'error Hz':>10}{'-3 dB Hz':>10}"
          f"{'-20 dB Hz':>11}  other")
    inside = (hz >= band[0]) & (hz <= band[1])
    for name in ESTIMATES:
        db = spectra[name]
        k = int(np.argmax(np.where(inside, db, -np.inf)))
        w3, w20 = widths(hz, db, k)
        other = ""
        if len(tones) == 2 and tones[1] - tones[0] < 100:
            a, b = (int(round(f / BIN)) for f in tones)
            dip = db[a:b + 1].min() - min(db[a - 1:a + 2].max(), db[b - 1:b + 2].max())
            other = f"dip between the tones {dip:6.1f} dB"
        elif len(tones) == 2:
            w = int(round(tones[1] / BIN))
            weak = db[w - 1:w + 2].max() - db[k]
            floor = np.median(db[int(round(1100 / BIN)):int(round(1150 / BIN))]) - db[k]
            other = f"weak tone {weak:6.1f} dB, floor at 1100-1150 Hz {floor:6.1f} dB"
        elif "noise" in title:
            other = f"peak above the median {db[k] - np.median(db[inside]):5.1f} dB"
        error = min((hz[k] - f for f in tones), key=abs)  # from the nearest tone
        print(f"  {name:<11}{hz[k]:10.2f}{error:10.2f}{w3:10.2f}{w20:11.2f}  {other}")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "fair_comparison.png"
    fig, axes = plt.subplots(len(SIGNALS), len(ESTIMATES), figsize=(18, 3.2 * len(SIGNALS)),
                             sharey=True, constrained_layout=True)
    print(f"rate {RATE} Hz, block {N} samples (bins of {BIN} Hz), block at sample {AT}; "
          "levels: power (10*log10 re each estimate's largest value)")
    for row, (title, x, tones, band) in enumerate(SIGNALS):
        s = quorvel.spectra(x, RATE, at_sample=AT, **OPTIONS)
        spectra = {name: getattr(s, f"{name}_db") for name in ESTIMATES}
        describe(title, s.frequency_hz, spectra, tones, band)
        shown = (s.frequency_hz >= band[0]) & (s.frequency_hz <= band[1])
        for col, name in enumerate(ESTIMATES):
            ax = axes[row, col]
            ax.plot(s.frequency_hz[shown], spectra[name][shown], lw=1.0, marker=".", ms=3)
            for f in tones:
                ax.axvline(f, color="tab:red", lw=0.6, ls="--")
            ax.axhline(-3, color="grey", lw=0.5, ls=":")
            ax.axhline(-20, color="grey", lw=0.5, ls=":")
            ax.set_ylim(-120, 5)
            ax.grid(alpha=0.3)
            if row == 0:
                ax.set_title(name, fontsize=12)
            if col == 0:
                ax.set_ylabel("dB re largest (power)")
                ax.text(0.01, 0.03, title, transform=ax.transAxes, fontsize=8)
            if row == len(SIGNALS) - 1:
                ax.set_xlabel("Hz")
    fig.suptitle("Every estimate on the power scale: 10*log10(v / v_max) of one block of "
                 f"{N} samples at {RATE} Hz; red: the true frequencies; dotted: -3 and -20 dB")
    fig.savefig(out, dpi=80)
    print(f"\nwrote {out}")


if __name__ == "__main__":
    main()
