"""quorvel.spectra and quorvel.spectrogram against quorvel-export: the same
numbers for the same file and options (CSV round-trip digits, NPY bytes),
for 1, 2 and 4 threads, on the window's WAV layout, a float WAV and FLAC."""

import numpy as np
import pytest

import quorvel
from conftest import run_export

KINDS = ("ssft", "plain", "hamming")


@pytest.mark.parametrize("name", ["wav16", "wavfloat", "flac"])
@pytest.mark.parametrize("threads", [1, 2, 4])
def test_spectrogram_arrays_are_the_npy_bytes(sounds, export, tmp_path, name, threads):
    path = sounds[name]
    prefix = tmp_path / "out"
    run_export(export, "spectrogram", path, "-o", prefix, "--npy", "--no-png", "--quiet",
               "--threads", threads, "--ssft-size", 2048, "--interval", 97,
               "--freq", "100,6000", "--from", 0.25, "--to", 2.1, "--noise", 0.0003)
    g = quorvel.spectrogram(path, interval=97, start=0.25, stop=2.1, ssft_size=2048,
                            noise=0.0003, freq=(100, 6000), threads=threads)
    for kind in KINDS:
        data = (tmp_path / f"out-{kind}.npy").read_bytes()
        got = getattr(g, kind)
        assert got.dtype == np.float32 and got.flags.c_contiguous
        header = 10 + int.from_bytes(data[8:10], "little")
        assert np.load(tmp_path / f"out-{kind}.npy").shape == got.shape
        assert data[header:] == got.tobytes(), kind


@pytest.mark.parametrize("name", ["wav16", "wavfloat", "flac"])
def test_repeat_and_defaults_equal_the_command_line(sounds, export, tmp_path, name):
    path = sounds[name]
    run_export(export, "spectrogram", path, "-o", tmp_path / "r", "--npy", "--no-png", "-q",
               "--repeat", 300, "--from", 0.5)
    g = quorvel.spectrogram(path, repeat=300, start=0.5, threads=2)
    assert g.ssft.shape[0] == 300
    for kind in KINDS:
        assert np.array_equal(np.load(tmp_path / f"r-{kind}.npy"), getattr(g, kind))


def read_csv(path):
    lines = path.read_text().splitlines()
    assert lines[0] == "frequency_hz,ssft_db,plain_db,hamming_db"
    return np.array([[float(v) for v in line.split(",")] for line in lines[1:]])


@pytest.mark.parametrize("name", ["wav16", "wavfloat", "flac"])
@pytest.mark.parametrize("at,size,noise,freq", [
    (0.0, 4096, 1e-5, (0, 5000)),
    (0.8123, 1024, 0.001, (250, 12000)),   # partly in the silent stretch
    (0.85, 512, 0.0, (0, 30000)),          # silence; range clamped to Nyquist
])
def test_spectra_equal_the_csv_values(sounds, export, tmp_path, name, at, size, noise, freq):
    path = sounds[name]
    out = tmp_path / "s.csv"
    run_export(export, "spectra", path, "-o", out, "--at", at, "--ssft-size", size,
               "--noise", noise, "--freq", f"{freq[0]},{freq[1]}")
    want = read_csv(out)
    s = quorvel.spectra(path, at=at, ssft_size=size, noise=noise, freq=freq)
    got = np.stack([s.frequency_hz, s.ssft_db, s.plain_db, s.hamming_db], axis=1)
    assert got.shape == want.shape
    assert np.array_equal(got, want)  # the round-trip digits give the same doubles


def test_array_and_file_give_the_same_results(sounds):
    path = sounds["flac"]
    rec = quorvel.read(path)
    a = quorvel.spectrogram(rec.samples, rec.rate, interval=211, threads=2)
    f = quorvel.spectrogram(path, interval=211, threads=3)
    for kind in KINDS:
        assert getattr(a, kind).tobytes() == getattr(f, kind).tobytes()
    assert quorvel.spectra(rec.samples, rec.rate, at=1.2).ssft_db.tobytes() == \
        quorvel.spectra(path, at=1.2).ssft_db.tobytes()
