"""Quorvel in Python: the SSFT, plain and Hamming spectra of a recording.

The package computes exactly what ``quorvel-export`` computes (the same core,
the same numbers), on numpy arrays and on sound files of any length, with the
frequency and time axes attached::

    import quorvel
    rec = quorvel.read("take.flac")
    s = quorvel.spectra(rec.samples, rec.rate, at=1.5)
    g = quorvel.spectrogram("take.flac", interval=64, stop=10.0)
    print(g.ssft.shape, g.frequency_hz[:3], g.time_s[:3])

Sound files are anything libsndfile reads (WAV of every layout, FLAC, Ogg
Vorbis/Opus, AIFF, MP3). The first channel is analysed as 16-bit samples:
16-bit and narrower integer sources exactly, wider and float sources scaled by
32768, rounded half away from zero and clipped; a file the window's
"&Read data" opens is read as that reader reads it. A spectrogram of a path is
read from disk piece by piece, so a recording longer than memory costs only
the returned arrays.

The analysis runs with the GIL released on ``threads`` workers; Ctrl+C
(KeyboardInterrupt) stops a long run within a second. Wrong parameters raise
ValueError with the fact the command line prints; a file that cannot be read
raises OSError with the import's reason.

``levels="power"`` or ``"dbfs"`` gives 10*log10 levels relative to each
estimate's largest value or to a full-scale sine instead of the window's
scale, and ``estimates=`` adds the reassigned spectrogram (``g.reassigned``);
``g.to_xarray()`` gives an xarray.Dataset with the axes and their meaning.

For spreading one recording over processes or machines (quorvel.cluster),
:func:`plan`, :func:`block_levels`, :func:`merge_levels` and
:func:`block_rows` give the run in block ranges; their results are
picklable and a split run gives the same bytes as a whole one.
"""

from __future__ import annotations

import numbers
import os
from dataclasses import dataclass, field
from typing import Iterable, Optional, Tuple, Union

import numpy as np

from . import _core
from ._version import __version__

__all__ = [
    "read",
    "info",
    "spectra",
    "spectrogram",
    "plan",
    "block_levels",
    "merge_levels",
    "block_rows",
    "Recording",
    "Spectra",
    "Spectrogram",
    "Plan",
    "Levels",
    "BlockRows",
    "writers",
    "__version__",
]

#: The block lengths the analysis takes (``ssft_size``).
SSFT_SIZES = (512, 1024, 2048, 4096, 8192, 16384, 32768)

_MAX_THREADS = 256


# ---- results ---------------------------------------------------------------


@dataclass(frozen=True, repr=False)
class Recording:
    """The first channel of a sound file, as the window holds it.

    Attributes:
        samples: int16 ndarray of the first channel's samples.
        rate: samples per second (Hz).
        info: dict of what ``quorvel-export info`` prints: ``format``,
            ``encoding``, ``bit_depth`` (0 for lossy codecs), ``rate``,
            ``channels`` (of the file), ``frames``, ``seconds``,
            ``window_reads_it`` (whether "&Read data" opens it as it is) and
            ``window_reason`` (why not).
        path: the file read.
    """

    samples: np.ndarray
    rate: int
    info: dict
    path: str

    @property
    def seconds(self) -> float:
        """Length of the recording in seconds."""
        return len(self.samples) / self.rate if self.rate > 0 else 0.0

    def __repr__(self) -> str:
        return (f"Recording(path={self.path!r}, rate={self.rate}, "
                f"frames={len(self.samples)}, format={self.info.get('format')!r})")


@dataclass(frozen=True, repr=False)
class Spectra:
    """The three dB spectra of one block, one value per bin drawn.

    Attributes:
        frequency_hz: frequency of each bin in Hz (float64).
        ssft_db: SSFT spectrum in dB (float64).
        plain_db: power spectrum without window in dB (float64).
        hamming_db: Hamming-windowed power spectrum in dB (float64).
        position: first sample of the block.
        rate: samples per second.
        ssft_size: block length N.
        freq: the frequency range after clamping to the Nyquist frequency.
        reassigned_db: the reassigned spectrum (with "reassigned" in
            ``estimates``), else None.
        levels: the levels mode of the values ("window", "power", "dbfs").
        estimates: the estimates computed; the others are None.
        levels_meaning: what the values of each estimate mean in that mode.
        samples: the samples analysed ("16bit" or "full", ``samples=``).
    """

    frequency_hz: np.ndarray
    ssft_db: Optional[np.ndarray]
    plain_db: Optional[np.ndarray]
    hamming_db: Optional[np.ndarray]
    position: int
    rate: int
    ssft_size: int
    freq: Tuple[int, int]
    reassigned_db: Optional[np.ndarray] = None
    levels: str = "window"
    estimates: Tuple[str, ...] = ("ssft", "plain", "hamming")
    levels_meaning: dict = field(default_factory=dict, compare=False)
    samples: str = "16bit"

    def __repr__(self) -> str:
        return (f"Spectra(position={self.position}, rate={self.rate}, "
                f"ssft_size={self.ssft_size}, bins={len(self.frequency_hz)})")


