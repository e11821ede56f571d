"""Type stubs of the quorvel package."""

import os
from typing import Any, Iterable, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import writers as writers

__version__: str
SSFT_SIZES: Tuple[int, ...]

_Path = Union[str, os.PathLike]
_Source = Union[str, os.PathLike, npt.NDArray[np.int16], npt.NDArray[np.floating]]

class Recording:
    samples: npt.NDArray[np.int16]
    rate: int
    info: dict
    path: str
    @property
    def seconds(self) -> float: ...

class Spectra:
    frequency_hz: npt.NDArray[np.float64]
    ssft_db: Optional[npt.NDArray[np.float64]]
    plain_db: Optional[npt.NDArray[np.float64]]
    hamming_db: Optional[npt.NDArray[np.float64]]
    position: int
    rate: int
    ssft_size: int
    freq: Tuple[int, int]
    reassigned_db: Optional[npt.NDArray[np.float64]]
    levels: str
    estimates: Tuple[str, ...]
    levels_meaning: dict
    samples: str

class Levels:
    power_largest: float
    power_least: float
    ssft_largest: float
    ssft_least: float
    raw_largest: float
    raw_least: float
    def __init__(self, power_largest: float = ..., power_least: float = ...,
                 ssft_largest: float = ..., ssft_least: float = ...,
                 raw_largest: float = ..., raw_least: float = ...) -> None: ...
    def merge(self, other: Levels) -> Levels: ...

class Plan:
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
    def bins(self) -> int: ...
    @property
    def frequency_hz(self) -> npt.NDArray[np.float64]: ...
    @property
    def hop_s(self) -> float: ...
    def time_s(self, first: int = ..., count: Optional[int] = ...) -> npt.NDArray[np.float64]: ...
    def ranges(self, chunk_blocks: int) -> List[Tuple[int, int]]: ...
    def time_centre_s(self, first: int = ..., count: Optional[int] = ...) -> npt.NDArray[np.float64]: ...

class BlockRows:
    first: int
    ssft: npt.NDArray[np.float32]
    plain: npt.NDArray[np.float32]
    hamming: npt.NDArray[np.float32]

class Spectrogram:
    ssft: Optional[npt.NDArray[np.float32]]
    plain: Optional[npt.NDArray[np.float32]]
    hamming: Optional[npt.NDArray[np.float32]]
    frequency_hz: npt.NDArray[np.float64]
    time_s: npt.NDArray[np.float64]
    rate: int
    plan: Plan
    reassigned: Optional[npt.NDArray[np.float32]]
    levels: str
    estimates: Tuple[str, ...]
    levels_meaning: dict
    samples: str
    @property
    def time_centre_s(self) -> npt.NDArray[np.float64]: ...
    def to_xarray(self) -> Any: ...

def info(path: _Path) -> dict: ...
def read(path: _Path) -> Recording: ...
def spectra(source: _Source, rate: Optional[int] = ..., *, at: float = ...,
            at_sample: Optional[int] = ..., ssft_size: int = ..., noise: float = ...,
            freq: Tuple[int, int] = ..., db: Tuple[float, float] = ..., levels: str = ...,
            estimates: Optional[Iterable[str]] = ..., samples: str = ...) -> Spectra: ...
def spectrogram(source: _Source, rate: Optional[int] = ..., *, interval: int = ...,
                start: float = ..., stop: Optional[float] = ..., repeat: Optional[int] = ...,
                ssft_size: int = ..., noise: float = ..., freq: Tuple[int, int] = ...,
                db: Tuple[float, float] = ..., threads: Optional[int] = ..., levels: str = ...,
                estimates: Optional[Iterable[str]] = ...,
                samples: str = ...) -> Spectrogram: ...
def plan(path: _Path, *, interval: int = ..., start: float = ..., stop: Optional[float] = ...,
         repeat: Optional[int] = ..., ssft_size: int = ..., noise: float = ...,
         freq: Tuple[int, int] = ..., db: Tuple[float, float] = ...) -> Plan: ...
def block_levels(p: Plan, first: int, count: int, threads: int = ...,
                 keep: Optional[Union[str, os.PathLike]] = ...) -> Levels: ...
def merge_levels(parts: Iterable[Levels]) -> Levels: ...
def block_rows(p: Plan, first: int, count: int, levels: Levels, threads: int = ...,
               kept: Optional[Union[str, os.PathLike]] = ..., mode: str = ...) -> BlockRows: ...
