"""The run in block ranges with each range analysed once: the levels task
keeps its raw rows in a named file, the rows task converts them."""

import os

import pytest

import quorvel

KINDS = ("ssft", "plain", "hamming")


def test_kept_rows_give_the_bytes_of_the_rows_from_the_samples(sounds, tmp_path):
    plan = quorvel.plan(sounds["flac"], interval=97, start=0.1, ssft_size=2048,
                        freq=(50, 7000))
    whole = quorvel.spectrogram(sounds["flac"], interval=97, start=0.1, ssft_size=2048,
                                freq=(50, 7000))
    ranges = plan.ranges(max(1, plan.blocks // 2 + 3))
    assert len(ranges) == 2
    paths = [tmp_path / f"chunk{i}.kept" for i in range(len(ranges))]
    parts = [quorvel.block_levels(plan, f, c, threads=2, keep=k)
             for (f, c), k in zip(ranges, paths)]
    assert parts == [quorvel.block_levels(plan, f, c) for f, c in ranges]
    levels = quorvel.merge_levels(parts)
    # Kept again, as a retried task does: the same bytes, nothing beside.
    first = paths[0].read_bytes()
    quorvel.block_levels(plan, *ranges[0], keep=str(paths[0]))
    assert paths[0].read_bytes() == first
    assert sorted(os.listdir(tmp_path)) == sorted(p.name for p in paths)
    for (f, c), k in zip(ranges, paths):
        rows = quorvel.block_rows(plan, f, c, levels, threads=3, kept=k)
        assert rows.first == f
        for kind in KINDS:
            assert getattr(rows, kind).tobytes() == getattr(whole, kind)[f:f + c].tobytes()

    # Refused, naming the file: a cut one, another range's, none at all.
    cut = tmp_path / "cut.kept"
    cut.write_bytes(first[:-4])
    (f0, c0), (f1, c1) = ranges
    for path, call, error in [
        (cut, (f0, c0), OSError),
        (paths[1], (f0, c0), OSError),
        (tmp_path / "none.kept", (f0, c0), FileNotFoundError),
    ]:
        with pytest.raises(error, match=str(path)):
            quorvel.block_rows(plan, *call, levels, kept=path)
    with pytest.raises(OSError, match="no-such-folder"):
        quorvel.block_levels(plan, f0, c0, keep=tmp_path / "no-such-folder" / "k")