@dataclass(frozen=True)
class Levels:
    """The six figures the dB conversion of a run takes from all its blocks.

    The largest value and the smallest positive value of the windowed power
    (``power_*``), SSFT (``ssft_*``) and plain power (``raw_*``) spectra.
    Levels of block ranges merge (:meth:`merge`, :func:`merge_levels`) in
    any order into the levels of the whole run. Picklable.
    """

    power_largest: float = 0.0
    power_least: float = float("inf")
    ssft_largest: float = 0.0
    ssft_least: float = float("inf")
    raw_largest: float = 0.0
    raw_least: float = float("inf")

    def merge(self, other: "Levels") -> "Levels":
        """The levels of both ranges together."""
        return merge_levels((self, other))

    def _tuple(self):
        return (self.power_largest, self.power_least, self.ssft_largest,
                self.ssft_least, self.raw_largest, self.raw_least)


@dataclass(frozen=True)
class Plan:
    """A spectrogram run over a recording: which blocks, with what options.

    Made by :func:`plan`. Picklable (it names the file by path), so the
    block-range functions can run on other processes or machines that see
    the same path.

    Attributes:
        path: the recording (None for an array).
        rate: samples per second.
        frames: frames of the first channel.
        start: first sample of block 0.
        blocks: number of blocks; block b starts at ``start + b*interval``.
        ssft_size: block length N.
        interval: hop between blocks in samples.
        noise: noise parameter of the phase restoration (used in single
            precision).
        freq: frequency range in Hz after clamping to the Nyquist frequency.
        db: level range in dB after clamping (black to white in pictures).
        bin_low, bin_high: the bins drawn, ``bin_low <= k < bin_high``.
    """

    path: Optional[str]
    rate: int
    frames: int
    start: int
    blocks: int
    ssft_size: int
    interval: int
    noise: float
    freq: Tuple[int, int]
    db: Tuple[float, float]
    bin_low: int
    bin_high: int

    @property
    def bins(self) -> int:
        """Number of bins drawn (columns of the arrays)."""
        return self.bin_high - self.bin_low

    @property
    def frequency_hz(self) -> np.ndarray:
        """Frequency in Hz of each bin drawn, low to high (float64)."""
        return _frequencies(self.rate, self.ssft_size, self.bin_low, self.bin_high)

    @property
    def hop_s(self) -> float:
        """Hop between blocks in seconds."""
        return self.interval / self.rate

    def time_s(self, first: int = 0, count: Optional[int] = None) -> np.ndarray:
        """Start time in seconds, in the file, of blocks first .. first+count-1."""
        if count is None:
            count = self.blocks - first
        return (self.start + (first + np.arange(count, dtype=np.int64)) * self.interval) / self.rate

    def time_centre_s(self, first: int = 0, count: Optional[int] = None) -> np.ndarray:
        """Centre time in seconds, in the file, of blocks first .. first+count-1."""
        if count is None:
            count = self.blocks - first
        return ((self.start + self.ssft_size // 2 +
                 (first + np.arange(count, dtype=np.int64)) * self.interval) / self.rate)

    def ranges(self, chunk_blocks: int):
        """The run's blocks as ranges (first, count) of at most chunk_blocks."""
        chunk_blocks = _count(chunk_blocks, "chunk_blocks")
        return [(f, min(chunk_blocks, self.blocks - f))
                for f in range(0, self.blocks, chunk_blocks)]

    def _tuple(self):
        return (self.start, self.blocks, self.ssft_size, self.interval, self.noise)


