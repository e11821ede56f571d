"""The axes of the results, what read() returns, and how arrays of each
dtype are taken."""

import numpy as np
import pytest

import quorvel
from conftest import run_export


def test_axes_name_each_bin_and_block(sounds):
    path = sounds["flac"]  # 48 kHz
    g = quorvel.spectrogram(path, interval=100, start=0.1, stop=1.0, ssft_size=1024,
                            freq=(1000, 3000), threads=1)
    # Bins k with 1000 <= k * 48000/1024 Hz, as the window draws them.
    k = np.arange(g.plan.bin_low, g.plan.bin_high)
    assert np.array_equal(g.frequency_hz, k * (48000 / 1024))
    assert g.frequency_hz[0] >= 1000 - 48000 / 1024 and g.frequency_hz[-1] <= 3000
    assert g.ssft.shape == (len(g.time_s), len(g.frequency_hz))
    start = round(0.1 * 48000)
    assert g.plan.start == start
    assert np.array_equal(g.time_s, (start + 100 * np.arange(len(g.time_s))) / 48000)
    # The last block ends by the stop, and one more would not.
    end = start + 100 * (len(g.time_s) - 1) + 1024
    assert end <= 48000 and end + 100 > 48000
    s = quorvel.spectra(path, at_sample=4800, ssft_size=1024, freq=(1000, 3000))
    assert np.array_equal(s.frequency_hz, g.frequency_hz)
    assert s.position == 4800


def test_read_gives_the_first_channel_and_the_info(sounds, export):
    rec = quorvel.read(sounds["wav16"])
    assert rec.samples.dtype == np.int16 and rec.rate == 44100
    assert len(rec.samples) == rec.info["frames"] == int(2.5 * 44100)
    assert rec.info["channels"] == 2 and rec.info["window_reads_it"] is True
    printed = run_export(export, "info", sounds["wavfloat"]).stdout
    info = quorvel.info(sounds["wavfloat"])
    assert f"format:      {info['format']}" in printed
    assert f"encoding:    {info['encoding']}" in printed
    assert f"frames:      {info['frames']}" in printed
    assert info["window_reads_it"] is False and info["window_reason"] in printed


def as16(x):
    """The import's conversion, written out: x * 32768 rounded half away from
    zero, clipped to 16 bits, NaN as 0."""
    v = np.nan_to_num(np.asarray(x, dtype=np.float64) * 32768, nan=0.0, posinf=1e6, neginf=-1e6)
    return np.clip(np.sign(v) * np.floor(np.abs(v) + 0.5), -32768, 32767).astype(np.int16)


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.float16])
def test_float_samples_are_scaled_rounded_and_clipped(dtype):
    special = [0.0, 0.5, -0.5, 1.0, -1.0, 2.0, -2.0, np.nan, np.inf, -np.inf,
               0.5 / 32768, -0.5 / 32768, 1.5 / 32768, -2.5 / 32768, 32766.5 / 32768]
    rng = np.random.default_rng(5)
    x = np.concatenate([special, rng.uniform(-1.2, 1.2, 6000)]).astype(dtype)
    ints = as16(x)
    assert list(ints[:len(special)]) == [0, 16384, -16384, 32767, -32768, 32767, -32768, 0,
                                         32767, -32768, 1, -1, 2, -3, 32767] or dtype != np.float64
    got = quorvel.spectrogram(x, 8000, interval=50, ssft_size=512, threads=2)
    want = quorvel.spectrogram(ints, 8000, interval=50, ssft_size=512, threads=2)
    for kind in ("ssft", "plain", "hamming"):
        assert getattr(got, kind).tobytes() == getattr(want, kind).tobytes()
    # Each special value alone, through a block made of it.
    for v, w in zip(x[:len(special)], ints[:len(special)]):
        assert np.array_equal(
            quorvel.spectra(np.full(512, v), 8000, ssft_size=512).plain_db,
            quorvel.spectra(np.full(512, w, dtype=np.int16), 8000, ssft_size=512).plain_db), v


@pytest.mark.parametrize("make", [
    lambda x: x.copy(),                                 # a contiguous copy
    lambda x: np.repeat(x, 2)[::2],                     # strided view
    lambda x: x.astype(">i2"),                          # big-endian int16
    lambda x: np.asfortranarray(np.stack([x, x], 1))[:, 0],  # a column
])
def test_int16_layouts_give_the_same_rows(make):
    x = (np.sin(np.arange(20000) * 0.05) * 20000).astype(np.int16)
    want = quorvel.spectrogram(x, 16000, interval=300, ssft_size=1024, threads=1).ssft
    y = make(x)
    assert np.array_equal(y, x)
    assert quorvel.spectrogram(y, 16000, interval=300, ssft_size=1024, threads=2).ssft.tobytes() \
        == want.tobytes()
