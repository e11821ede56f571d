"""Spectrograms of many recordings on a Dask cluster.

``quorvel.cluster.spectrograms`` writes, for every input ``<stem>.<ext>``,
the files ``quorvel-export spectrogram --npy`` writes for it, under
``out_dir``::

    <stem>-ssft.npy  <stem>-plain.npy  <stem>-hamming.npy   float32 (blocks, bins) dB
    <stem>.json                                             the axes and what the values mean

The arrays are the same bytes as the command line's for the same options.
The work runs on Dask's distributed scheduler: a ``LocalCluster`` on one
machine, ``dask-scheduler`` and ``dask-worker`` on several, or a batch
system through dask-jobqueue. Workers read the inputs and write the
outputs by path, so on several machines both must sit on a filesystem that
every worker sees under the same names.

How the work is split
---------------------
Every task is a plain function of paths and small values, so any worker
can run it and Dask can run it again when a worker is lost:

1. a plan per input (worker side): the file's facts, its block count and
   whether its outputs are already complete;
2. per chunk of at most ``chunk_blocks`` blocks: the chunk's levels (the
   six figures the dB conversion takes from the whole run);
3. per input: the merge of its chunks' levels (the whole run's levels);
4. per chunk: its rows converted with the whole run's levels and written at
   their place in preallocated temporaries;
5. per input: the temporaries renamed to the final names, the JSON last.

An input of at most ``chunk_blocks`` blocks is done in one task, which
analyses each block once as the command line does (the raw values of the
bins wait in an unnamed temporary file in the worker's ``$TMPDIR`` between
its two passes). A chunked input's tasks analyse a block twice (once for
the levels, once for the rows): that keeps the memory of a task bounded by
its chunk for any length of recording and needs nothing beside the outputs
between the steps. Each row's conversion depends only on the row and the
run's levels, so every form gives the same bytes.

Idempotence and completeness
----------------------------
Every output is first written under a temporary name beside its final
name (``<final>.<run>.part``) and renamed when all of it is written; the
JSON is renamed last and an earlier JSON of the same stem is removed first,
so a complete JSON beside its three arrays is what "complete" means. A
chunk's rows are written at their byte offset into a file whose size is
fixed in advance, so a chunk written twice (a task run again after a worker
died) leaves the same bytes. An interrupted run (Ctrl+C in the client, a
cluster that went away) leaves no partial output under a final name;
running it again with ``overwrite=False`` skips what is complete and does
the rest.
"""

from __future__ import annotations

import errno
import json
import os
import uuid
from typing import Any, Dict, Iterable, List, NamedTuple, Optional, Sequence, Tuple

import numpy as np

__all__ = ["ReportRow", "spectrograms", "output_paths"]

#: The three kinds of spectrogram, in the order of the output names.
KINDS = ("ssft", "plain", "hamming")


class ReportRow(NamedTuple):
    """What happened to one input of :func:`spectrograms`.

    ``path``: the input as given. ``blocks``: blocks analysed (or found in
    complete outputs; 0 when unknown). ``seconds``: seconds of audio in the
    file (0.0 when unknown). ``status``: ``"done"``, ``"skipped"`` (outputs
    already complete) or ``"failed"``. ``reason``: why it failed, else "".
    """

    path: str
    blocks: int
    seconds: float
    status: str
    reason: str


class _Options(NamedTuple):
    """The analysis options of one call, as they travel to the workers."""

    interval: int
    start: float
    stop: Optional[float]
    repeat: Optional[int]
    ssft_size: int
    noise: float
    freq: Tuple[int, int]
    db: Tuple[float, float]
    threads: int

    def analysis(self) -> Dict[str, Any]:
        """The keyword arguments of quorvel.plan."""
        return {k: v for k, v in self._asdict().items() if k != "threads"}


class _Job(NamedTuple):
    """One input to compute: where it is read and written, and its plan."""

    out_dir: str
    stem: str
    run: str  # the token of this call, part of the temporaries' names
    plan: Any  # quorvel.Plan: the file's facts, the options, blocks and bins
    threads: int

    @property
    def blocks(self) -> int:
        return self.plan.blocks

    @property
    def bins(self) -> int:
        return self.plan.bins

    @property
    def seconds(self) -> float:
        return self.plan.frames / self.plan.rate

    def final(self, kind: str) -> str:
        return _final_path(self.out_dir, self.stem, kind)

    def temp(self, kind: str) -> str:
        return self.final(kind) + "." + self.run + ".part"


# ---------------------------------------------------------------------------
# The analysis and the writers: every call into the rest of the package
# goes through these few functions.