@dataclass(frozen=True, repr=False)
class BlockRows:
    """The dB rows of blocks [first, first + count) of a run.

    Attributes:
        first: the first block.
        ssft, plain, hamming: float32 arrays of shape (count, bins): the
            rows of the ``quorvel-export spectrogram --npy`` arrays from row
            ``first`` on.
    """

    first: int
    ssft: np.ndarray
    plain: np.ndarray
    hamming: np.ndarray

    def __repr__(self) -> str:
        return f"BlockRows(first={self.first}, shape={self.ssft.shape})"


@dataclass(frozen=True, repr=False)
class Spectrogram:
    """SSFT, plain, Hamming (and reassigned) spectrograms, with their axes.

    Attributes:
        ssft, plain, hamming: float32 arrays of shape (blocks, bins), the
            same values (and bytes) as the NPY arrays of
            ``quorvel-export spectrogram --npy``; row b is block b (None for
            an estimate not in ``estimates``).
        frequency_hz: (bins,) frequency of each column in Hz.
        time_s: (blocks,) start time of each block in the file, in seconds.
        rate: samples per second.
        plan: the run (options after clamping, first sample, blocks).
        reassigned: the reassigned spectrogram (with "reassigned" in
            ``estimates``), else None.
        levels: the levels mode of the values ("window", "power", "dbfs").
        estimates: the estimates computed.
        levels_meaning: what the values of each estimate mean in that mode
            (the axes file's "levels").
        samples: the samples analysed ("16bit" or "full", ``samples=``;
            the axes file's ``options.samples``).
    """

    ssft: Optional[np.ndarray]
    plain: Optional[np.ndarray]
    hamming: Optional[np.ndarray]
    frequency_hz: np.ndarray
    time_s: np.ndarray
    rate: int
    plan: Plan = field(repr=False)
    reassigned: Optional[np.ndarray] = None
    levels: str = "window"
    estimates: Tuple[str, ...] = ("ssft", "plain", "hamming")
    levels_meaning: dict = field(default_factory=dict, repr=False, compare=False)
    samples: str = "16bit"

    @property
    def time_centre_s(self) -> np.ndarray:
        """(blocks,) centre of each block in the file, in seconds: its start
        plus half the block length."""
        return self.plan.time_centre_s()

    def to_xarray(self):
        """The spectrogram as an ``xarray.Dataset``: one variable per
        estimate computed (dims ``time``, ``frequency``), coordinates
        ``time`` (block centres, s), ``time_start`` (block starts, s, along
        ``time``) and ``frequency`` (Hz); the options, the levels mode and
        what the values mean as attributes. Needs xarray (imported here)."""
        try:
            import xarray as xr
        except ImportError as e:
            raise ImportError("Spectrogram.to_xarray needs xarray (Debian python3-xarray)") from e

        p = self.plan
        data = {}
        for name in self.estimates:
            values = getattr(self, name)
            data[name] = (("time", "frequency"), values,
                          {"long_name": f"{name} levels",
                           "units": _LEVEL_UNITS[self.levels],
                           "description": self.levels_meaning.get(name, "")})
        return xr.Dataset(
            data,
            coords={"time": ("time", self.time_centre_s, {"units": "s",
                                                          "long_name": "block centre"}),
                    "time_start": ("time", self.time_s, {"units": "s",
                                                         "long_name": "block start"}),
                    "frequency": ("frequency", self.frequency_hz, {"units": "Hz"})},
            attrs={"levels": self.levels, "estimates": list(self.estimates),
                   "samples": self.samples,
                   "levels_unit": _LEVEL_UNITS[self.levels],
                   "sample_rate_hz": p.rate, "ssft_size": p.ssft_size,
                   "interval": p.interval, "noise": p.noise,
                   "freq_range_hz": list(p.freq), "db_range": list(p.db),
                   "first_block_start_sample": p.start, "blocks": p.blocks,
                   "input": p.path or ""})

    def __repr__(self) -> str:
        shown = next(getattr(self, n) for n in self.estimates)
        return (f"Spectrogram(blocks={shown.shape[0]}, bins={shown.shape[1]}, "
                f"rate={self.rate}, interval={self.plan.interval}, "
                f"ssft_size={self.plan.ssft_size}, levels={self.levels!r})")


# ---- argument checks -------------------------------------------------------


def _is_int(v) -> bool:
    return isinstance(v, numbers.Integral) and not isinstance(v, bool)


