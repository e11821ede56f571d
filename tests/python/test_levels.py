"""The levels modes (window, power, dbfs) and the reassigned estimate, through
the command line and Python, checked against numpy forms written out here."""

import json

import numpy as np
import pytest

import quorvel
from conftest import run_export, write_sound

RATE = 8000
N = 1024


def tone_file(tmp_path, name, amplitude, k, seconds=0.5, extra=None):
    """A cosine of `amplitude` (16-bit units) at the centre of bin k of N."""
    t = np.arange(int(seconds * RATE))
    x = amplitude * np.cos(2 * np.pi * k * t / N)
    if extra is not None:
        x = x + extra(t)
    samples = np.clip(np.round(x), -32768, 32767).astype(np.int16)
    return write_sound(tmp_path / name, samples[:, None], RATE, "wav16"), samples


def mixture(tmp_path):
    """Tones, a sweep and noise, loud enough everywhere that every bin is
    well above rounding."""
    t = np.arange(int(0.4 * RATE)) / RATE
    rng = np.random.default_rng(7)
    x = (8000 * np.sin(2 * np.pi * 440 * t) + 3000 * np.sin(2 * np.pi * (300 + 900 * t) * t)
         + 300 * rng.standard_normal(t.size))
    samples = np.clip(np.round(x), -32768, 32767).astype(np.int16)
    return write_sound(tmp_path / "mix.wav", samples[:, None], RATE, "wav16"), samples