def _check_options(options: _Options) -> None:
    """Raises what quorvel.plan raises for options wrong for any file."""
    import quorvel

    quorvel._check_analysis(**options.analysis())


def _file_plan(path: str, options: _Options):
    import quorvel

    return quorvel.plan(path, **options.analysis())


def _chunk_levels(job: _Job, first: int, count: int):
    import quorvel

    return quorvel.block_levels(job.plan, first, count, threads=job.threads)


def _merge_levels(parts):
    import quorvel

    return quorvel.merge_levels(parts)


def _chunk_rows(job: _Job, levels, first: int, count: int):
    """The converted rows first .. first+count-1: three float32 (count, bins)."""
    import quorvel

    rows = quorvel.block_rows(job.plan, first, count, levels, threads=job.threads)
    return rows.ssft, rows.plain, rows.hamming


def _npy_header(rows: int, cols: int) -> bytes:
    from quorvel import writers

    return writers.npy_header(rows, cols)


def _npy_size(job: "_Job") -> int:
    """The size of the job's NPY files: where row `blocks` would start."""
    from quorvel import writers

    return writers.npy_row_offset(job.blocks, job.bins, job.blocks)


def _write_rows(path: str, job: "_Job", first: int, rows) -> None:
    """Rows first .. of a (blocks, bins) array file, in place."""
    from quorvel import writers

    writers.write_npy_rows(path, job.blocks, job.bins, first, rows)


def _array_names(job: "_Job") -> Tuple[str, str, str]:
    return tuple(os.path.basename(job.final(kind)) for kind in KINDS)


def _axes_json(job: "_Job") -> str:
    from quorvel import writers

    return writers.axes_json(job.plan, arrays=_array_names(job))


def _write_axes(job: "_Job") -> None:
    """The JSON, whole or not at all (a temporary renamed)."""
    from quorvel import writers

    writers.write_axes(job.final("json"), job.plan, arrays=_array_names(job))


def _json_blocks(document: Dict[str, Any]) -> Optional[int]:
    """The block count a complete JSON records, or None."""
    blocks = document.get("blocks")
    return blocks if isinstance(blocks, int) and not isinstance(blocks, bool) else None


# What a complete JSON must record for its outputs to be those a call asks
# for: the file's facts, the options, the blocks and the axes. The input's
# name as given, the program's version and the wording of the levels may
# differ (a run resumed from another folder, or after an update).
_ANALYSIS_KEYS = ("sample_rate_hz", "frames", "options", "first_block_start_sample",
                  "hop_samples", "blocks", "frequency_hz", "arrays")


def _same_analysis(document: Dict[str, Any], wanted: Dict[str, Any]) -> bool:
    return all(document.get(k) == wanted.get(k) for k in _ANALYSIS_KEYS)


# ---------------------------------------------------------------------------
# Paths


def _final_path(out_dir: str, stem: str, kind: str) -> str:
    if kind == "json":
        return os.path.join(out_dir, stem + ".json")
    return os.path.join(out_dir, stem + "-" + kind + ".npy")


def output_paths(path: str, out_dir: str) -> Dict[str, str]:
    """The outputs :func:`spectrograms` writes for input `path`.

    A dict with the keys ``"ssft"``, ``"plain"``, ``"hamming"`` (the NPY
    files) and ``"json"``.
    """
    stem = _stem(path)
    return {kind: _final_path(os.fspath(out_dir), stem, kind) for kind in KINDS + ("json",)}


def _stem(path: str) -> str:
    name = os.path.basename(os.fspath(path))
    stem, _ = os.path.splitext(name)
    return stem or name


# ---------------------------------------------------------------------------
# Writing


def _pwrite_all(fd: int, data: memoryview, offset: int) -> None:
    while len(data):
        written = os.pwrite(fd, data, offset)
        data = data[written:]
        offset += written


def _remove(path: str) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def _complete_outputs(out_dir: str, stem: str, bins: int) -> Optional[Dict[str, Any]]:
    """The JSON document when every output of `stem` is complete, else None.

    Complete: the JSON parses and records a block count, and each of the
    three arrays is there with the shape (blocks, bins).
    """
    try:
        with open(_final_path(out_dir, stem, "json"), "rb") as f:
            document = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return None
    if not isinstance(document, dict):
        return None
    blocks = _json_blocks(document)
    if blocks is None:
        return None
    for kind in KINDS:
        try:
            array = np.load(_final_path(out_dir, stem, kind), mmap_mode="r")
        except (OSError, ValueError):
            return None
        if array.shape != (blocks, bins) or array.dtype != np.dtype("<f4"):
            return None
    return document