def _is_real(v) -> bool:
    return isinstance(v, numbers.Real) and not isinstance(v, bool)


_INT32 = (-2**31, 2**31 - 1)
_INT64 = (-2**63, 2**63 - 1)


def _int(v, name: str, bounds=_INT64) -> int:
    if not _is_int(v):
        raise TypeError(f"{name} must be a whole number, not {type(v).__name__}")
    v = int(v)
    if not bounds[0] <= v <= bounds[1]:
        raise ValueError(f"{name} must lie within {bounds[0]} .. {bounds[1]}, not {v}")
    return v


def _int32(v, name: str) -> int:
    return _int(v, name, _INT32)


def _count(v, name: str) -> int:
    v = _int(v, name)
    if v < 1:
        raise ValueError(f"{name} must be 1 or more, not {v}")
    return v


def _real(v, name: str) -> float:
    if not _is_real(v):
        raise TypeError(f"{name} must be a number, not {type(v).__name__}")
    return float(v)


def _pair(v, name: str, convert):
    try:
        low, high = v
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a pair (low, high), not {v!r}") from None
    return convert(low, f"{name}[0]"), convert(high, f"{name}[1]")


def _threads(threads) -> int:
    if threads is None:
        return min(_core.hardware_threads(), _MAX_THREADS)
    threads = _int(threads, "threads")
    if not 1 <= threads <= _MAX_THREADS:
        raise ValueError(f"threads must be a count from 1 to {_MAX_THREADS}, not {threads}")
    return threads


#: The levels modes (``levels=``) and the estimates (``estimates=``).
LEVELS = ("window", "power", "dbfs")
ESTIMATES = ("ssft", "plain", "hamming", "reassigned")
_DEFAULT_ESTIMATES = ("ssft", "plain", "hamming")
_LEVEL_UNITS = {name: _core.levels_unit(name) for name in LEVELS}


def _levels(levels) -> str:
    if not isinstance(levels, str):
        raise TypeError(f"levels must be a str, not {type(levels).__name__}")
    if levels not in LEVELS:
        raise ValueError(f"levels must be one of 'window', 'power', 'dbfs', not {levels!r}")
    return levels


def _estimates(estimates) -> Tuple[str, ...]:
    if estimates is None:
        return _DEFAULT_ESTIMATES
    if isinstance(estimates, str):
        estimates = estimates.split(",")
    chosen = []
    for e in estimates:
        if not isinstance(e, str):
            raise TypeError(f"estimates must be names (str), not {type(e).__name__}")
        if e not in ESTIMATES:
            raise ValueError(f"estimates are of 'ssft', 'plain', 'hamming', 'reassigned', "
                             f"not {e!r}")
        if e in chosen:
            raise ValueError(f"estimates: {e!r} given twice")
        chosen.append(e)
    if not chosen:
        raise ValueError("estimates must name at least one estimate")
    # The order of the axes file and the command line's outputs.
    return tuple(e for e in ESTIMATES if e in chosen)


def _levels_meaning(levels, estimates, over_run=True) -> dict:
    """What the values of each estimate mean in the mode: the axes file's text."""
    return dict(_core.levels_meaning(levels, list(estimates), over_run))


def _options(ssft_size, interval, noise, freq, db):
    ssft_size = _int32(ssft_size, "ssft_size")
    interval = _int32(interval, "interval")
    noise = _real(noise, "noise")
    freq_low, freq_high = _pair(freq, "freq", _int32)
    db_low, db_high = _pair(db, "db", _real)
    return (ssft_size, interval, noise, freq_low, freq_high, db_low, db_high)


#: The kinds of samples analysed (``samples=``).
SAMPLES = ("16bit", "full")


def _full_samples(samples) -> bool:
    if not isinstance(samples, str):
        raise TypeError(f"samples must be a str, not {type(samples).__name__}")
    if samples not in SAMPLES:
        raise ValueError(f"samples must be '16bit' or 'full', not {samples!r}")
    return samples == "full"


