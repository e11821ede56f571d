"""Concurrency (Python threads, the GIL, Ctrl+C) and the run in block
ranges that quorvel.cluster spreads over processes."""

import _thread
import pickle
import threading

import numpy as np
import pytest

import quorvel

KINDS = ("ssft", "plain", "hamming")


def test_four_python_threads_equal_serial_calls(sounds):
    calls = [
        lambda: quorvel.spectrogram(sounds["flac"], interval=131, threads=2),
        lambda: quorvel.spectrogram(sounds["wavfloat"], interval=97, ssft_size=1024, threads=1),
        lambda: quorvel.spectrogram(sounds["wav16"], interval=211, start=0.3, threads=3),
        lambda: quorvel.spectra(sounds["flac"], at=1.1, ssft_size=8192),
    ]

    def key(result):
        if isinstance(result, quorvel.Spectra):
            return result.ssft_db.tobytes() + result.plain_db.tobytes()
        return b"".join(getattr(result, k).tobytes() for k in KINDS)

    serial = [key(c()) for c in calls]
    results = [None] * len(calls)

    def work(i):
        for _ in range(2):
            results[i] = key(calls[i]())

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(calls))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == serial


def test_the_gil_is_released_during_a_run():
    x = (np.sin(np.arange(60000) * 0.01) * 9000).astype(np.int16)
    ticks = [0]
    running = threading.Event()
    stop = threading.Event()

    def count():
        while not stop.is_set():
            if running.is_set():
                ticks[0] += 1

    counter = threading.Thread(target=count)
    counter.start()
    running.set()
    quorvel.spectrogram(x, 44100, interval=32, freq=(0, 200), threads=1)
    running.clear()
    stop.set()
    counter.join()
    # With the GIL held for the whole call the counter would not have run.
    assert ticks[0] > 1000


def test_ctrl_c_stops_a_long_run_and_the_package_still_works():
    # About a minute of analysis on one thread; interrupted after 0.3 s.
    x = (np.sin(np.arange(44100 * 60) * 0.02) * 9000).astype(np.int16)
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        quorvel.spectrogram(x, 44100, interval=16, freq=(0, 100), threads=1)
    timer.join()
    assert quorvel.spectrogram(x[:20000], 44100, interval=500).ssft.shape[0] == 32


@pytest.mark.parametrize("chunk", [1, 37, 160, 10**6])
def test_block_ranges_give_the_whole_runs_bytes(sounds, chunk):
    path = sounds["wavfloat"]
    options = dict(interval=97, start=0.1, stop=2.0, ssft_size=2048, freq=(50, 7000))
    whole = quorvel.spectrogram(path, threads=2, **options)
    plan = quorvel.plan(path, **options)
    # Through pickle, as a cluster sends them to other processes.
    plan = pickle.loads(pickle.dumps(plan))
    assert plan == whole.plan and plan.blocks == whole.ssft.shape[0]
    ranges = plan.ranges(chunk)
    assert sum(c for _, c in ranges) == plan.blocks
    parts = [pickle.loads(pickle.dumps(quorvel.block_levels(plan, f, c))) for f, c in ranges]
    levels = quorvel.merge_levels(reversed(parts))
    assert levels == parts[0].merge(quorvel.merge_levels(parts[1:]))
    for f, c in ranges:
        rows = quorvel.block_rows(plan, f, c, levels, threads=2)
        assert rows.first == f
        for kind in KINDS:
            assert getattr(rows, kind).tobytes() == getattr(whole, kind)[f:f + c].tobytes()
    assert np.array_equal(plan.time_s(), whole.time_s)
    assert np.array_equal(plan.frequency_hz, whole.frequency_hz)
    assert plan.time_s(5, 3).tolist() == whole.time_s[5:8].tolist()
