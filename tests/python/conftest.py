"""Fixtures of the Python package's tests: sound files written through
libsndfile (ctypes), and the command-line program to compare with."""

import ctypes
import ctypes.util
import os
import subprocess

import numpy as np
import pytest

_SF_FORMAT_WAV = 0x010000
_SF_FORMAT_FLAC = 0x170000
_SF_FORMAT_PCM_16 = 0x0002
_SF_FORMAT_PCM_24 = 0x0003
_SF_FORMAT_FLOAT = 0x0006
_SFM_WRITE = 0x20

FORMATS = {
    "wav16": _SF_FORMAT_WAV | _SF_FORMAT_PCM_16,
    "wav24": _SF_FORMAT_WAV | _SF_FORMAT_PCM_24,
    "wavfloat": _SF_FORMAT_WAV | _SF_FORMAT_FLOAT,
    "flac": _SF_FORMAT_FLAC | _SF_FORMAT_PCM_16,
}


class _SfInfo(ctypes.Structure):
    _fields_ = [("frames", ctypes.c_int64), ("samplerate", ctypes.c_int),
                ("channels", ctypes.c_int), ("format", ctypes.c_int),
                ("sections", ctypes.c_int), ("seekable", ctypes.c_int)]


_sndfile = ctypes.CDLL(ctypes.util.find_library("sndfile") or "libsndfile.so.1")
_sndfile.sf_open.restype = ctypes.c_void_p
_sndfile.sf_open.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(_SfInfo)]
_sndfile.sf_writef_float.restype = ctypes.c_int64
_sndfile.sf_writef_float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
_sndfile.sf_writef_short.restype = ctypes.c_int64
_sndfile.sf_writef_short.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
_sndfile.sf_close.argtypes = [ctypes.c_void_p]


def write_sound(path, frames, rate, fmt):
    """Writes frames (shape (n, channels); int16 written as 16-bit values,
    float32 as they are, without normalisation) in one of FORMATS."""
    frames = np.ascontiguousarray(frames)
    info = _SfInfo(0, rate, frames.shape[1], FORMATS[fmt], 0, 0)
    handle = _sndfile.sf_open(os.fsencode(str(path)), _SFM_WRITE, ctypes.byref(info))
    assert handle, f"libsndfile cannot write {path}"
    if frames.dtype == np.int16:
        n = _sndfile.sf_writef_short(handle, frames.ctypes.data, frames.shape[0])
    else:
        frames = frames.astype(np.float32)
        n = _sndfile.sf_writef_float(handle, frames.ctypes.data, frames.shape[0])
    assert _sndfile.sf_close(handle) == 0 and n == frames.shape[0]
    return str(path)


def tones(seconds, rate, seed=1):
    """Two tones, a sweep and a little noise, in -1 .. 1 (float64)."""
    t = np.arange(int(seconds * rate)) / rate
    rng = np.random.default_rng(seed)
    x = (0.4 * np.sin(2 * np.pi * 440 * t) + 0.25 * np.sin(2 * np.pi * 2300 * t)
         + 0.2 * np.sin(2 * np.pi * (300 + 800 * t) * t) + 0.01 * rng.standard_normal(t.size))
    x[int(0.8 * rate):int(0.9 * rate)] = 0.0  # digital silence: the marker path
    return x


@pytest.fixture(scope="session")
def export():
    """The quorvel-export program of the same build."""
    path = os.environ.get("QUORVEL_EXPORT")
    assert path and os.access(path, os.X_OK), "QUORVEL_EXPORT must name quorvel-export"
    return path


def run_export(export, *args):
    done = subprocess.run([export, *map(str, args)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done


@pytest.fixture(scope="session")
def sounds(tmp_path_factory):
    """Stereo recordings of about 2.5 s: the window's 16-bit WAV layout, a
    float WAV with values off the 16-bit grid and beyond full scale, and a
    FLAC at 48 kHz."""
    d = tmp_path_factory.mktemp("sounds")
    left = tones(2.5, 44100, 1)
    right = tones(2.5, 44100, 2)[::-1]
    both = np.stack([left, right], axis=1)
    as16 = np.round(both * 32767).astype(np.int16)
    files = {
        "wav16": write_sound(d / "take16.wav", as16, 44100, "wav16"),
        "wavfloat": write_sound(d / "takefloat.wav", (both * 1.3 + 0.37 / 32768), 44100,
                                "wavfloat"),
        "flac": write_sound(d / "take.flac", np.round(tones(2.5, 48000, 3)[:, None] * 30000)
                            .astype(np.int16), 48000, "flac"),
    }
    return files