def _samples(samples, full=False) -> np.ndarray:
    """A 1-D C-contiguous int16 array of samples: int16 as it is, float
    scaled by 32768, rounded half away from zero and clipped (NaN gives 0).
    With full, a float array is given as normalised float64 values, which
    the core reads unrounded on the same scale."""
    if not isinstance(samples, np.ndarray):
        raise TypeError(f"samples must be a numpy array or a path, not {type(samples).__name__}")
    if samples.ndim != 1:
        raise ValueError(f"samples must be one-dimensional (one channel), not of shape "
                         f"{samples.shape}; take one channel, e.g. samples[:, 0]")
    kind, size = samples.dtype.kind, samples.dtype.itemsize
    if kind == "i" and size == 2:
        return np.ascontiguousarray(samples, dtype=np.int16)
    if kind == "f":
        values = np.ascontiguousarray(samples, dtype=np.float64)
        return values if full else _core.from_float(values)
    raise TypeError(f"samples must be int16 or floating point, not {samples.dtype}")


def _source(source, rate, full=False):
    """(source for the core, rate, frames, path)."""
    if isinstance(source, (str, os.PathLike)):
        if rate is not None:
            raise TypeError("rate= is for arrays; a file states its own rate")
        path = os.fspath(source)
        if not isinstance(path, str):
            path = os.fsdecode(path)
        facts = _core.describe(path)
        return path, facts["analysed_rate"], facts["analysed_frames"], path
    if rate is None:
        raise TypeError("an array needs its sample rate: rate=")
    rate = _int32(rate, "rate")
    if rate < 1:
        raise ValueError(f"rate must be 1 Hz or more, not {rate}")
    samples = _samples(source, full)
    return samples, rate, len(samples), None


def _frequencies(rate, ssft_size, low, high) -> np.ndarray:
    half = ssft_size // 2
    return np.array([_core.bin_frequency(rate, half, k) for k in range(low, high)],
                    dtype=np.float64)


def _seconds(v, rate, name) -> int:
    return _core.seconds_to_sample(_real(v, name), rate, name)


def _run_range(rate, start, stop, repeat):
    """(first sample, stop sample or -1, repeat or 0) of a run's options."""
    start_sample = _seconds(start, rate, "start")
    if repeat is not None and stop is not None:
        raise ValueError("give stop or repeat, not both")
    stop_sample = -1 if stop is None else _seconds(stop, rate, "stop")
    repeat = 0 if repeat is None else _count(repeat, "repeat")
    return start_sample, stop_sample, repeat


def _plan(core_source, rate, frames, path, interval, start, stop, repeat, ssft_size, noise,
          freq, db) -> Plan:
    options = _options(ssft_size, interval, noise, freq, db)
    clamped, low, high = _core.check_options(rate, options)
    start_sample, stop_sample, repeat = _run_range(rate, start, stop, repeat)
    first, blocks = _core.plan(frames, clamped, start_sample, stop_sample, repeat)
    return Plan(path=path, rate=rate, frames=frames, start=first, blocks=blocks,
                ssft_size=clamped[0], interval=clamped[1], noise=clamped[2],
                freq=(clamped[3], clamped[4]), db=(clamped[5], clamped[6]),
                bin_low=low, bin_high=high)


# ---- the analyses ----------------------------------------------------------


def info(path: Union[str, os.PathLike]) -> dict:
    """What a sound file holds, as ``quorvel-export info`` prints it.

    Returns a dict with ``format``, ``encoding``, ``bit_depth`` (0 for lossy
    codecs), ``rate``, ``channels``, ``frames``, ``seconds``,
    ``window_reads_it`` and ``window_reason``. Raises OSError when the file
    cannot be read.
    """
    d = _core.describe(os.fspath(path))
    d.pop("analysed_rate")
    d.pop("analysed_frames")
    return d


def read(path: Union[str, os.PathLike]) -> Recording:
    """Reads the first channel of a sound file as 16-bit samples.

    The samples are those the window holds after opening the file (and
    those every analysis of the file in this package uses). The whole
    channel is read into memory: for a spectrogram of a long file pass the
    path to :func:`spectrogram` instead.

    Raises OSError (FileNotFoundError, IsADirectoryError, ...) with the
    import's reason when the file cannot be read.
    """
    path = os.fspath(path)
    samples, rate, facts = _core.read(path)
    return Recording(samples=samples, rate=rate, info=facts, path=path)