# ---------------------------------------------------------------------------
# The tasks. Plain functions of paths and small values: any worker runs them
# and a task run twice leaves the same files.


def _plan_task(path: str, out_dir: str, stem: str, run: str, options: _Options,
               overwrite: bool) -> Tuple[str, Any]:
    """("skip", (blocks, seconds)) for complete outputs, ("run", job) for an
    input to compute, ("fail", reason) for an input that cannot be read or
    an out_dir that cannot be made (an answer rather than an exception: a
    bad file in a corpus is no fault of the computation, and so no warning
    in the workers' logs).
    """
    try:
        return _plan(path, out_dir, stem, run, options, overwrite)
    except (OSError, ValueError) as e:
        return "fail", _reason(e)


def _plan(path, out_dir, stem, run, options, overwrite):
    plan = _file_plan(path, options)
    job = _Job(out_dir, stem, run, plan, options.threads)
    if not overwrite:
        document = _complete_outputs(out_dir, stem, job.bins)
        if document is not None:
            if not _same_analysis(document, json.loads(_axes_json(job))):
                raise FileExistsError(
                    errno.EEXIST,
                    "outputs made with other options are in the way "
                    "(overwrite=True replaces them)",
                    _final_path(out_dir, stem, "json"))
            return "skip", (_json_blocks(document), job.seconds)
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise NotADirectoryError(errno.ENOTDIR, "not a folder", out_dir)
    os.makedirs(out_dir, exist_ok=True)
    return "run", job


def _prepare_task(job: _Job) -> bool:
    """Creates the three temporaries at their full size, headers written.

    Never truncates: a run again after its chunks wrote (a lost result)
    leaves their rows in place.
    """
    size = _npy_size(job)
    header = _npy_header(job.blocks, job.bins)
    made = []
    try:
        for kind in KINDS:
            fd = os.open(job.temp(kind), os.O_WRONLY | os.O_CREAT, 0o666)
            made.append(job.temp(kind))
            try:
                try:
                    os.posix_fallocate(fd, 0, size)  # a full disk fails here
                except OSError as e:
                    if e.errno not in (errno.EOPNOTSUPP, errno.EINVAL):
                        raise
                    os.ftruncate(fd, size)
                _pwrite_all(fd, memoryview(header), 0)
            finally:
                os.close(fd)
    except BaseException:
        for temp in made:
            _remove(temp)
        raise
    return True


def _levels_task(job: _Job, first: int, count: int):
    return _chunk_levels(job, first, count)


def _merge_task(parts):
    return _merge_levels(parts)


def _whole_rows(job: _Job):
    """The rows of every block of the input, each block analysed once (the
    raw values wait in an unnamed temporary file in the worker's $TMPDIR
    between the two passes, or each block is analysed twice where there is
    no room): the bytes of the two phases."""
    import quorvel
    from quorvel import _core

    p = job.plan
    return _core.rows(p.path, p._tuple(), 0, p.blocks, None, p.bin_low, p.bin_high,
                      quorvel._threads(job.threads))


def _write_task(job: _Job, levels, first: int, count: int, prepared: bool) -> int:
    """Converts blocks first .. first+count-1 and writes them at their place
    (prepared: the result of _prepare_task, so Dask runs that first)."""
    return _write_arrays(job, first, count, _chunk_rows(job, levels, first, count))


def _write_arrays(job: _Job, first: int, count: int, arrays) -> int:
    """Writes the rows of blocks first .. first+count-1 of the three kinds
    at their place in the temporaries."""
    for kind, rows in zip(KINDS, arrays):
        if rows.shape != (count, job.bins):
            raise ValueError(f"rows of shape {rows.shape}, expected {(count, job.bins)}")
        # Not forced to the disk: an fsync per chunk made the writes, not
        # the analysis, the bottleneck. The space was reserved when the
        # file was made.
        _write_rows(job.temp(kind), job, first, rows)
    return count


def _finish_task(job: _Job, written: Sequence[int]) -> Tuple[int, float]:
    """Renames the complete temporaries to their final names, the JSON last."""
    if sum(written) != job.blocks:
        raise RuntimeError(f"{sum(written)} of {job.blocks} blocks written")
    # Without its JSON an earlier set of outputs no longer counts as
    # complete while the arrays are replaced one by one.
    _remove(job.final("json"))
    for kind in KINDS:
        if os.path.exists(job.temp(kind)):
            os.replace(job.temp(kind), job.final(kind))
        elif not os.path.exists(job.final(kind)):  # renamed by an earlier try
            raise FileNotFoundError(errno.ENOENT, "temporary output is missing", job.temp(kind))
    _write_axes(job)
    return job.blocks, job.seconds


