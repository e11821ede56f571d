"""quorvel.cluster on a real LocalCluster of two worker processes.

The outputs are compared byte for byte with quorvel-export's for the same
files and options; the faults (a bad file, an interrupted client, a killed
worker, an unwritable folder) are made for real.
"""

import errno
import json
import os
import signal
import subprocess
import threading
import time

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
from distributed import Client, LocalCluster  # noqa: E402

import quorvel  # noqa: E402
import quorvel.cluster as qc  # noqa: E402
from conftest import run_export, write_sound  # noqa: E402

KINDS = ("ssft", "plain", "hamming")

# Small analyses so a file of a few seconds gives hundreds of blocks.
OPTIONS = dict(ssft_size=512, interval=32, freq=(0, 4000))


def sound(path, x, rate, fmt="wav16", channels=1):
    """x (-1 .. 1) written on every channel in one of conftest's formats."""
    frames = np.repeat(np.asarray(x, dtype=np.float32)[:, None], channels, axis=1)
    return write_sound(path, frames, rate, fmt)


def tone(rate, seconds, hz, seed=0):
    t = np.arange(int(rate * seconds)) / rate
    noise = np.random.default_rng(seed).normal(0, 0.01, t.size)
    return 0.5 * np.sin(2 * np.pi * hz * t) + 0.2 * np.sin(2 * np.pi * hz * 2.7 * t) + noise


def chirp(rate, seconds):
    t = np.arange(int(rate * seconds)) / rate
    return 0.6 * np.sin(2 * np.pi * (100 * t + 400 * t * t))


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """Short recordings of several layouts, and one long enough to be chunked."""
    d = tmp_path_factory.mktemp("corpus")
    return {
        "mono": sound(d / "mono.wav", tone(16000, 1.0, 440), 16000),
        "stereo": sound(d / "stereo.wav", tone(22050, 0.8, 700, 1), 22050, "wavfloat", 2),
        "deep": sound(d / "deep.wav", chirp(8000, 1.5), 8000, "wav24"),
        "long": sound(d / "long.flac", chirp(16000, 4.0), 16000, "flac"),  # 1985 blocks
    }


def export_arrays(export, path, prefix, ssft_size=4096, interval=64, noise=1e-5,
                  freq=(0, 5000), db=(-160.0, 0.0), start=0.0, stop=None, repeat=None):
    """quorvel-export spectrogram --npy of the file: the reference outputs."""
    args = ["spectrogram", path, "-o", prefix, "--npy", "--no-png", "--quiet",
            "--ssft-size", ssft_size, "--interval", interval, "--noise", repr(noise),
            f"--freq={freq[0]},{freq[1]}", f"--db={db[0]!r},{db[1]!r}", "--from", repr(start),
            "--threads", 1]
    if stop is not None:
        args += ["--to", repr(stop)]
    if repeat is not None:
        args += ["--repeat", repeat]
    run_export(export, *args)
    return {kind: open(f"{prefix}-{kind}.npy", "rb").read() for kind in KINDS}


@pytest.fixture(scope="module")
def reference(tmp_path_factory, export):
    """The command line's arrays for (file, options), computed once each."""
    d = tmp_path_factory.mktemp("reference")
    made = {}

    def get(path, **options):
        key = (path, tuple(sorted(options.items())))
        if key not in made:
            made[key] = export_arrays(export, path, str(d / f"r{len(made)}"), **options)
        return made[key]

    return get


def new_cluster():
    return LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                        dashboard_address=None)


@pytest.fixture(scope="module")
def client():
    with new_cluster() as lc, Client(lc) as c:
        yield c


def outputs(out_dir, path):
    return qc.output_paths(path, out_dir)


def assert_equal_to_reference(out_dir, path, expected):
    names = outputs(out_dir, path)
    for kind in KINDS:
        with open(names[kind], "rb") as f:
            assert f.read() == expected[kind], f"{names[kind]} differs from quorvel-export's"


def temporaries(out_dir):
    return [n for n in os.listdir(out_dir) if n.endswith(".part")] if os.path.isdir(out_dir) \
        else []


def by_path(report):
    return {row.path: row for row in report}


# ---- Equality with the command line ----