def spectra(source, rate: Optional[int] = None, *, at: float = 0.0,
            at_sample: Optional[int] = None, ssft_size: int = 4096, noise: float = 1e-5,
            freq: Tuple[int, int] = (0, 5000),
            db: Tuple[float, float] = (-160.0, 0.0), levels: str = "window",
            estimates: Optional[Iterable[str]] = None, samples: str = "16bit") -> Spectra:
    """The SSFT, plain and Hamming dB spectra of one block.

    Equal to the columns of ``quorvel-export spectra`` for the same file and
    options: the window's single-block analysis of the block of
    ``ssft_size`` samples starting at the position.

    Args:
        source: a path (str or os.PathLike), or a 1-D array of samples:
            int16 as they are, float scaled by 32768, rounded and clipped
            (with samples="full": scaled by 32768, not rounded).
        rate: samples per second of an array (a file states its own).
        at: block start in seconds (rounded to the nearest sample).
        at_sample: block start as a sample number (instead of ``at``).
        ssft_size: block length N, one of 512, 1024, ..., 32768.
        noise: noise parameter of the phase restoration, 0 or more.
        freq: frequency range (low, high) in Hz: which bins are returned;
            a high bound above the Nyquist frequency is taken as it; a
            range above the Nyquist frequency or holding no bin is a
            ValueError.
        db: level range (low, high) in dB; the values are not clipped to it.
        levels: "window" (the window's values, the default), "power"
            (10*log10 of each estimate relative to its largest value of the
            block) or "dbfs" (relative to a full-scale sine at a bin centre);
            ``levels_meaning`` says what the values mean.
        estimates: the estimates to compute, of "ssft", "plain", "hamming"
            and "reassigned" (default the first three); the others are None.
        samples: "16bit" (the default: every source's samples rounded to
            16 bits, as the window has them) or "full" (24-bit and float
            files, and float arrays, analysed without that rounding, on the
            same scale: a value x of -1 .. 1 is x * 32768; a 16-bit file or
            an int16 array gives the same values in both).

    Returns:
        Spectra with ``frequency_hz``, ``ssft_db``, ``plain_db``,
        ``hamming_db`` and ``reassigned_db`` (float64, one value per bin of
        the range).

    Raises:
        ValueError: a parameter out of range, or a block that does not lie
            inside the samples.
        TypeError: an argument of the wrong type (e.g. int32 samples).
        OSError: a file that cannot be read.
    """
    levels = _levels(levels)
    estimates = _estimates(estimates)
    full = _full_samples(samples)
    core_source, rate, frames, _ = _source(source, rate, full)
    options = _options(ssft_size, 64, noise, freq, db)
    clamped, low, high = _core.check_options(rate, options)
    if at_sample is not None:
        position = _int(at_sample, "at_sample")
        if position < 0:
            raise ValueError(f"at_sample must be a sample number (0 or more), not {position}")
    else:
        position = _seconds(at, rate, "at")
    rows = _core.spectra(core_source, position, clamped, levels, "reassigned" in estimates, full)
    kept = {name: (rows[i][low:high].copy() if name in estimates else None)
            for i, name in enumerate(ESTIMATES)}
    return Spectra(frequency_hz=_frequencies(rate, clamped[0], low, high),
                   ssft_db=kept["ssft"], plain_db=kept["plain"], hamming_db=kept["hamming"],
                   position=position, rate=rate, ssft_size=clamped[0],
                   freq=(clamped[3], clamped[4]), reassigned_db=kept["reassigned"],
                   levels=levels, estimates=estimates,
                   levels_meaning=_levels_meaning(levels, estimates, False), samples=samples)


