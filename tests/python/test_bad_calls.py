"""Wrong calls are answered with an exception that names the fact, never a
crash; edge cases with a defined result."""

import os

import numpy as np
import pytest

import quorvel

X = (np.sin(np.arange(30000) * 0.01) * 8000).astype(np.int16)


def bad_calls(sounds, tmp_path):
    text = tmp_path / "notes.txt"
    text.write_text("not a sound\n")
    empty = tmp_path / "empty.wav"
    empty.write_bytes(b"")
    f = sounds["flac"]
    return [
        # (call, exception, words of the message)
        (lambda: quorvel.spectrogram(f, ssft_size=1000), ValueError,
         "ssft_size must be one of 512 1024 2048 4096 8192 16384 32768, not 1000"),
        (lambda: quorvel.spectra(X, 8000, ssft_size=4095), ValueError, "ssft_size must be one of"),
        (lambda: quorvel.spectrogram(f, interval=0), ValueError, "interval must be at least 1, not 0"),
        (lambda: quorvel.spectrogram(f, noise=-1e-5), ValueError,
         "noise must be a finite number from 0"),
        (lambda: quorvel.spectrogram(f, noise=float("nan")), ValueError, "noise must be"),
        (lambda: quorvel.spectrogram(f, noise=1e39), ValueError, "noise must be"),
        (lambda: quorvel.spectrogram(f, threads=0), ValueError,
         "threads must be a count from 1 to 256, not 0"),
        (lambda: quorvel.spectrogram(f, threads=-3), ValueError, "threads must be a count"),
        (lambda: quorvel.spectrogram(f, threads=2.0), TypeError, "threads must be a whole number"),
        (lambda: quorvel.spectrogram(f, repeat=10**18), ValueError,
         "1000000000000000000 blocks from sample 0 need samples up to"),
        (lambda: quorvel.spectrogram(f, repeat=2**63 - 1), ValueError, "need samples up to"),
        (lambda: quorvel.spectrogram(f, repeat=2**70), ValueError, "repeat must lie within"),
        (lambda: quorvel.spectrogram(f, ssft_size=2**40), ValueError, "ssft_size must lie within"),
        (lambda: quorvel.spectrogram(X, 2**40), ValueError, "rate must lie within"),
        (lambda: quorvel.spectrogram(f, repeat=0), ValueError, "repeat must be 1 or more"),
        (lambda: quorvel.spectrogram(f, start=2.45), ValueError,
         "there is no room for one block of 4096 samples"),
        (lambda: quorvel.spectrogram(f, start=-1.0), ValueError,
         "start must be a time in seconds (0 or more)"),
        (lambda: quorvel.spectrogram(f, stop=float("inf")), ValueError, "stop must be a time"),
        (lambda: quorvel.spectrogram(f, stop=1.0, repeat=3), ValueError, "not both"),
        (lambda: quorvel.spectrogram(f, freq=(5000, 5001)), ValueError,
         "freq=(5000, 5001) holds no bin (the Nyquist frequency is 24000 Hz)"),
        # Ranges the window would rewrite are refused, for paths and arrays,
        # by spectra and spectrogram alike.
        (lambda: quorvel.spectrogram(f, freq=(30000, 40000)), ValueError,
         "freq=(30000, 40000) lies above the Nyquist frequency 24000 Hz"),
        (lambda: quorvel.spectra(f, freq=(30000, 40000)), ValueError,
         "freq=(30000, 40000) lies above the Nyquist frequency 24000 Hz"),
        (lambda: quorvel.spectra(X, 44100, freq=(22050, 30000)), ValueError,
         "freq=(22050, 30000) holds no bin (the Nyquist frequency is 22050 Hz)"),
        (lambda: quorvel.spectrogram(X, 8000, freq=(-100, -5)), ValueError,
         "freq=(-100, -5) holds no bin"),
        (lambda: quorvel.plan(f, freq=(24000, 30000)), ValueError, "holds no bin"),
        (lambda: quorvel.spectrogram(f, freq=(5000, 5000)), ValueError,
         "freq must have its low bound below its high bound, not (5000, 5000)"),
        (lambda: quorvel.spectrogram(f, freq=(5000, 100)), ValueError,
         "freq must have its low bound below its high bound, not (5000, 100)"),
        (lambda: quorvel.spectrogram(f, freq=5000), TypeError, "freq must be a pair"),
        (lambda: quorvel.spectrogram(f, freq=(0.5, 100)), TypeError,
         "freq[0] must be a whole number"),
        (lambda: quorvel.spectrogram(f, ssft_size="4096"), TypeError, "ssft_size must be"),
        (lambda: quorvel.spectrogram(f, rate=44100), TypeError, "rate= is for arrays"),
        (lambda: quorvel.spectrogram(X), TypeError, "needs its sample rate"),
        (lambda: quorvel.spectrogram(X, 0), ValueError, "rate must be 1 Hz or more"),
        (lambda: quorvel.spectrogram(X.astype(np.int32), 8000), TypeError,
         "samples must be int16 or floating point, not int32"),
        (lambda: quorvel.spectrogram(X.astype(np.complex64), 8000), TypeError, "complex64"),
        (lambda: quorvel.spectrogram(X.tolist(), 8000), TypeError, "numpy array or a path"),
        (lambda: quorvel.spectrogram(np.zeros((100, 2), np.int16), 8000), ValueError,
         "one-dimensional"),
        (lambda: quorvel.spectrogram(np.zeros(0, np.int16), 8000), ValueError,
         "from sample 0 to 0 there is no room for one block of 4096 samples"),
        (lambda: quorvel.spectra(np.zeros(0, np.int16), 8000), ValueError,
         "the block of 4096 samples at sample 0 does not lie inside the 0 samples"),
        (lambda: quorvel.spectra(X, 8000, at_sample=30000 - 4095), ValueError,
         "does not lie inside the 30000 samples"),
        (lambda: quorvel.spectra(X, 8000, at_sample=-1), ValueError, "at_sample must be"),
        # A position outside the recording is a ValueError for a path as for
        # an array.
        (lambda: quorvel.spectra(f, at_sample=120000 - 4095), ValueError,
         "does not lie inside the 120000 samples"),
        (lambda: quorvel.spectra(f, at_sample=2**40), ValueError,
         "at sample 1099511627776 does not lie inside"),
        (lambda: quorvel.spectra(f, at=100.0), ValueError, "does not lie inside"),
        (lambda: quorvel.spectra(X, 8000, at=-0.5), ValueError, "at must be a time"),
        (lambda: quorvel.read(tmp_path / "missing.flac"), FileNotFoundError,
         "missing.flac: No such file or directory"),
        (lambda: quorvel.read(tmp_path), IsADirectoryError, "Is a directory"),
        (lambda: quorvel.spectrogram(str(text)), OSError,
         "not a sound file that can be read"),
        (lambda: quorvel.spectra(empty), OSError, "empty.wav: empty file"),
        (lambda: quorvel.info(tmp_path / "nope.wav"), FileNotFoundError, "No such file"),
        (lambda: quorvel.plan(f).ranges(0), ValueError, "chunk_blocks must be 1 or more"),
        (lambda: quorvel.block_levels(quorvel.plan(f), 5, 10**6), ValueError,
         "are not blocks of the"),
        (lambda: quorvel.block_rows(quorvel.plan(f), 0, 1, (0, 1, 0, 1, 0, 1)), TypeError,
         "levels must be Levels"),
    ]