@pytest.mark.parametrize("chunk_blocks, options", [
    (20000, OPTIONS),  # every file in one task
    (300, OPTIONS),  # the long file in 7 chunks, the last one short
    (64, dict(ssft_size=1024, interval=16, freq=(300, 2500), noise=1e-3, db=(-90.0, -5.0))),
    (100, dict(ssft_size=512, interval=32, start=0.25, stop=0.9)),  # a stretch of each file
    (7, dict(ssft_size=512, interval=64, start=0.1, repeat=40)),
])
def test_outputs_equal_the_command_line(client, corpus, reference, tmp_path, chunk_blocks,
                                        options):
    paths = list(corpus.values())
    report = qc.spectrograms(paths, tmp_path, client=client, chunk_blocks=chunk_blocks,
                             **options)
    assert [row.path for row in report] == paths
    for path, row in zip(paths, report):
        assert row.status == "done", row
        assert row.reason == ""
        expected = reference(path, **options)
        assert_equal_to_reference(tmp_path, path, expected)
        ssft = np.load(outputs(tmp_path, path)["ssft"])
        assert row.blocks == ssft.shape[0]
        facts = quorvel.info(path)
        assert row.seconds == pytest.approx(facts["frames"] / facts["rate"])
    assert temporaries(tmp_path) == []


def test_json_axes(client, corpus, export, tmp_path):
    path = corpus["long"]
    options = dict(ssft_size=512, interval=32, freq=(100, 3000), start=0.5)
    (row,) = qc.spectrograms([path], tmp_path, client=client, chunk_blocks=200, **options)
    assert row.status == "done"
    names = outputs(tmp_path, path)
    with open(names["json"], encoding="utf-8") as f:
        doc = json.load(f)
    rate = 16000
    ssft = np.load(names["ssft"])
    assert doc["input"] == path
    assert doc["sample_rate_hz"] == rate
    assert doc["frames"] == 4 * rate
    assert doc["blocks"] == ssft.shape[0] == row.blocks
    assert doc["first_block_start_s"] == 0.5
    assert doc["hop_s"] == 32 / rate
    freq = np.array(doc["frequency_hz"])
    assert freq.shape == (ssft.shape[1],)
    # Bin k is at k * rate / N: every bin from 100 Hz up to 3000 Hz.
    k = np.round(freq * 512 / rate)
    assert np.array_equal(freq, k * rate / 512)
    assert np.all(np.diff(k) == 1)
    assert 100 - rate / 512 < freq[0] <= 100 + rate / 512 and freq[-1] <= 3000
    assert doc["options"]["ssft_size"] == 512 and doc["options"]["interval"] == 32
    assert set(doc["levels"]) >= set(KINDS)
    assert {doc["arrays"][kind] for kind in KINDS} == {
        os.path.basename(names[kind]) for kind in KINDS}

    # The same document as the command line writes beside its arrays, but
    # for the names of input and arrays.
    prefix = str(tmp_path / "cli")
    export_arrays(export, path, prefix, **options)
    with open(prefix + ".json", encoding="utf-8") as f:
        cli = json.load(f)
    for key in ("input", "arrays"):
        doc.pop(key)
        cli.pop(key)
    assert doc == cli


# ---- Faults ----