def _whole_task(job: _Job) -> Tuple[int, float]:
    """All steps of a file of one chunk, in one task."""
    _prepare_task(job)
    try:
        written = _write_arrays(job, 0, job.blocks, _whole_rows(job))
        return _finish_task(job, [written])
    except BaseException:
        _discard_task(job)
        raise


def _discard_task(job: _Job) -> None:
    """Removes the temporaries of a job that will not finish."""
    for kind in KINDS:
        _remove(job.temp(kind))


# ---------------------------------------------------------------------------
# The client side


def _reason(error: BaseException) -> str:
    if isinstance(error, OSError) and error.strerror:
        if error.filename:
            return f"{error.filename}: {error.strerror}"
        return error.strerror
    text = str(error)
    if isinstance(error, (OSError, ValueError)) and text:
        return text
    return f"{type(error).__name__}: {text}" if text else type(error).__name__


def _failure(future) -> str:
    """The reason a future that did not finish gives."""
    if future.status == "cancelled":
        return "cancelled"
    return _reason(future.exception())


def _refuse_duplicate_stems(paths: Sequence[str]) -> None:
    seen: Dict[str, str] = {}
    clashes = []
    for p in paths:
        stem = _stem(p)
        if stem in seen:
            clashes.append(f"{seen[stem]!r} and {p!r} (both {stem!r})")
        else:
            seen[stem] = p
    if clashes:
        raise ValueError("inputs with the same stem would write the same outputs: " +
                         "; ".join(clashes))


def _default_client():
    from distributed import default_client

    try:
        return default_client()
    except ValueError:
        raise ValueError("no Dask client: pass client=, or create a distributed.Client "
                         "first") from None


def spectrograms(paths: Iterable[os.PathLike | str], out_dir: os.PathLike | str, *,
                 client=None, chunk_blocks: int = 20000, overwrite: bool = False,
                 interval: int = 64, start: float = 0.0, stop: Optional[float] = None,
                 repeat: Optional[int] = None, ssft_size: int = 4096, noise: float = 1e-5,
                 freq: Tuple[int, int] = (0, 5000), db: Tuple[float, float] = (-160.0, 0.0),
                 threads: int = 1) -> List[ReportRow]:
    """Writes the spectrograms of many recordings, computed on a Dask cluster.

    For each input ``<stem>.<ext>`` writes ``out_dir/<stem>-ssft.npy``,
    ``-plain.npy`` and ``-hamming.npy`` (the same bytes as
    ``quorvel-export spectrogram --npy`` of that file with the same
    options) and ``out_dir/<stem>.json`` (the input, rate, frames, options
    and version, ``frequency_hz`` of every bin, the first block's start
    time, the hop in seconds, the block count and what the values mean).
    ``out_dir`` is created when missing.

    Parameters
    ----------
    paths:
        The recordings, any format ``quorvel.read`` reads. Two inputs with
        the same stem are refused (``ValueError`` naming both) before any
        work starts.
    out_dir:
        Folder of the outputs. Workers read the inputs and write here by
        path: on several machines both must be on a shared filesystem.
        Relative paths (inputs and out_dir) are taken from the client's
        current folder.
    client:
        A ``distributed.Client``; by default the current one.
    chunk_blocks:
        Blocks per task. A longer file is split across workers in chunks of
        this many blocks; the result is the same bytes as in one piece.
    overwrite:
        False (default): inputs whose outputs are complete are skipped, so
        running an interrupted call again finishes the rest. Outputs of the
        stem made with other options fail that input instead of being
        replaced. True: every input is computed and its outputs replaced.
    interval, start, stop, repeat, ssft_size, noise, freq, db:
        The analysis, as for ``quorvel.spectrogram``.
    threads:
        Threads per task (default 1: the cluster's workers give the
        parallelism).

    Returns
    -------
    list of ReportRow
        One row per input, in the order given: path, blocks, seconds of
        audio, status (``"done"``, ``"skipped"``, ``"failed"``) and the
        reason of a failure. A file that cannot be read or written fails
        alone; the others finish.

    Raises
    ------
    ValueError
        duplicate stems, a wrong analysis option (the command line's
        message), ``chunk_blocks`` below 1, or no client.
    KeyboardInterrupt
        Ctrl+C: the tasks are cancelled; nothing partial is left under a
        final name.
    """
    paths = [os.fspath(p) for p in paths]
    out_dir = os.path.abspath(os.fspath(out_dir))
    if isinstance(chunk_blocks, bool) or not isinstance(chunk_blocks, int) or chunk_blocks < 1:
        raise ValueError(f"chunk_blocks must be a whole number of at least 1, not {chunk_blocks!r}")
    if isinstance(threads, bool) or not isinstance(threads, int) or not 1 <= threads <= 256:
        raise ValueError(f"threads must be a count from 1 to 256, not {threads!r}")
    _refuse_duplicate_stems(paths)
    options = _Options(interval, start, stop, repeat, ssft_size, noise,
                       tuple(freq), tuple(db), threads)
    _check_options(options)
    if client is None:
        client = _default_client()
    return _Run(client, paths, out_dir, options, chunk_blocks, overwrite).run()