def test_bad_calls_raise_with_the_fact(sounds, tmp_path):
    for call, exc, words in bad_calls(sounds, tmp_path):
        with pytest.raises(exc) as caught:
            call()
            pytest.fail(f"no {exc.__name__} for the call that should say {words!r}")
        assert words in str(caught.value), (words, str(caught.value))


def test_unreadable_file_is_refused_with_the_imports_reason(tmp_path, sounds):
    locked = tmp_path / "locked.flac"
    locked.write_bytes(open(sounds["flac"], "rb").read())
    os.chmod(locked, 0)
    if os.access(locked, os.R_OK):
        pytest.skip("running as a user who reads every file")
    with pytest.raises(PermissionError, match="Permission denied"):
        quorvel.read(locked)


def test_edge_cases_have_a_defined_result():
    # Exactly one block; a block of digital silence (the SSFT's marker path).
    one = quorvel.spectrogram(X[:4096], 8000, threads=3)
    assert one.ssft.shape[0] == 1 and np.all(np.isfinite(one.ssft))
    silent = quorvel.spectrogram(np.zeros(6000, np.int16), 8000, interval=500)
    assert np.all(np.isfinite(silent.ssft)) and np.all(np.isfinite(silent.plain))
    # NaN and infinities in a float array are samples like any other.
    odd = np.sin(np.arange(9000) * 0.3)
    odd[::7] = np.nan
    odd[3::11] = np.inf
    assert np.all(np.isfinite(quorvel.spectrogram(odd, 8000, interval=400).hamming))
    # More threads than blocks.
    assert quorvel.spectrogram(X, 8000, repeat=2, threads=64).ssft.shape[0] == 2
