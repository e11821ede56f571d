"""samples="full" / --samples full: 24-bit and float sources analysed without
the rounding to 16 bits, on the same scale; "16bit" (the default) is the
analysis as it always was. Checked against numpy transforms of the values
python-soundfile decodes."""

import json
import subprocess

import numpy as np
import pytest
import soundfile

import quorvel
from conftest import run_export, write_sound

RATE = 8000
N = 1024
K = 100  # the tone's bin: 781.25 Hz
QUIET = 2.0 ** -20  # of full scale: 1/32 of a 16-bit step, 8 steps of 24 bits


def quiet_tone(tmp_path, fmt, seconds=0.5):
    """A cosine of QUIET full scale at the centre of bin K, with a faint
    second tone so that the other bins hold something too."""
    t = np.arange(int(seconds * RATE))
    x = QUIET * np.cos(2 * np.pi * K * t / N) + QUIET / 4 * np.sin(2 * np.pi * 37.3 * t / N)
    return write_sound(tmp_path / f"quiet-{fmt}.wav", x[:, None], RATE, fmt)


def reference_dbfs(path, position, window):
    """The plain or Hamming dBFS spectrum of the block at position, from
    soundfile's doubles * 32768 (a full-scale sine at a bin centre: 0 dB)."""
    x = soundfile.read(path, dtype="float64", always_2d=True)[0][:, 0] * 32768.0
    x = x[position:position + N]
    if window == "hamming":
        w = 0.54 - 0.46 * np.cos(2 * np.pi * np.arange(N) / (N - 1))
        x = x * w
        full = (32768.0 / 2 * (0.54 - 0.46 / N)) ** 2
    else:
        full = (32768.0 / 2) ** 2
    power = np.abs(np.fft.fft(x)[:N // 2] / N) ** 2
    return 10 * np.log10(power / full)


def csv_columns(path):
    lines = path.read_text().splitlines()
    return lines[0].split(","), np.array([[float(v) for v in ln.split(",")] for ln in lines[1:]])


@pytest.mark.parametrize("fmt", ["wav24", "wavfloat"])
def test_a_quiet_tone_keeps_its_level_in_full_samples(tmp_path, export, fmt):
    path = quiet_tone(tmp_path, fmt)
    at = 512
    common = ["spectra", path, "--at-sample", at, "--ssft-size", N, "--freq", "0,4000",
              "--levels", "dbfs", "--estimates", "plain,hamming"]
    run_export(export, *common, "--samples", "full", "-o", tmp_path / "full.csv")
    head, rows = csv_columns(tmp_path / "full.csv")
    assert head == ["frequency_hz", "plain_dbfs", "hamming_dbfs"]
    assert rows.shape[0] == N // 2
    for col, window in ((1, "plain"), (2, "hamming")):
        got = rows[:, col]
        want = reference_dbfs(path, at, window)
        assert np.argmax(got) == K
        # -120.4 dBFS: 20*log10(2^-20).
        assert abs(got[K] - 20 * np.log10(QUIET)) < 0.1  # 24 bits: 8 steps
        near = want > want.max() - 60  # bins well above the transforms' rounding
        assert near.sum() >= 3
        assert np.max(np.abs(got[near] - want[near])) < 1e-6, window
    # Rounded to 16 bits the tone is gone: every sample is 0.
    run_export(export, *common, "-o", tmp_path / "16.csv")
    _, rounded = csv_columns(tmp_path / "16.csv")
    assert np.all(rounded[:, 1:] == -400.0)
    # The package gives the command line's numbers (round-trip digits).
    s = quorvel.spectra(path, at_sample=at, ssft_size=N, freq=(0, 4000), levels="dbfs",
                        estimates=("plain", "hamming"), samples="full")
    assert np.array_equal(s.plain_db, rows[:, 1]) and np.array_equal(s.hamming_db, rows[:, 2])
    assert s.samples == "full"
    # A float array of the same values, taken unrounded.
    values = soundfile.read(path, dtype="float64")[0]
    a = quorvel.spectra(values, RATE, at_sample=at, ssft_size=N, freq=(0, 4000),
                        levels="dbfs", estimates=("plain", "hamming"), samples="full")
    assert np.array_equal(a.plain_db, s.plain_db) and np.array_equal(a.hamming_db, s.hamming_db)


def spectrogram_outputs(tmp_path, export, path, name, *args):
    run_export(export, "spectrogram", path, "--ssft-size", N, "--interval", 256, "--freq",
               "0,4000", "--npy", "-q", "-o", tmp_path / name, *args)
    files = {suffix: (tmp_path / f"{name}{suffix}").read_bytes()
             for suffix in ("-ssft.npy", "-plain.npy", "-hamming.npy", "-ssft.png",
                            "-plain.png", "-hamming.png")}
    axes = json.loads((tmp_path / f"{name}.json").read_text())
    return files, axes


def sixteen_bit_tones(tmp_path):
    t = np.arange(int(0.5 * RATE))
    x = np.round(9000 * np.sin(2 * np.pi * 440 * t / RATE)
                 + 40 * np.sin(2 * np.pi * 1900 * t / RATE)).astype(np.int16)
    return {"wav16": write_sound(tmp_path / "s16.wav", x[:, None], RATE, "wav16"),
            "flac": write_sound(tmp_path / "s16.flac", x[:, None], RATE, "flac")}, x


def test_16bit_is_the_default_and_a_16bit_file_reads_the_same_in_both(tmp_path, export):
    quiet = quiet_tone(tmp_path, "wav24")
    default, axes = spectrogram_outputs(tmp_path, export, quiet, "default")
    rounded, axes16 = spectrogram_outputs(tmp_path, export, quiet, "rounded", "--samples",
                                          "16bit")
    full, axesFull = spectrogram_outputs(tmp_path, export, quiet, "full", "--samples", "full")
    assert default == rounded
    assert axes["options"]["samples"] == axes16["options"]["samples"] == "16bit"
    assert axesFull["options"]["samples"] == "full"
    assert full["-plain.npy"] != default["-plain.npy"]
    files, samples16 = sixteen_bit_tones(tmp_path)
    for kind, path in files.items():
        a, _ = spectrogram_outputs(tmp_path, export, path, f"{kind}-16", "--samples", "16bit")
        b, _ = spectrogram_outputs(tmp_path, export, path, f"{kind}-full", "--samples", "full")
        assert a == b, kind
        common = ["spectra", path, "--at-sample", 300, "--ssft-size", N,
                  "--estimates", "ssft,plain,hamming,reassigned"]
        run_export(export, *common, "-o", tmp_path / f"{kind}-16.csv")
        run_export(export, *common, "--samples", "full", "-o", tmp_path / f"{kind}-full.csv")
        assert ((tmp_path / f"{kind}-16.csv").read_bytes()
                == (tmp_path / f"{kind}-full.csv").read_bytes()), kind
        g16 = quorvel.spectrogram(path, ssft_size=N, interval=256, threads=2)
        gfull = quorvel.spectrogram(path, ssft_size=N, interval=256, threads=2, samples="full")
        assert np.array_equal(g16.plain, gfull.plain) and np.array_equal(g16.ssft, gfull.ssft)
    # An int16 array too.
    a16 = quorvel.spectra(samples16, RATE, at_sample=300, ssft_size=N)
    afull = quorvel.spectra(samples16, RATE, at_sample=300, ssft_size=N, samples="full")
    assert np.array_equal(a16.ssft_db, afull.ssft_db)
    assert np.array_equal(a16.plain_db, afull.plain_db)


@pytest.mark.parametrize("levels", ["window", "dbfs"])
def test_full_samples_give_the_same_rows_for_any_thread_count(tmp_path, export, levels):
    path = quiet_tone(tmp_path, "wavfloat", seconds=1.0)
    runs = [spectrogram_outputs(tmp_path, export, path, f"t{threads}", "--samples", "full",
                                "--threads", threads, "--levels", levels,
                                "--estimates", "ssft,plain,hamming,reassigned")[0]
            for threads in (1, 2, 8)]
    assert runs[0] == runs[1] == runs[2]
    g = quorvel.spectrogram(path, ssft_size=N, interval=256, freq=(0, 4000), threads=8,
                            levels=levels, samples="full",
                            estimates=("ssft", "plain", "hamming", "reassigned"))
    for kind in ("ssft", "plain", "hamming"):
        assert np.array_equal(np.load(tmp_path / f"t1-{kind}.npy"), getattr(g, kind)), kind
    assert np.all(np.argmax(g.plain, axis=1) == K)
    assert g.samples == "full"
    assert quorvel.spectrogram(path, ssft_size=N, interval=256, repeat=1).samples == "16bit"
    if levels == "dbfs":
        assert np.all(np.abs(g.plain[:, K] - 20 * np.log10(QUIET)) < 0.1)


def test_bad_samples_are_refused(tmp_path, export):
    path = quiet_tone(tmp_path, "wav24")
    for command in ("spectra", "spectrogram"):
        done = subprocess.run([export, command, path, "-o", str(tmp_path / "x"), "--samples",
                               "bogus"], capture_output=True, text=True)
        assert done.returncode == 2, done.stderr
        assert "--samples bogus: not one of 16bit, full" in done.stderr
        assert not list(tmp_path.glob("x*"))
    for call in (quorvel.spectra, quorvel.spectrogram):
        with pytest.raises(ValueError, match="samples must be '16bit' or 'full', not 'bogus'"):
            call(path, ssft_size=N, samples="bogus")
        with pytest.raises(TypeError, match="samples must be a str"):
            call(path, ssft_size=N, samples=24)