class _Run:
    """The futures of one call of spectrograms, input by input."""

    def __init__(self, client, paths, out_dir, options, chunk_blocks, overwrite):
        self.client = client
        self.paths = paths
        self.out_dir = out_dir
        self.options = options
        self.chunk_blocks = chunk_blocks
        self.overwrite = overwrite
        self.token = uuid.uuid4().hex[:12]
        self.rows: List[Optional[ReportRow]] = [None] * len(paths)
        self.futures: List[Any] = []  # every future, for cancelling
        self.jobs: Dict[int, _Job] = {}

    def submit(self, fn, *args, **kw):
        future = self.client.submit(fn, *args, pure=False, **kw)
        self.futures.append(future)
        return future

    def row(self, i, blocks, seconds, status, reason=""):
        self.rows[i] = ReportRow(self.paths[i], int(blocks), float(seconds), status, reason)

    def schedule(self, job: _Job) -> List[Any]:
        """The futures of a job; the last one gives (blocks, seconds)."""
        if job.blocks <= self.chunk_blocks:
            return [self.submit(_whole_task, job)]
        chunks = job.plan.ranges(self.chunk_blocks)
        prepared = self.submit(_prepare_task, job)
        parts = [self.submit(_levels_task, job, first, count) for first, count in chunks]
        levels = self.submit(_merge_task, parts)
        written = [self.submit(_write_task, job, levels, first, count, prepared)
                   for first, count in chunks]
        return [prepared, *parts, levels, *written, self.submit(_finish_task, job, written)]

    def release(self, futures) -> None:
        """Lets the scheduler forget the results of finished work. A result
        the client still holds is computed again when the worker keeping it
        dies, and a job run again after its outputs were renamed would leave
        new temporaries behind, or be stopped half-way when the cluster
        closes."""
        self.client.cancel(futures)

    def discard(self, job: _Job, futures) -> None:
        """Stops what is left of a failed job and removes its temporaries."""
        self.client.cancel(futures)
        try:
            self.client.submit(_discard_task, job, pure=False).result()
        except Exception:
            pass  # the temporaries' names end in .part, never a final name

    def run(self) -> List[ReportRow]:
        from distributed import as_completed, fire_and_forget, wait

        try:
            plans = {}
            for i, p in enumerate(self.paths):
                # Absolute, so a worker started in another folder (or on
                # another host of a shared filesystem) opens the same file.
                f = self.submit(_plan_task, os.path.abspath(p), self.out_dir, _stem(p),
                                self.token, self.options, self.overwrite)
                plans[f.key] = i
            finals = {}
            pending = as_completed(list(self.futures))
            for f in pending:
                if f.key in plans:
                    i = plans[f.key]
                    if f.status != "finished":
                        self.row(i, 0, 0.0, "failed", _failure(f))
                        continue
                    what, value = f.result()
                    self.release([f])
                    if what == "fail":
                        self.row(i, 0, 0.0, "failed", value)
                        continue
                    if what == "skip":
                        self.row(i, value[0], value[1], "skipped")
                        continue
                    self.jobs[i] = value
                    futures = self.schedule(value)
                    finals[futures[-1].key] = (i, futures)
                    pending.add(futures[-1])
                else:
                    i, futures = finals[f.key]
                    job = self.jobs[i]
                    if f.status == "finished":
                        blocks, seconds = f.result()
                        self.row(i, blocks, seconds, "done")
                        self.release(futures)
                    else:
                        self.row(i, job.blocks, job.seconds, "failed", _failure(f))
                        self.discard(job, futures)
            return list(self.rows)
        except BaseException:
            # Ctrl+C or a lost scheduler: stop the work and drop the
            # temporaries that will never be finished.
            try:
                self.client.cancel(self.futures)
                discards = [self.client.submit(_discard_task, job, pure=False)
                            for job in self.jobs.values()]
                for f in discards:
                    fire_and_forget(f)
                wait(discards, timeout=10)
            except Exception:
                pass
            raise
        finally:
            self.futures.clear()