def spectrogram(source, rate: Optional[int] = None, *, interval: int = 64, start: float = 0.0,
                stop: Optional[float] = None, repeat: Optional[int] = None,
                ssft_size: int = 4096, noise: float = 1e-5, freq: Tuple[int, int] = (0, 5000),
                db: Tuple[float, float] = (-160.0, 0.0),
                threads: Optional[int] = None, levels: str = "window",
                estimates: Optional[Iterable[str]] = None,
                samples: str = "16bit") -> Spectrogram:
    """SSFT, plain and Hamming spectrograms in dB, as ``quorvel-export
    spectrogram --npy`` computes them (the same bytes, for any thread count).

    Analyses every block of ``ssft_size`` samples from ``start`` with hop
    ``interval`` that ends by ``stop`` (the end of the recording by
    default), or exactly ``repeat`` blocks, and converts to dB as the
    window's run does: normalised over all analysed blocks.

    A path is read from disk piece by piece. Each block is analysed once:
    the raw values of the bins (twice the size of the returned arrays) wait
    between the analysis and the conversion, in memory while they take at
    most an eighth of the physical memory, half of the free memory and
    2 GiB, beyond that in an unnamed temporary file in ``$TMPDIR`` (else
    /tmp), so that memory is then the returned arrays plus a few MB,
    whatever the recording's length. Where that file cannot be made, each
    block is analysed twice (the levels first, then the rows): the same
    values.

    Args:
        source: a path (str or os.PathLike), or a 1-D array of samples:
            int16 as they are, float scaled by 32768, rounded and clipped
            (with samples="full": scaled by 32768, not rounded).
        rate: samples per second of an array (a file states its own).
        interval: hop between blocks in samples, 1 or more.
        start: start of block 0 in seconds (rounded to the nearest sample).
        stop: end in seconds; the last block ends by it.
        repeat: exactly this many blocks from start (instead of stop).
        ssft_size: block length N, one of 512, 1024, ..., 32768.
        noise: noise parameter of the phase restoration, 0 or more.
        freq: frequency range (low, high) in Hz: which bins are kept; a
            high bound above the Nyquist frequency is taken as it; a range
            above the Nyquist frequency or holding no bin is a ValueError.
        db: level range (low, high) in dB, kept in ``plan.db``; the values
            are not clipped to it.
        threads: analysing threads, 1 to 256 (default: all cores). The GIL
            is released meanwhile.
        levels: "window" (the window's values, the default), "power"
            (10*log10 of each estimate relative to its largest value of the
            run, no row shift) or "dbfs" (relative to a full-scale sine at a
            bin centre; each block is converted as it is analysed, in one
            pass without a temporary file); ``levels_meaning`` says what the
            values mean.
        estimates: the estimates to compute, of "ssft", "plain", "hamming"
            and "reassigned" (default the first three); the others are None.
            A reassigned row takes energy from the neighbouring blocks of
            the run (up to half a block away).
        samples: "16bit" (the default: every source's samples rounded to
            16 bits, as the window has them) or "full" (24-bit and float
            files, and float arrays, analysed without that rounding, on the
            same scale: a value x of -1 .. 1 is x * 32768; a 16-bit file or
            an int16 array gives the same values in both).

    Returns:
        Spectrogram with ``ssft``, ``plain``, ``hamming``, ``reassigned``
        (float32, (blocks, bins)), ``frequency_hz`` (bins,), ``time_s`` and
        ``time_centre_s`` (blocks,); ``to_xarray()`` gives an xarray.Dataset.

    Raises:
        ValueError: a parameter out of range or a range without room for
            one block, with the fact ``quorvel-export`` prints.
        TypeError: an argument of the wrong type.
        OSError: a file that cannot be read.
        KeyboardInterrupt: Ctrl+C; the run stops within a second.
    """
    levels = _levels(levels)
    estimates = _estimates(estimates)
    full = _full_samples(samples)
    core_source, rate, frames, path = _source(source, rate, full)
    p = _plan(core_source, rate, frames, path, interval, start, stop, repeat, ssft_size, noise,
              freq, db)
    moved = "reassigned" in estimates
    rows = _core.rows(core_source, p._tuple(), 0, p.blocks, None, p.bin_low, p.bin_high,
                      _threads(threads), levels, moved, full)
    kept = {name: (rows[i] if name in estimates else None)
            for i, name in enumerate(ESTIMATES) if i < len(rows)}
    return Spectrogram(ssft=kept["ssft"], plain=kept["plain"], hamming=kept["hamming"],
                       frequency_hz=p.frequency_hz, time_s=p.time_s(), rate=rate, plan=p,
                       reassigned=kept.get("reassigned"), levels=levels, estimates=estimates,
                       levels_meaning=_levels_meaning(levels, estimates, True),
                       samples=samples)


# ---- the run in block ranges (for quorvel.cluster and the like) ------------


def plan(path: Union[str, os.PathLike], *, interval: int = 64, start: float = 0.0,
         stop: Optional[float] = None, repeat: Optional[int] = None, ssft_size: int = 4096,
         noise: float = 1e-5, freq: Tuple[int, int] = (0, 5000),
         db: Tuple[float, float] = (-160.0, 0.0)) -> Plan:
    """The plan of :func:`spectrogram` for a file, without analysing.

    Takes the same options as :func:`spectrogram` and raises the same
    exceptions for them. The plan (picklable) holds the file's facts, the
    clamped options, the blocks and the bins.
    """
    path = os.fspath(path)
    core_source, rate, frames, path = _source(path, None)
    return _plan(core_source, rate, frames, path, interval, start, stop, repeat, ssft_size,
                 noise, freq, db)


