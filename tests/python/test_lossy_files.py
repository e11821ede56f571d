"""Ogg Vorbis, Opus and MP3 files, whose seeks in libsndfile do not land
exactly: the spectrogram of the path equals that of the samples read, on
one and on eight threads, and the samples read equal an independent
decode from the start (python3-soundfile, converted as the import
converts)."""

import shutil
import subprocess

import numpy as np
import pytest

import quorvel
from conftest import tones, write_sound

# (file name, command making it from the 16-bit WAV {src} into {out})
LOSSY = [
    ("vorbis.ogg", ["sox", "{src}", "{out}"]),
    ("tone.opus", ["ffmpeg", "-y", "-i", "{src}", "-c:a", "libopus", "-b:a", "64k", "{out}"]),
    ("tone.mp3", ["ffmpeg", "-y", "-i", "{src}", "-c:a", "libmp3lame", "-q:a", "4", "{out}"]),
]


def _make(tmp_path, name, command):
    tool = command[0]
    if shutil.which(tool) is None:
        pytest.skip(f"{tool} is needed to make {name} (scripts/common.sh installs it)")
    src = tmp_path / "source.wav"
    if not src.exists():
        samples = np.round(tones(3.0, 44100, seed=4) * 20000).astype(np.int16)
        write_sound(src, samples[:, None], 44100, "wav16")
    out = tmp_path / name
    args = [a.format(src=src, out=out) for a in command]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return str(out)


@pytest.mark.parametrize("name,command", LOSSY, ids=[n for n, _ in LOSSY])
def test_spectrogram_of_path_equals_that_of_samples(tmp_path, name, command):
    path = _make(tmp_path, name, command)
    rec = quorvel.read(path)
    assert rec.samples.size > 2 * rec.rate

    # The samples read are a decode from the start, converted as the import
    # converts: x * 32768 rounded half away from zero, clipped.
    import soundfile
    decoded, rate = soundfile.read(path, dtype="float64", always_2d=True)
    assert rate == rec.rate
    scaled = decoded[:, 0] * 32768.0
    rounded = np.sign(scaled) * np.floor(np.abs(scaled) + 0.5)
    want = np.clip(rounded, -32768, 32767).astype(np.int16)
    assert rec.samples.size == want.size
    assert np.array_equal(rec.samples, want), np.flatnonzero(rec.samples != want)[:10]

    options = dict(interval=131, ssft_size=2048, freq=(0, 8000))
    for threads in (1, 8):
        from_path = quorvel.spectrogram(path, threads=threads, **options)
        from_samples = quorvel.spectrogram(rec.samples, rate=rec.rate, threads=threads, **options)
        assert from_path.ssft.shape == from_samples.ssft.shape
        for kind in ("ssft", "plain", "hamming"):
            assert getattr(from_path, kind).tobytes() == getattr(from_samples, kind).tobytes(), \
                f"{kind} differs on {threads} threads"
