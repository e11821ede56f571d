"""quorvel.writers: a spectrogram assembled from block ranges in shared NPY
files (in any order, a range written twice) and its axes file are the bytes
quorvel-export writes."""

import json

import numpy as np
import pytest

import quorvel
import quorvel.writers as writers
from conftest import run_export

KINDS = ("ssft", "plain", "hamming")


def test_rows_written_in_place_give_the_command_lines_files(sounds, export, tmp_path):
    path = sounds["wavfloat"]
    options = dict(interval=97, start=0.2, stop=2.2, ssft_size=2048, freq=(50, 7000))
    run_export(export, "spectrogram", path, "-o", tmp_path / "cli", "--npy", "--no-png", "-q",
               "--interval", 97, "--from", 0.2, "--to", 2.2, "--ssft-size", 2048,
               "--freq", "50,7000")
    p = quorvel.plan(path, **options)
    for kind in KINDS:
        writers.create_npy(tmp_path / f"py-{kind}.npy", p.blocks, p.bins)
    ranges = p.ranges(150)
    levels = quorvel.merge_levels(quorvel.block_levels(p, f, c) for f, c in ranges)
    for f, c in reversed(ranges + ranges[:1]):  # out of order, the first range twice
        rows = quorvel.block_rows(p, f, c, levels)
        for kind in KINDS:
            writers.write_npy_rows(tmp_path / f"py-{kind}.npy", p.blocks, p.bins, f,
                                   getattr(rows, kind))
    for kind in KINDS:
        cli = (tmp_path / f"cli-{kind}.npy").read_bytes()
        assert (tmp_path / f"py-{kind}.npy").read_bytes() == cli, kind
        header = writers.npy_header(p.blocks, p.bins)
        assert cli.startswith(header)
        assert writers.npy_row_offset(p.blocks, p.bins, 7) == len(header) + 7 * p.bins * 4

    text = (tmp_path / "cli.json").read_text()
    names = json.loads(text)["arrays"]
    arrays = tuple(names[k] for k in KINDS)
    assert writers.axes_json(p, input=path, arrays=arrays) == text
    writers.write_axes(tmp_path / "py.json", p, input=path, arrays=arrays)
    assert (tmp_path / "py.json").read_text() == text
    axes = json.loads(text)
    assert axes["frequency_hz"] == p.frequency_hz.tolist()
    assert axes["blocks"] == p.blocks


def test_writers_refuse_what_does_not_fit(tmp_path):
    target = tmp_path / "a.npy"
    writers.create_npy(target, 10, 4)
    assert np.load(target).shape == (10, 4) and not np.load(target).any()
    with pytest.raises(OSError, match="not a float32 array of shape"):
        writers.write_npy_rows(target, 11, 4, 0, np.zeros((1, 4)))
    with pytest.raises(OSError, match="lie outside"):
        writers.write_npy_rows(target, 10, 4, 9, np.zeros((2, 4)))
    with pytest.raises(ValueError, match="shape"):
        writers.write_npy_rows(target, 10, 4, 0, np.zeros((2, 5)))
    with pytest.raises(OSError, match="No such file or directory"):
        writers.create_npy(tmp_path / "missing" / "b.npy", 2, 2)
    assert list(tmp_path.iterdir()) == [target]  # nothing half-written left
    writers.write_npy_rows(target, 10, 4, 3, np.arange(8.0).reshape(2, 4))
    assert np.load(target)[3:5].tolist() == np.arange(8.0).reshape(2, 4).tolist()
