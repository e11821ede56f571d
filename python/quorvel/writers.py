"""The files quorvel-export writes, written from Python by the same code.

For collecting a spectrogram that was computed in pieces (quorvel.cluster):
each worker writes its rows straight into their place of shared NPY arrays,
and the axes file says what the arrays mean. The bytes are those of
``quorvel-export spectrogram --npy`` for the same run::

    p = quorvel.plan(path, interval=64)
    for kind in ("ssft", "plain", "hamming"):
        quorvel.writers.create_npy(f"out-{kind}.npy", p.blocks, p.bins)
    rows = quorvel.block_rows(p, first, count, levels)
    quorvel.writers.write_npy_rows("out-ssft.npy", p.blocks, p.bins, first, rows.ssft)
    quorvel.writers.write_axes("out.json", p, arrays=("out-ssft.npy", ...))

Every function raises OSError (with the path and the reason) when a file
cannot be written; create_npy and write_axes leave nothing behind then
(they write a temporary beside the name and rename it when complete).
"""

from __future__ import annotations

import os
from typing import Optional, Sequence

import numpy as np

from . import Plan, __version__, _core

__all__ = ["npy_header", "npy_row_offset", "create_npy", "write_npy_rows", "axes_json",
           "write_axes"]


def npy_header(rows: int, cols: int) -> bytes:
    """The NPY 1.0 header of a float32 (rows, cols) array, padded to a
    multiple of 64 bytes, as the command line writes it."""
    return _core.npy_header(rows, cols)


def npy_row_offset(rows: int, cols: int, row: int) -> int:
    """Byte offset of row ``row`` in the NPY file of a (rows, cols) array."""
    return _core.npy_row_offset(rows, cols, row)


def create_npy(path, rows: int, cols: int) -> None:
    """Creates a float32 (rows, cols) NPY array of zeros, whole or not at all."""
    _core.create_npy(os.fspath(path), rows, cols)


def write_npy_rows(path, rows: int, cols: int, first_row: int, values: np.ndarray) -> None:
    """Writes ``values`` (count, cols) as float32 rows ``first_row`` onwards
    into an existing NPY array of shape (rows, cols), in place.

    Refuses (OSError) a file whose header or size is not that of the shape.
    Writing the same rows again gives the same bytes.
    """
    values = np.ascontiguousarray(values, dtype=np.float64)
    _core.write_npy_rows(os.fspath(path), rows, cols, first_row, values)


def _axes(p: Plan, input: Optional[str], version: Optional[str], arrays: Sequence[str],
          pictures: Sequence[str], picture_size=(0, 0), blocks_per_column: int = 0,
          levels: str = "window", estimates: Optional[Sequence[str]] = None) -> dict:
    from . import _estimates, _levels

    d = dict(version=version or __version__, input=input if input is not None else (p.path or ""),
             sample_rate=p.rate, frames=p.frames, ssft_size=p.ssft_size,
             interval=p.interval, noise=p.noise, freq_low=p.freq[0], freq_high=p.freq[1],
             db_low=p.db[0], db_high=p.db[1], start_sample=p.start, blocks=p.blocks,
             arrays=list(arrays), pictures=list(pictures),
             picture_width=picture_size[0], picture_height=picture_size[1],
             blocks_per_column=blocks_per_column, levels=_levels(levels),
             estimates=list(_estimates(estimates)))
    return d


def axes_json(p: Plan, *, input: Optional[str] = None, version: Optional[str] = None,
              arrays: Sequence[str] = ("", "", ""), pictures: Sequence[str] = ("", "", ""),
              picture_size=(0, 0), blocks_per_column: int = 0, levels: str = "window",
              estimates: Optional[Sequence[str]] = None) -> str:
    """The JSON axes text of a run (the command line's PREFIX.json): rate,
    frames, options, first block start and hop in seconds, block count,
    frequency of every bin and what the levels mean.

    ``arrays`` and ``pictures`` name the files of the kinds ssft, plain and
    hamming, and reassigned when four are given ("" for one not written);
    ``levels`` and ``estimates`` are those of the run (recorded, with what
    the values mean); ``input`` defaults to the plan's path, ``version`` to
    the package's.
    """
    return _core.axes_json(_axes(p, input, version, arrays, pictures, picture_size,
                                 blocks_per_column, levels, estimates))


def write_axes(path, p: Plan, *, input: Optional[str] = None, version: Optional[str] = None,
               arrays: Sequence[str] = ("", "", ""), pictures: Sequence[str] = ("", "", ""),
               picture_size=(0, 0), blocks_per_column: int = 0, levels: str = "window",
               estimates: Optional[Sequence[str]] = None) -> None:
    """Writes :func:`axes_json` of the run to ``path``, whole or not at all."""
    _core.write_axes(os.fspath(path), _axes(p, input, version, arrays, pictures, picture_size,
                                            blocks_per_column, levels, estimates))