def raw_power(samples, position, window):
    """|X[k]|^2 of the forward transform scaled by 1/N, k = 0 .. N/2-1."""
    x = samples[position:position + N].astype(np.float64)
    if window == "hamming":
        x = x * (0.54 - 0.46 * np.cos(2 * np.pi * np.arange(N) / (N - 1)))
    return np.abs(np.fft.fft(x)[:N // 2] / N) ** 2


def test_window_levels_are_the_default_bytes(tmp_path, export):
    path, _ = mixture(tmp_path)
    common = ["spectrogram", path, "--ssft-size", N, "--interval", 128, "--npy", "-q"]
    run_export(export, *common, "-o", tmp_path / "default")
    run_export(export, *common, "-o", tmp_path / "window", "--levels", "window",
               "--estimates", "ssft,plain,hamming")
    for suffix in ("-ssft.npy", "-plain.npy", "-hamming.npy", "-ssft.png", "-plain.png",
                   "-hamming.png"):
        assert ((tmp_path / f"default{suffix}").read_bytes()
                == (tmp_path / f"window{suffix}").read_bytes()), suffix
    assert not (tmp_path / "window-reassigned.npy").exists()
    run_export(export, "spectra", path, "--ssft-size", N, "-o", tmp_path / "a.csv")
    run_export(export, "spectra", path, "--ssft-size", N, "--levels", "window",
               "-o", tmp_path / "b.csv")
    assert (tmp_path / "a.csv").read_bytes() == (tmp_path / "b.csv").read_bytes()
    g0 = quorvel.spectrogram(path, ssft_size=N, interval=128, threads=2)
    g1 = quorvel.spectrogram(path, ssft_size=N, interval=128, threads=2, levels="window")
    for kind in ("ssft", "plain", "hamming"):
        assert np.array_equal(getattr(g0, kind), getattr(g1, kind))
        assert np.array_equal(getattr(g0, kind), np.load(tmp_path / f"default-{kind}.npy"))


def test_power_levels_are_ten_log10_of_the_raw_power_over_the_run_maximum(tmp_path, export):
    path, samples = mixture(tmp_path)
    g = quorvel.spectrogram(path, ssft_size=N, interval=128, freq=(0, 4000), levels="power",
                            threads=2)
    blocks = g.plan.blocks
    for kind in ("plain", "hamming"):
        raw = np.array([raw_power(samples, g.plan.start + b * 128, kind) for b in range(blocks)])
        raw[:, 0] = 0.0  # the run's power rows leave out bin 0, as the window's
        want = 10 * np.log10(raw[:, 1:] / raw.max())
        got = getattr(g, kind)
        assert got.max() == 0.0
        assert np.all(got[:, 0] == -400.0)
        assert np.max(np.abs(got[:, 1:] - want)) < 1e-3, kind
    # The SSFT too reaches 0 at its largest value; no value above.
    assert g.ssft.max() == 0.0
    # The command line writes the same bytes.
    run_export(export, "spectrogram", path, "--ssft-size", N, "--interval", 128, "--freq",
               "0,4000", "--levels", "power", "--npy", "--no-png", "-q", "-o", tmp_path / "p")
    for kind in ("ssft", "plain", "hamming"):
        assert np.array_equal(np.load(tmp_path / f"p-{kind}.npy"), getattr(g, kind))
    # One block: relative to that block's largest value.
    s = quorvel.spectra(path, at_sample=1000, ssft_size=N, freq=(0, 4000), levels="power")
    for kind in ("plain", "hamming"):
        raw = raw_power(samples, 1000, kind)
        db = getattr(s, f"{kind}_db")
        assert db.max() == 0.0
        assert np.max(np.abs(db - 10 * np.log10(raw / raw.max()))) < 1e-6, kind


@pytest.mark.parametrize("amplitude,want", [(32767, 0.0), (16384, -6.0206)])
def test_a_sine_at_a_bin_centre_reads_its_dbfs(tmp_path, export, amplitude, want):
    k = 100  # 781.25 Hz
    path, _ = tone_file(tmp_path, "tone.wav", amplitude, k)
    s = quorvel.spectra(path, at_sample=512, ssft_size=N, levels="dbfs",
                        estimates=("plain", "hamming", "reassigned"))
    assert s.ssft_db is None
    for kind in ("plain_db", "hamming_db", "reassigned_db"):
        assert abs(getattr(s, kind)[k] - want) < 0.01, (kind, getattr(s, kind)[k])
    g = quorvel.spectrogram(path, ssft_size=N, interval=256, levels="dbfs",
                            estimates=("plain", "hamming", "reassigned"), threads=2)
    for kind in ("plain", "hamming", "reassigned"):
        peak = getattr(g, kind)[:, k]
        assert np.all(np.abs(peak - want) < 0.01), (kind, peak)
    # The CSV names the unit in every column.
    run_export(export, "spectra", path, "--at-sample", 512, "--ssft-size", N, "--levels",
               "dbfs", "--estimates", "plain,hamming,reassigned", "-o", tmp_path / "t.csv")
    lines = (tmp_path / "t.csv").read_text().splitlines()
    assert lines[0] == "frequency_hz,plain_dbfs,hamming_dbfs,reassigned_dbfs"
    row = [float(v) for v in lines[1 + k].split(",")]
    assert row[0] == k * RATE / N
    assert all(abs(v - want) < 0.01 for v in row[1:])


@pytest.mark.parametrize("amplitude", [32767, 1000])
def test_the_ssft_in_dbfs_is_not_a_signal_level(amplitude):
    # At a quarter of the rate, where its reference is taken, every sine
    # reads 0 at its peak whatever its amplitude; the plain estimate
    # tells the amplitude.
    t = np.arange(4000)
    x = np.round(amplitude * np.cos(2 * np.pi * (N // 4) * t / N + 1.0)).astype(np.int16)
    s = quorvel.spectra(x, RATE, at_sample=100, ssft_size=N, freq=(0, 4000), levels="dbfs")
    assert abs(s.ssft_db.max()) < 0.01
    assert abs(s.plain_db[N // 4] - 20 * np.log10(amplitude / 32768)) < 0.01


def test_dbfs_rows_depend_on_their_block_alone(tmp_path, export):
    # A quiet tone, then a loud one: the quiet blocks read the same whether
    # or not the run holds the loud ones, for any thread count.
    def loud_later(t):
        return np.where(t >= 2400, 30000 * np.sin(2 * np.pi * 1234.5 * t / RATE), 0.0)

    path, _ = tone_file(tmp_path, "two.wav", 500, 60, seconds=0.6, extra=loud_later)
    everything = ("ssft", "plain", "hamming", "reassigned")
    runs = {threads: quorvel.spectrogram(path, ssft_size=N, interval=64, levels="dbfs",
                                         estimates=everything, threads=threads)
            for threads in (1, 2, 4)}
    for threads in (2, 4):
        for kind in everything:
            assert np.array_equal(getattr(runs[1], kind), getattr(runs[threads], kind))
    whole = runs[2]
    # Only the first blocks (ending before sample 2400): 21 blocks.
    quiet = quorvel.spectrogram(path, ssft_size=N, interval=64, stop=(20 * 64 + N) / RATE,
                                levels="dbfs", estimates=everything, threads=2)
    assert quiet.plan.blocks == 21
    for kind in ("ssft", "plain", "hamming"):
        assert np.array_equal(getattr(quiet, kind), getattr(whole, kind)[:21]), kind
    # From block 30 on: the same rows as in the whole run.
    later = quorvel.spectrogram(path, ssft_size=N, interval=64, start=30 * 64 / RATE,
                                levels="dbfs", estimates=everything, threads=3)
    for kind in ("ssft", "plain", "hamming"):
        assert np.array_equal(getattr(later, kind), getattr(whole, kind)[30:]), kind
    # A reassigned row takes energy from the blocks within reach (half a
    # block plus a hop): rows that far inside both runs are equal too.
    reach = (N + 64) // (2 * 64)
    assert np.array_equal(quiet.reassigned[:21 - reach], whole.reassigned[:21 - reach])
    assert np.array_equal(later.reassigned[reach:], whole.reassigned[30 + reach:])
    # The power mode, in contrast, relates the quiet blocks to the loud.
    power = quorvel.spectrogram(path, ssft_size=N, interval=64, levels="power", threads=2)
    assert power.plain[:21].max() < -30.0
    # The command line's bytes.
    run_export(export, "spectrogram", path, "--ssft-size", N, "--interval", 64, "--levels",
               "dbfs", "--estimates", ",".join(everything), "--npy", "--no-png", "-q",
               "--threads", 4, "-o", tmp_path / "d")
    for kind in everything:
        assert np.array_equal(np.load(tmp_path / f"d-{kind}.npy"), getattr(whole, kind)), kind


def test_axes_file_and_dataset_say_what_the_values_are(tmp_path, export):
    path, _ = mixture(tmp_path)
    run_export(export, "spectrogram", path, "--ssft-size", N, "--levels", "power",
               "--estimates", "plain,reassigned", "--npy", "-q", "-o", tmp_path / "r")
    doc = json.loads((tmp_path / "r.json").read_text())
    assert doc["options"]["levels"] == "power"
    assert doc["options"]["estimates"] == ["plain", "reassigned"]
    assert doc["levels"]["mode"] == "power"
    assert "10*log10" in doc["levels"]["plain"] and "10*log10" in doc["levels"]["reassigned"]
    assert doc["arrays"] == {"plain": "r-plain.npy", "reassigned": "r-reassigned.npy"}
    assert sorted(doc["pictures"]["files"]) == ["plain", "reassigned"]
    assert not (tmp_path / "r-ssft.npy").exists() and not (tmp_path / "r-hamming.png").exists()
    default = run_export(export, "spectrogram", path, "--ssft-size", N, "-q", "-o",
                         tmp_path / "w")
    assert default.returncode == 0
    wdoc = json.loads((tmp_path / "w.json").read_text())
    assert wdoc["options"]["levels"] == "window"
    assert wdoc["options"]["estimates"] == ["ssft", "plain", "hamming"]
    assert "20*log10" in wdoc["levels"]["plain"] and "twice" in wdoc["levels"]["plain"]

    g = quorvel.spectrogram(path, ssft_size=N, levels="power",
                            estimates=("plain", "reassigned"), threads=2)
    assert g.ssft is None and g.hamming is None
    assert np.array_equal(g.reassigned, np.load(tmp_path / "r-reassigned.npy"))
    assert g.levels_meaning["plain"] == doc["levels"]["plain"]
    centres = (g.plan.start + N // 2 + 64 * np.arange(g.plan.blocks)) / RATE
    assert np.array_equal(g.time_centre_s, centres)
    assert g.time_centre_s[0] == doc["first_block_centre_s"]
    xr = pytest.importorskip("xarray")
    ds = g.to_xarray()
    assert isinstance(ds, xr.Dataset)
    assert sorted(ds.data_vars) == ["plain", "reassigned"]
    assert ds["plain"].dims == ("time", "frequency")
    assert np.array_equal(ds["time"].values, g.time_centre_s)
    assert np.array_equal(ds["time_start"].values, g.time_s)
    assert np.array_equal(ds["frequency"].values, g.frequency_hz)
    assert np.array_equal(ds["reassigned"].values, g.reassigned)
    assert ds.attrs["levels"] == "power" and ds.attrs["ssft_size"] == N
    assert ds["plain"].attrs["description"] == doc["levels"]["plain"]


@pytest.mark.parametrize("mode", ["power", "dbfs"])
def test_block_ranges_give_the_whole_runs_rows_in_each_mode(tmp_path, mode):
    path, _ = mixture(tmp_path)
    p = quorvel.plan(path, ssft_size=N, interval=96)
    ranges = p.ranges(7)
    levels = quorvel.merge_levels(quorvel.block_levels(p, f, c) for f, c in ranges)
    whole = quorvel.spectrogram(path, ssft_size=N, interval=96, levels=mode, threads=2)
    kept = tmp_path / "kept"
    parts = []
    for f, c in ranges:
        quorvel.block_levels(p, f, c, keep=kept)
        parts.append(quorvel.block_rows(p, f, c, levels, kept=kept, mode=mode)
                     if f % 2 else quorvel.block_rows(p, f, c, levels, threads=2, mode=mode))
    for kind in ("ssft", "plain", "hamming"):
        joined = np.concatenate([getattr(r, kind) for r in parts])
        assert np.array_equal(joined, getattr(whole, kind)), kind


def test_the_writers_axes_file_names_the_levels_as_the_command_line(tmp_path, export):
    import quorvel.writers as writers
    path, _ = mixture(tmp_path)
    run_export(export, "spectrogram", path, "--ssft-size", N, "--levels", "dbfs", "--estimates",
               "plain,hamming,reassigned", "--npy", "--no-png", "-q", "-o", tmp_path / "c")
    text = (tmp_path / "c.json").read_text()
    p = quorvel.plan(path, ssft_size=N)
    arrays = ("", "c-plain.npy", "c-hamming.npy", "c-reassigned.npy")
    assert writers.axes_json(p, input=path, arrays=arrays, pictures=("",) * 4, levels="dbfs",
                             estimates=("plain", "hamming", "reassigned")) == text


@pytest.mark.parametrize("kwargs,error,text", [
    (dict(levels="db"), ValueError, "levels must be one of"),
    (dict(levels=1), TypeError, "levels must be a str"),
    (dict(estimates=("plain", "wavelet")), ValueError, "'wavelet'"),
    (dict(estimates=("plain", "plain")), ValueError, "given twice"),
    (dict(estimates=()), ValueError, "at least one"),
])
def test_bad_levels_and_estimates(tmp_path, kwargs, error, text):
    path, _ = mixture(tmp_path)
    with pytest.raises(error, match=text):
        quorvel.spectrogram(path, ssft_size=N, **kwargs)
    with pytest.raises(error, match=text):
        quorvel.spectra(path, ssft_size=N, **kwargs)


@pytest.mark.parametrize("args,text", [
    (["--levels", "loud"], "--levels loud: not one of window, power, dbfs"),
    (["--estimates", "plain,fft"], '"fft" is not one of'),
    (["--estimates", "plain,plain"], "plain given twice"),
])
def test_the_command_line_refuses_bad_levels(tmp_path, export, args, text):
    import subprocess
    path, _ = mixture(tmp_path)
    done = subprocess.run([export, "spectrogram", path, "-q", "-o", str(tmp_path / "x"), *args],
                          capture_output=True, text=True)
    assert done.returncode != 0 and text in done.stderr
    assert not list(tmp_path.glob("x*"))