def _check_analysis(interval=64, start=0.0, stop=None, repeat=None, ssft_size=4096,
                    noise=1e-5, freq=(0, 5000), db=(-160.0, 0.0)) -> None:
    """Raises what :func:`plan` raises for options that are wrong for every
    file (block size, hop, noise parameter, a time or count out of range,
    stop with repeat), without a file: quorvel.cluster refuses them before
    any work. What depends on the file (its rate, its length) is not
    checked."""
    # Rate 0: only the checks that hold for every rate (the frequency range
    # against the Nyquist frequency waits for the file).
    _core.check_options(0, _options(ssft_size, interval, noise, freq, db))
    _run_range(48000, start, stop, repeat)  # any rate: these checks do not depend on it


def _range(p: Plan, first, count):
    first = _int(first, "first")
    count = _int(count, "count")
    if first < 0 or count < 0 or first + count > p.blocks:
        raise ValueError(f"blocks {first} to {first + count} are not blocks of the "
                         f"{p.blocks} of the run")
    if p.path is None:
        raise ValueError("the plan names no file")
    return first, count


def block_levels(p: Plan, first: int, count: int, threads: int = 1,
                 keep: Optional[Union[str, os.PathLike]] = None) -> Levels:
    """Phase 1 of a run: the levels of blocks [first, first + count).

    Reads only the samples those blocks need. Merge the levels of all
    ranges (:func:`merge_levels`) to get the whole run's.

    With ``keep`` (a path), the raw values of the plan's bins are kept in a
    file there for :func:`block_rows` ``(..., kept=keep)``, which then
    converts them without analysing again. The file is written beside its
    name and renamed when complete, so a file at ``keep`` is always whole;
    an OSError says it could not be written (nothing is left then).
    """
    first, count = _range(p, first, count)
    if keep is not None:
        return Levels(*_core.block_levels_kept(p.path, p._tuple(), first, count, p.bin_low,
                                               p.bin_high, _threads(threads), os.fspath(keep)))
    return Levels(*_core.levels(p.path, p._tuple(), first, count, _threads(threads)))


def merge_levels(parts: Iterable[Levels]) -> Levels:
    """The levels of all the given ranges together (any order)."""
    return Levels(*_core.merge_levels([x._tuple() for x in parts]))


def block_rows(p: Plan, first: int, count: int, levels: Levels, threads: int = 1,
               kept: Optional[Union[str, os.PathLike]] = None,
               mode: str = "window") -> BlockRows:
    """Phase 2 of a run: the dB rows of blocks [first, first + count),
    converted with the levels of the whole run.

    ``mode`` is the levels mode (``levels=`` of :func:`spectrogram`:
    "window", "power" or "dbfs"); the power mode takes its references from
    the merged levels, the dbfs mode needs none.

    The rows equal rows first .. first+count-1 of :func:`spectrogram` (and of
    the NPY arrays of ``quorvel-export``) byte for byte.

    With ``kept`` (the path given as ``keep`` to :func:`block_levels` for
    the same plan and blocks), the rows come from that file, the same bytes,
    without reading the recording. An OSError naming the path
    (FileNotFoundError when it is missing) says the file is not there or
    holds something else: call again without ``kept``.
    """
    first, count = _range(p, first, count)
    mode = _levels(mode)
    if not isinstance(levels, Levels):
        raise TypeError(f"levels must be Levels, not {type(levels).__name__}")
    if kept is not None:
        ssft, plain, hamming = _core.kept_rows(os.fspath(kept), p._tuple(), first, count,
                                               levels._tuple(), p.bin_low, p.bin_high,
                                               _threads(threads), mode)
        return BlockRows(first=first, ssft=ssft, plain=plain, hamming=hamming)
    ssft, plain, hamming = _core.rows(p.path, p._tuple(), first, count, levels._tuple(),
                                      p.bin_low, p.bin_high, _threads(threads), mode)
    return BlockRows(first=first, ssft=ssft, plain=plain, hamming=hamming)


from . import writers  # noqa: E402  (the writers use the types above)