def test_bad_files_fail_alone(client, corpus, reference, tmp_path):
    d = tmp_path / "in"
    d.mkdir()
    garbage = d / "garbage.wav"
    garbage.write_bytes(b"RIFF\x00\x00\x00\x00WAVEfmt junk" * 10)
    short = sound(d / "short.wav", tone(16000, 0.01, 440), 16000)  # no room for one block
    missing = str(d / "missing.flac")
    # A FLAC cut in half: its header still announces 4 s, so it is planned
    # and split in chunks, and a chunk past the cut fails in the middle of
    # the run.
    flac = sound(d / "whole.flac", chirp(16000, 4.0), 16000, "flac")
    cut = d / "cut.flac"
    cut.write_bytes(open(flac, "rb").read()[:os.path.getsize(flac) // 2])
    good = [corpus["mono"], corpus["long"], flac]
    paths = [str(garbage), good[0], short, missing, str(cut), good[1], good[2]]
    out = tmp_path / "out"
    report = by_path(qc.spectrograms(paths, out, client=client, chunk_blocks=300, **OPTIONS))
    for path in good:
        assert report[path].status == "done"
        assert_equal_to_reference(out, path, reference(path, **OPTIONS))
    for path in (str(garbage), short, missing, str(cut)):
        row = report[path]
        assert row.status == "failed" and row.reason, row
        assert not any(os.path.exists(p) for p in outputs(out, path).values())
    assert report[missing].reason.startswith(missing)
    assert "room" in report[short].reason
    assert report[str(cut)].blocks == 1985 and report[str(cut)].seconds == 4.0
    assert str(cut) in report[str(cut)].reason
    assert temporaries(out) == []


def test_duplicate_stems_are_refused_before_any_work(client, corpus, tmp_path):
    other = tmp_path / "elsewhere"
    other.mkdir()
    twin = sound(other / "mono.flac", tone(8000, 1.0, 300), 8000, "flac")
    out = tmp_path / "out"
    with pytest.raises(ValueError) as e:
        qc.spectrograms([corpus["long"], corpus["mono"], twin], out, client=client, **OPTIONS)
    assert corpus["mono"] in str(e.value) and twin in str(e.value)
    assert corpus["long"] not in str(e.value)
    assert not out.exists()


@pytest.mark.parametrize("call, message", [
    (dict(ssft_size=1000), "ssft_size must be one of 512"),
    (dict(interval=0), "interval must be at least 1"),
    (dict(chunk_blocks=0), "chunk_blocks"),
    (dict(threads=0), "threads"),
])
def test_wrong_options_are_refused_before_any_work(client, corpus, tmp_path, call, message):
    out = tmp_path / "out"
    with pytest.raises(ValueError) as e:
        qc.spectrograms([corpus["mono"]], out, client=client, **call)
    assert message in str(e.value)
    assert not out.exists()


def test_unwritable_out_dir_is_refused_before_any_work(client, corpus, tmp_path):
    # A regular file in the way of the folder: refused for root as well.
    blocker = tmp_path / "blocker"
    blocker.write_bytes(b"not a folder")
    for out in (blocker, blocker / "sub"):
        with pytest.raises(qc.ClusterError) as e:
            qc.spectrograms([corpus["mono"], corpus["long"]], out, client=client,
                            chunk_blocks=300, **OPTIONS)
        # One error, naming each worker and the folder.
        assert "2 of 2 workers" in str(e.value) and str(blocker) in str(e.value)
    assert blocker.read_bytes() == b"not a folder"
    assert os.listdir(tmp_path) == ["blocker"]


@pytest.mark.skipif(os.geteuid() == 0, reason="root writes into a read-only folder")
def test_read_only_out_dir(client, corpus, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    out.chmod(0o555)
    try:
        with pytest.raises(qc.ClusterError, match="ermission"):
            qc.spectrograms([corpus["mono"], corpus["long"]], out, client=client,
                            chunk_blocks=300, **OPTIONS)
    finally:
        out.chmod(0o755)
    assert os.listdir(out) == []


def test_outputs_of_other_options_are_not_replaced(client, corpus, reference, tmp_path):
    path = corpus["mono"]
    (row,) = qc.spectrograms([path], tmp_path, client=client, **OPTIONS)
    assert row.status == "done"
    before = {k: open(p, "rb").read() for k, p in outputs(tmp_path, path).items()}
    other = dict(OPTIONS, interval=64)
    (row,) = qc.spectrograms([path], tmp_path, client=client, **other)
    assert row.status == "failed" and "overwrite=True" in row.reason
    assert {k: open(p, "rb").read() for k, p in outputs(tmp_path, path).items()} == before
    (row,) = qc.spectrograms([path], tmp_path, client=client, overwrite=True, **other)
    assert row.status == "done"
    assert_equal_to_reference(tmp_path, path, reference(path, **other))


@pytest.fixture
def tiny_disk(tmp_path):
    """A 2 MiB tmpfs, for a full disk (root only; skipped elsewhere)."""
    mount = tmp_path / "tiny"
    mount.mkdir()
    if os.geteuid() != 0 or subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=2m", "tmpfs", str(mount)],
            stderr=subprocess.DEVNULL).returncode != 0:
        pytest.skip("a tmpfs cannot be mounted here")
    try:
        yield mount
    finally:
        subprocess.run(["umount", str(mount)], check=True)


def test_full_disk(client, tiny_disk, tmp_path_factory, reference):
    d = tmp_path_factory.mktemp("disk")
    options = dict(ssft_size=512, interval=32, freq=(0, 8000))
    big = sound(d / "big.wav", chirp(16000, 10.0), 16000)  # 5 MB per array
    small = sound(d / "small.wav", tone(16000, 0.5, 440), 16000)  # 0.7 MB in all
    report = qc.spectrograms([big, small], tiny_disk, client=client, chunk_blocks=500,
                             **options)
    assert report[0].status == "failed"
    assert "No space left on device" in report[0].reason
    assert report[1].status == "done"
    assert_equal_to_reference(tiny_disk, small, reference(small, **options))
    assert sorted(os.listdir(tiny_disk)) == sorted(
        os.path.basename(p) for p in outputs(tiny_disk, small).values())


# ---- Resuming and lost workers ----

def wait_for(condition, seconds=60):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise TimeoutError("condition not met")
        time.sleep(0.005)


def test_resume_after_an_interrupted_run(client, corpus, reference, tmp_path):
    paths = list(corpus.values())
    out = tmp_path / "out"

    def interrupt_when_one_is_done():
        wait_for(lambda: os.path.isdir(out) and any(n.endswith(".json") for n in os.listdir(out)))
        os.kill(os.getpid(), signal.SIGINT)  # Ctrl+C in the client

    watcher = threading.Thread(target=interrupt_when_one_is_done)
    watcher.start()
    with pytest.raises(KeyboardInterrupt):
        qc.spectrograms(paths, out, client=client, chunk_blocks=50, **OPTIONS)
        time.sleep(5)  # the run ended before the interrupt came: let it come here
    watcher.join()
    # Whatever stands under a final name is whole: every array equals the
    # command line's, and a JSON stands only beside its three arrays.
    complete = []
    for path in paths:
        names = outputs(out, path)
        expected = reference(path, **OPTIONS)
        for kind in KINDS:
            if os.path.exists(names[kind]):
                assert open(names[kind], "rb").read() == expected[kind]
        if os.path.exists(names["json"]):
            assert all(os.path.exists(names[kind]) for kind in KINDS)
            json.load(open(names["json"]))
            complete.append(path)
    assert complete and len(complete) < len(paths), "the interrupt came after the end"

    report = qc.spectrograms(paths, out, client=client, chunk_blocks=50, **OPTIONS)
    for path, row in zip(paths, report):
        assert row.status == ("skipped" if path in complete else "done"), row
        assert_equal_to_reference(out, path, reference(path, **OPTIONS))
    assert all(row.blocks > 0 and row.seconds > 0 for row in report)


def test_a_killed_worker_changes_nothing(tmp_path_factory, reference, tmp_path):
    """One of the two worker processes is killed while the rows of a long
    file are being written; Dask runs its tasks again and the outputs are
    those of an undisturbed run."""
    d = tmp_path_factory.mktemp("kill")
    longer = sound(d / "longer.wav", chirp(16000, 30.0), 16000)  # 14985 blocks
    other = sound(d / "other.flac", tone(16000, 3.0, 500), 16000, "flac")
    paths = [longer, other]
    out = tmp_path / "out"
    with new_cluster() as lc, Client(lc) as client:
        pids = client.run(os.getpid)
        result = {}

        def run():
            try:
                result["report"] = qc.spectrograms(paths, out, client=client, chunk_blocks=100,
                                                   **OPTIONS)
            except BaseException as e:  # reported by the assertions below
                result["error"] = e

        def rows_written():
            # The temporaries are made at their full size, zero-filled; a
            # row in dB is not all zeros.
            for name in temporaries(out):
                array = os.path.join(out, name, "ssft.npy")
                if name.startswith("longer.") and os.path.exists(array):
                    with open(array, "rb") as f:
                        f.seek(128)
                        return any(f.read(4 * 100 * 65))
            return False

        runner = threading.Thread(target=run)
        runner.start()
        wait_for(lambda: rows_written() or not runner.is_alive())
        killed_in_the_middle = runner.is_alive()
        victim = sorted(pids.values())[0]
        os.kill(victim, signal.SIGKILL)
        runner.join(120)
        assert not runner.is_alive()
        assert killed_in_the_middle, "the run ended before the kill"
        assert "error" not in result, result.get("error")
        assert victim not in client.run(os.getpid).values()
    for path, row in zip(paths, result["report"]):
        assert row.status == "done", row
        assert_equal_to_reference(out, path, reference(path, **OPTIONS))
    assert temporaries(out) == []


# ---- Tasks run again: Dask may run any task at any time, also after the
# input was finished ----

def work_folders(out_dir):
    return sorted(n for n in os.listdir(out_dir) if n.endswith(".part"))


def snapshot(out_dir):
    return {n: open(os.path.join(out_dir, n), "rb").read() for n in sorted(os.listdir(out_dir))}


def plan_of(path, out, chunk_blocks, overwrite=False, **options):
    """The job a call makes for the input (the plan task run here)."""
    opts = dict(interval=64, start=0.0, stop=None, repeat=None, ssft_size=4096, noise=1e-5,
                freq=(0, 5000), db=(-160.0, 0.0))
    opts.update(options)
    what, job = qc._plan_task(os.path.abspath(path), os.path.abspath(out), qc._stem(path),
                              qc._Options(threads=1, **opts), overwrite, chunk_blocks)
    assert what == "run", job
    return job


@pytest.mark.parametrize("overwrite", [False, True])
def test_every_task_run_again_after_the_end_changes_nothing(client, corpus, reference,
                                                            tmp_path, overwrite):
    long, mono = corpus["long"], corpus["mono"]
    out = tmp_path / "out"
    if overwrite:  # over complete outputs of an earlier call: the JSON to replace
        qc.spectrograms([long, mono], out, client=client, chunk_blocks=600, **OPTIONS)
    jobs = {p: plan_of(p, out, 600, overwrite, **OPTIONS) for p in (long, mono)}
    assert len(jobs[long].chunks) == 4 and len(jobs[mono].chunks) == 1
    assert (jobs[long].stale is not None) == overwrite
    report = qc.spectrograms([long, mono], out, client=client, chunk_blocks=600,
                             overwrite=overwrite, **OPTIONS)
    assert [r.status for r in report] == ["done", "done"]
    before = snapshot(out)
    assert len(before) == 8  # the outputs and nothing else

    def run(fn, *args):
        return client.submit(fn, *args, pure=False).result()

    job = jobs[long]
    for _ in range(2):  # twice: the second finds what the first left
        assert run(qc._prepare_task, job) is True
        assert [run(qc._levels_task, job, f, c) for f, c in job.chunks] == \
            [c for _, c in job.chunks]
        assert [run(qc._rows_task, job, f, c) for f, c in job.chunks] == \
            [c for _, c in job.chunks]
        assert run(qc._finish_task, job, [c for _, c in job.chunks]) == \
            (job.blocks, job.seconds)
        assert run(qc._whole_task, jobs[mono]) == (jobs[mono].blocks, jobs[mono].seconds)
        assert run(qc._settle_task, job) == ("done", "")
        assert snapshot(out) == before
    for p in (long, mono):
        assert_equal_to_reference(out, p, reference(p, **OPTIONS))


def test_a_commit_cut_short_is_completed_and_nothing_undoes_it(corpus, reference, tmp_path):
    """A finish killed between its renames: the arrays partly under final
    names, the JSON not yet. Every other task then leaves things alone, and
    the finish run again completes the commit."""
    path = corpus["long"]
    out = tmp_path / "out"
    job = plan_of(path, out, 500, **OPTIONS)
    assert qc._prepare_task(job)
    for f, c in job.chunks:
        qc._levels_task(job, f, c)
    for f, c in job.chunks:
        qc._rows_task(job, f, c)
    qc._verify(job)
    qc._write_axes(job.new_json, job)
    qc._write_small(job.commit_mark, "")
    os.replace(job.temp("ssft"), job.final("ssft"))  # then the worker died
    assert qc._complete_outputs(str(out), job.stem, job.bins) is None
    assert qc._prepare_task(job) and not os.path.exists(job.temp("ssft"))
    assert qc._levels_task(job, 0, 500) == 500 and qc._rows_task(job, 0, 500) == 500
    qc._finish_task(job, [])
    assert_equal_to_reference(out, path, reference(path, **OPTIONS))
    assert work_folders(out) == []
    assert qc._finish_task(job, []) == (job.blocks, job.seconds)  # again: still done


def test_a_chunk_is_not_taken_for_written_when_its_array_was_made_anew(corpus, tmp_path):
    path = corpus["long"]
    out = tmp_path / "out"
    job = plan_of(path, out, 500, **OPTIONS)
    qc._prepare_task(job)
    qc._rows_task(job, 0, 500)  # the levels of every chunk computed here
    assert qc._marker_holds(job, 0, 500)
    os.unlink(job.temp("plain"))  # lost, and made again empty
    qc._prepare_task(job)
    assert not qc._marker_holds(job, 0, 500)
    with pytest.raises(RuntimeError, match="4 of 4 chunks not written"):
        qc._finish_task(job, [])
    assert not os.path.exists(job.final("json"))


def test_a_rerun_sweeps_or_reuses_what_earlier_calls_left(client, corpus, reference, tmp_path):
    long, mono = corpus["long"], corpus["mono"]
    out = tmp_path / "out"
    # Left by a call that died: the same work half done (reused), other
    # work (swept), and the temporaries of an older version.
    same = plan_of(long, out, 300, **OPTIONS)
    qc._prepare_task(same)
    qc._levels_task(same, 0, 300)
    qc._rows_task(same, 0, 300)
    other = plan_of(long, out, 300, **dict(OPTIONS, interval=64))
    qc._prepare_task(other)
    older = [out / "long-ssft.npy.0123456789ab.part", out / "mono.json.partAb12Cd"]
    for p in older:
        p.write_bytes(b"\0" * 1000)
    assert len(work_folders(out)) == 2
    report = qc.spectrograms([long, mono], out, client=client, chunk_blocks=300, **OPTIONS)
    assert [r.status for r in report] == ["done", "done"]
    for p in (long, mono):
        assert_equal_to_reference(out, p, reference(p, **OPTIONS))
    assert work_folders(out) == [] and len(os.listdir(out)) == 8


def test_progress_numpy_counts_and_a_dataframe(client, corpus, tmp_path):
    seen = []
    paths = list(corpus.values())
    report = qc.spectrograms(paths, tmp_path, client=client, chunk_blocks=np.int64(300),
                             threads=np.int32(1), progress=seen.append, **OPTIONS)
    assert sorted(seen) == sorted(report) and len(seen) == len(paths)
    again = []
    qc.spectrograms(paths, tmp_path, client=client, progress=again.append, **OPTIONS)
    assert {r.status for r in again} == {"skipped"}
    pandas = pytest.importorskip("pandas")
    frame = report.to_dataframe()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["path", "blocks", "seconds", "status", "reason"]
    assert list(frame["path"]) == paths and list(frame["status"]) == ["done"] * len(paths)


def test_every_worker_is_checked_before_any_work(client, corpus, tmp_path):
    import quorvel as q

    out = tmp_path / "out"
    workers = sorted(client.scheduler_info()["workers"])
    version = q.__version__
    client.run(setattr, q, "__version__", "0.0.0-other", workers=workers[:1])
    try:
        with pytest.raises(qc.ClusterError) as e:
            qc.spectrograms([corpus["mono"]], out, client=client, **OPTIONS)
    finally:
        client.run(setattr, q, "__version__", version, workers=workers[:1])
    assert "1 of 2 workers" in str(e.value)
    assert workers[0] in str(e.value) and "0.0.0-other" in str(e.value)
    assert not any(n.endswith(".json") for n in os.listdir(out))

    class Without:  # a client whose one worker has no quorvel
        scheduler = client.scheduler

        def run(self, *args, **kw):
            return {"tcp://10.0.0.9:4000": ModuleNotFoundError("No module named 'quorvel'"),
                    "tcp://10.0.0.8:4000": ""}

    with pytest.raises(qc.ClusterError) as e:
        qc.check_workers(Without(), out)
    assert "1 of 2 workers" in str(e.value) and "tcp://10.0.0.9:4000" in str(e.value)
    assert "No module named 'quorvel'" in str(e.value)


def test_a_lost_scheduler_raises_and_says_to_run_again(corpus, tmp_path):
    out = tmp_path / "out"
    with new_cluster() as lc, Client(lc) as client:
        result = {}

        def run():
            try:
                qc.spectrograms([corpus["long"]], out, client=client, chunk_blocks=20,
                                **OPTIONS)
            except BaseException as e:
                result["error"] = e

        runner = threading.Thread(target=run)
        runner.start()
        wait_for(lambda: os.path.isdir(out) and work_folders(out) or not runner.is_alive())
        # The client's connection to the scheduler breaks, as when the
        # scheduler dies (a scheduler closed for real would keep the
        # cluster's close waiting 30 s for its workers).
        client.loop.add_callback(client.scheduler_comm.comm.abort)
        runner.join(60)
        assert not runner.is_alive()
    assert isinstance(result.get("error"), qc.ClusterError), result
    assert "run the same call again" in str(result["error"])


def test_ctrl_c_inside_a_finaliser_is_not_lost():
    """Python raises KeyboardInterrupt wherever the main thread is; inside a
    finaliser (a dropped future's __del__) it is printed and lost. The
    client's guard keeps it as a flag until its loop can raise it."""

    class Dropped:
        def __del__(self):
            os.kill(os.getpid(), signal.SIGINT)
            for _ in range(1000):  # the handler runs between these bytecodes
                pass

    guard = qc._CtrlC()
    with guard:
        d = Dropped()
        del d
        with pytest.raises(KeyboardInterrupt):
            guard.check()
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


def test_rows_written_into_open_files_equal_the_arrays_and_a_failed_write_names_its_file(tmp_path):
    """The workers' rows go straight from the run into the temporaries at
    their offset: the same bytes as the arrays, and a write that fails is
    an OSError naming the output it was for."""
    from quorvel import _core

    path = sound(tmp_path / "t.wav", tone(16000, 1.5, 700), 16000)
    p = quorvel.plan(path, ssft_size=512, interval=32)
    first, count = 3, p.blocks - 5
    levels = quorvel.block_levels(p, 0, p.blocks)
    ref = quorvel.block_rows(p, first, count, levels)
    offset = 128
    bins = p.bin_high - p.bin_low
    files = [tmp_path / f"{k}.bin" for k in qc.KINDS]
    fds = [os.open(f, os.O_CREAT | os.O_RDWR, 0o666) for f in files]
    try:
        for fd in fds:
            os.ftruncate(fd, offset + count * bins * 4)
        _core.rows_into(p.path, p._tuple(), first, count, levels._tuple(), p.bin_low, p.bin_high,
                        2, "window", fds, offset, [str(f) for f in files])
    finally:
        for fd in fds:
            os.close(fd)
    for f, rows in zip(files, (ref.ssft, ref.plain, ref.hamming)):
        assert f.read_bytes()[offset:] == np.ascontiguousarray(rows, dtype="<f4").tobytes()

    fds = [os.open(f, os.O_RDONLY) for f in files]
    try:
        with pytest.raises(OSError) as caught:
            _core.rows_into(p.path, p._tuple(), first, count, levels._tuple(), p.bin_low,
                            p.bin_high, 1, "window", fds, offset, ["a.npy", "b.npy", "c.npy"])
    finally:
        for fd in fds:
            os.close(fd)
    assert caught.value.filename == "a.npy" and caught.value.errno == errno.EBADF


# ---- Levels modes and the reassigned estimate ----

def export_run(export, path, out_dir, levels, estimates):
    """quorvel-export spectrogram --npy of the file into out_dir under the
    cluster's names, with OPTIONS: {name: bytes} of every file written."""
    os.makedirs(out_dir, exist_ok=True)
    run_export(export, "spectrogram", path, "-o", os.path.join(out_dir, qc._stem(path)),
               "--npy", "--no-png", "--quiet", "--ssft-size", OPTIONS["ssft_size"],
               "--interval", OPTIONS["interval"],
               f"--freq={OPTIONS['freq'][0]},{OPTIONS['freq'][1]}", "--threads", 1,
               "--levels", levels, "--estimates", ",".join(estimates))
    return {n: open(os.path.join(out_dir, n), "rb").read() for n in sorted(os.listdir(out_dir))}


WITH_REASSIGNED = KINDS + ("reassigned",)


@pytest.mark.parametrize("levels, estimates, chunk_blocks", [
    ("power", KINDS, 20000),  # one task
    ("power", KINDS, 300),  # the long file in 7 chunks
    ("dbfs", KINDS, 20000),
    ("dbfs", KINDS, 300),
    ("window", WITH_REASSIGNED, 20000),
    ("power", WITH_REASSIGNED, 20000),
    ("dbfs", WITH_REASSIGNED, 300),  # each block converted alone: any chunking
])
def test_levels_and_estimates_equal_the_command_line(client, corpus, export, tmp_path, levels,
                                                     estimates, chunk_blocks):
    paths = [corpus["mono"], corpus["long"]]
    out = tmp_path / "out"
    report = qc.spectrograms(paths, out, client=client, chunk_blocks=chunk_blocks,
                             levels=levels, estimates=estimates, **OPTIONS)
    assert [row.status for row in report] == ["done", "done"], report
    for path in paths:
        expected = export_run(export, path, str(tmp_path / f"cli-{qc._stem(path)}"), levels,
                              estimates)
        stem = qc._stem(path)
        written = {n: open(out / n, "rb").read() for n in sorted(os.listdir(out))
                   if n.startswith(stem + "-") or n == stem + ".json"}
        # Every array and the JSON, byte for byte (the JSON records the mode).
        assert sorted(written) == sorted(expected)
        assert len(expected) == len(estimates) + 1
        for name in expected:
            assert written[name] == expected[name], f"{name} differs from quorvel-export's"
        assert json.loads(written[stem + ".json"])["options"]["levels"] == levels
    assert temporaries(out) == []


def test_levels_and_estimates_refused(client, corpus, tmp_path):
    out = tmp_path / "out"
    with pytest.raises(ValueError, match="levels must be one of 'window', 'power', 'dbfs'"):
        qc.spectrograms([corpus["mono"]], out, client=client, levels="dB")
    with pytest.raises(ValueError, match="'hamming'"):
        qc.spectrograms([corpus["mono"]], out, client=client, estimates=("ssft", "plain"))
    assert not out.exists()
    # The reassigned rows of the run's levels over several chunks: the
    # input fails at its plan, nothing made; the one-chunk input (485
    # blocks) is done.
    report = qc.spectrograms([corpus["long"], corpus["mono"]], out, client=client,
                             chunk_blocks=500, levels="power", estimates=WITH_REASSIGNED,
                             **OPTIONS)
    long_row, mono_row = report
    assert long_row.status == "failed"
    assert "reassigned" in long_row.reason and "levels='power'" in long_row.reason
    assert mono_row.status == "done"
    assert sorted(os.listdir(out)) == sorted(
        ["mono.json", "mono-reassigned.npy"] + [f"mono-{k}.npy" for k in KINDS])


def test_outputs_of_another_levels_mode_are_in_the_way(client, corpus, export, tmp_path):
    path = corpus["long"]
    out = tmp_path / "out"
    (row,) = qc.spectrograms([path], out, client=client, chunk_blocks=300, **OPTIONS)
    assert row.status == "done"
    before = {n: open(out / n, "rb").read() for n in sorted(os.listdir(out))}
    (row,) = qc.spectrograms([path], out, client=client, chunk_blocks=300, levels="dbfs",
                             **OPTIONS)
    assert row.status == "failed" and "overwrite=True" in row.reason
    assert {n: open(out / n, "rb").read() for n in sorted(os.listdir(out))} == before
    (row,) = qc.spectrograms([path], out, client=client, chunk_blocks=300, levels="dbfs",
                             overwrite=True, **OPTIONS)
    assert row.status == "done"
    expected = export_run(export, path, str(tmp_path / "cli"), "dbfs", KINDS)
    assert {n: open(out / n, "rb").read() for n in sorted(os.listdir(out))} == expected
