"""Spectrograms of many recordings on a Dask cluster.

``quorvel.cluster.spectrograms`` writes, for every input ``<stem>.<ext>``,
the files ``quorvel-export spectrogram --npy`` writes for it, under
``out_dir``::

    <stem>-ssft.npy  <stem>-plain.npy  <stem>-hamming.npy   float32 (blocks, bins) dB
    <stem>-reassigned.npy                                   with "reassigned" in estimates
    <stem>.json                                             the axes and what the values mean

The arrays and the JSON are the same bytes as the command line's for the
same options (``levels=`` and ``estimates=`` as ``--levels`` and
``--estimates``). The reassigned rows of window or power levels are made
in one pass over the whole run, so with them an input must fit in one task
(at most ``chunk_blocks`` blocks; a longer one fails at its plan); in dbfs
levels each block is converted alone and any chunking gives them.
The work runs on Dask's distributed scheduler: a ``LocalCluster`` on one
machine, ``dask scheduler`` and ``dask worker`` on several, or a batch
system through dask-jobqueue. Workers read the inputs and write the
outputs by path, so on several machines both must sit on a filesystem that
every worker sees under the same names.

How the work is split
---------------------
Every task is a plain function of paths and small values, so any worker
can run it, and Dask may run any of them again at any time (when a worker
holding a result is lost, also long after the input was finished):

1. a plan per input: the file's facts, its block count, whether its
   outputs are already complete, and the name of its work folder;
2. a prepare per input: the work folder and the temporaries (one per
   array) at full size;
3. per chunk of at most ``chunk_blocks`` blocks: the chunk's levels (the
   six figures the dB conversion takes from the whole run), kept in the
   work folder with the chunk's raw values;
4. per chunk: the run's levels merged from the chunks' kept levels, the
   kept raw values converted with them (analysed again when the kept file
   is missing) and written at their place in the temporaries, then a
   marker that says so;
5. per input: the finish, which checks every marker and commits.

The client submits each step of an input when the one before has ended;
no task takes another's future, so a lost worker makes Dask run again only
what ran there. An input of at most ``chunk_blocks`` blocks is done in one
task (prepare, rows and finish), which analyses each block once as the
command line does; a chunked input's blocks are analysed once as well.

The files of an input and the protocol
--------------------------------------
Everything unfinished lives in the input's work folder beside the outputs,
``<out_dir>/<stem>.<key>.part/``; ``key`` is a hash of the stem, the file's
size and modification time, the analysis (the plan) and the package's
version, so a call of the same work finds, and reuses, what an earlier
call left, and a call of other work sweeps it away. In the folder:

- ``ssft.npy``, ``plain.npy``, ``hamming.npy``: the arrays at their full
  size, header written. Made under a unique name and linked into place, so
  an existing one is never replaced or truncated.
- ``arrays``: a random token, made anew whenever an array is made (and
  removed before), so that a marker never vouches for an array made after
  it.
- ``rows-<first>-<count>``: the chunk's rows are in the arrays; holds the
  token of the arrays it wrote into (checked, while the written files are
  still open, to be the files under the names).
- ``levels-<first>-<count>``, ``kept-<first>-<count>``: a chunk's levels
  and its raw values (each written beside and renamed, so whole or not
  there); the kept file goes once the chunk's marker is written.
- ``axes.json``: the JSON, written before anything is committed (a full
  disk fails here, with nothing under a final name).
- ``commit``: every chunk was verified; from here on only renames are left.
- ``replaced.json``: the earlier JSON of the stem, moved aside.

The states of an input, and what every task does in them:

====================  =============================================================
state                 what the tasks do
====================  =============================================================
nothing               prepare makes the folder and the arrays; rows fail (missing)
prepared, rows k/n    rows tasks write their chunk and marker (a chunk again: the
                      same bytes); prepare keeps what is there
all n markers         finish writes axes.json, then ``commit``
committing            every task but finish is a no-op; finish (again) moves the old
                      JSON aside, renames each array still in the folder, then the
                      JSON, then removes the folder
finished              the JSON (not the one seen at the plan when overwriting)
                      records this analysis and the arrays have its size:
                      every task is a no-op and finish returns success
====================  =============================================================

A task that finds the folder gone while the input is unfinished (the client
gave the input up, or a later call swept it) fails without making anything.
When the last task of an input fails, the client asks a worker to settle
the input: complete a commit that was under way, report ``done`` when the
outputs are complete after all, else remove the folder and report
``failed``. Each call first removes the work folders of its stems made for
other work. A host that crashes (not a process) can lose writes that were
not yet on its disk: nothing is forced to the disk.
"""

from __future__ import annotations

import errno
import hashlib
import json
import os
import shutil
import signal
import socket
import threading
import time
import uuid
from typing import Any, Callable, Dict, Iterable, List, NamedTuple, Optional, Sequence, Tuple

import numpy as np

__all__ = ["ReportRow", "Report", "ClusterError", "spectrograms", "output_paths",
           "check_workers", "to_dataframe"]

#: The three kinds of spectrogram, in the order of the output names.
KINDS = ("ssft", "plain", "hamming")
#: With "reassigned" in ``estimates``, a fourth.
ALL_KINDS = KINDS + ("reassigned",)

# How long the call waits with no worker at all before giving up the
# inputs left (a cluster whose workers all died or were cut off).
_NO_WORKER_SECONDS = 60.0
# How often an idle client makes sure the scheduler still answers.
_PING_SECONDS = 10.0


class ClusterError(RuntimeError):
    """The cluster cannot do the work: a worker fails the check before any
    work starts, or the scheduler was lost during the call."""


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


class Report(list):
    """The rows of :func:`spectrograms`, one per input in the order given."""

    def to_dataframe(self):
        """The rows as a pandas DataFrame (pandas is imported here only)."""
        return to_dataframe(self)


def to_dataframe(rows: Iterable[ReportRow]):
    """A pandas DataFrame of report rows, one column per field."""
    import pandas

    return pandas.DataFrame([tuple(r) for r in rows], columns=list(ReportRow._fields))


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
    levels: str = "window"  # the mode of every rows call: "window", "power", "dbfs"
    estimates: Tuple[str, ...] = KINDS  # KINDS, or ALL_KINDS

    def analysis(self) -> Dict[str, Any]:
        """The keyword arguments of quorvel.plan."""
        return {k: v for k, v in self._asdict().items()
                if k not in ("threads", "levels", "estimates")}


class _Job(NamedTuple):
    """One input to compute: where it is read and written, and its plan."""

    out_dir: str
    stem: str
    key: str  # names the work folder: input, analysis and version
    plan: Any  # quorvel.Plan: the file's facts, the options, blocks and bins
    threads: int
    chunks: Tuple[Tuple[int, int], ...]  # (first, count) of every chunk
    identity: Tuple[int, int]  # the input's size and mtime_ns when planned
    stale: Optional[Tuple[int, int, int]]  # the JSON to replace (dev, inode, mtime_ns)
    levels: str = "window"
    kinds: Tuple[str, ...] = KINDS  # the arrays written, in the order of ALL_KINDS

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

    @property
    def work(self) -> str:
        return _work_dir(self.out_dir, self.stem, self.key)

    def temp(self, kind: str) -> str:
        return os.path.join(self.work, kind + ".npy")

    def marker(self, first: int, count: int) -> str:
        return os.path.join(self.work, f"rows-{first}-{count}")

    @property
    def token_path(self) -> str:
        return os.path.join(self.work, "arrays")

    @property
    def commit_mark(self) -> str:
        return os.path.join(self.work, "commit")

    @property
    def new_json(self) -> str:
        return os.path.join(self.work, "axes.json")

    @property
    def old_json(self) -> str:
        return os.path.join(self.work, "replaced.json")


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


def _chunk_levels(job: _Job, first: int, count: int, keep: Optional[str] = None):
    """The chunk's levels; with `keep`, its raw values kept in that file
    (whole or not at all) for the rows."""
    import quorvel

    return quorvel.block_levels(job.plan, first, count, threads=job.threads, keep=keep)


def _merge_levels(parts):
    import quorvel

    return quorvel.merge_levels(parts)


def _whole_rows(job: _Job):
    """Writes the rows of every block of the input into the temporaries,
    each block analysed once (the raw values wait in memory, or in an
    unnamed temporary file in the worker's $TMPDIR beyond the run's memory
    budget, between the two passes): the bytes of the two phases."""
    return _chunk_rows_into(job, None, 0, job.blocks)


def _chunk_rows_into(job: _Job, levels, first: int, count: int, kept: Optional[str] = None):
    """Writes the converted rows first .. first+count-1 into the
    temporaries: from the kept raw values when `kept` names their file (an
    OSError naming it when it is not there or holds something else), else
    analysed again. With `levels` None, the rows' own run's levels (the
    whole input in one pass)."""
    import quorvel
    from quorvel import _core

    p = job.plan
    names = [job.final(k) for k in job.kinds]
    run = None if levels is None else levels._tuple()
    if "reassigned" in job.kinds:
        # The reassigned rows come only as arrays (of a chunk: analysed again,
        # dbfs, each block's rows its own).
        return _core.rows(p.path, p._tuple(), first, count, run, p.bin_low,
                          p.bin_high, quorvel._threads(job.threads), job.levels, True)

    def write(fds, offset):
        if kept is not None:
            _core.kept_rows_into(os.fspath(kept), p._tuple(), first, count, run,
                                 p.bin_low, p.bin_high, quorvel._threads(job.threads), job.levels,
                                 list(fds), offset, names)
        else:
            _core.rows_into(p.path, p._tuple(), first, count, run, p.bin_low,
                            p.bin_high, quorvel._threads(job.threads), job.levels, list(fds),
                            offset, names)
    return write


def _npy_header(rows: int, cols: int) -> bytes:
    from quorvel import writers

    return writers.npy_header(rows, cols)


def _npy_size(job: _Job) -> int:
    """The size of the job's NPY files: where row `blocks` would start."""
    from quorvel import writers

    return writers.npy_row_offset(job.blocks, job.bins, job.blocks)


def _row_offset(job: _Job, row: int) -> int:
    from quorvel import writers

    return writers.npy_row_offset(job.blocks, job.bins, row)


def _array_names(job: _Job) -> Tuple[str, ...]:
    return tuple(os.path.basename(job.final(kind)) for kind in job.kinds)


def _axes_options(job: _Job) -> Dict[str, Any]:
    """What the job's JSON records beside the plan: its arrays (no
    pictures), levels and estimates."""
    return {"arrays": _array_names(job), "pictures": ("",) * len(job.kinds),
            "levels": job.levels, "estimates": job.kinds}


def _axes_json(job: _Job) -> str:
    from quorvel import writers

    return writers.axes_json(job.plan, **_axes_options(job))


def _write_axes(path: str, job: _Job) -> None:
    """The JSON, whole or not at all (a temporary renamed)."""
    from quorvel import writers

    writers.write_axes(path, job.plan, **_axes_options(job))


def _version() -> str:
    import quorvel

    return quorvel.__version__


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


def _work_dir(out_dir: str, stem: str, key: str) -> str:
    return os.path.join(out_dir, f"{stem}.{key}.part")


_KEY_LENGTH = 16


def _work_key(name: str, stem: str) -> Optional[str]:
    """The key of `name` when it is a work folder (or an older temporary)
    of `stem`, else None."""
    if name.startswith(stem + ".") and name.endswith(".part"):
        key = name[len(stem) + 1:-len(".part")]
        if len(key) == _KEY_LENGTH and all(c in "0123456789abcdef" for c in key):
            return key
    # The temporaries of earlier versions: <final>.<12 hex>.part, and the
    # JSON writer's <final>.partXXXXXX.
    for kind in ALL_KINDS + ("json",):
        final = os.path.basename(_final_path("", stem, kind))
        if name.startswith(final + ".") and (name.endswith(".part") and
                                             len(name) == len(final) + 18 or
                                             name[len(final) + 1:].startswith("part")
                                             and len(name) == len(final) + 11):
            return ""
    return None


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
# Files


def _pwrite_all(fd: int, data, offset: int) -> None:
    data = memoryview(data).cast("B")
    while len(data):
        written = os.pwrite(fd, data, offset)
        data = data[written:]
        offset += written


def _remove(path: str) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass


def _remove_tree(path: str) -> None:
    """Removes a work folder. It is first renamed to a name of another key
    (which the next call's sweep removes, should this not finish): a task
    still running for it then cannot make a new file in it by its path, so
    the removal is not raced by files made meanwhile."""
    if not os.path.isdir(path):
        if os.path.lexists(path):
            _remove(path)
        return
    parent, base = os.path.split(path)
    if base.endswith(".part") and len(base) > _KEY_LENGTH + 6:
        gone = base[:-(_KEY_LENGTH + len(".part"))] + uuid.uuid4().hex[:_KEY_LENGTH] + ".part"
    else:
        gone = base + "." + uuid.uuid4().hex[:8] + ".gone"
    gone = os.path.join(parent, gone)
    try:
        os.rename(path, gone)
    except FileNotFoundError:
        return
    except OSError:
        gone = path
    shutil.rmtree(gone, ignore_errors=True)


def _exists(path: str) -> bool:
    return os.path.lexists(path)


def _identity(st: os.stat_result) -> Tuple[int, int, int]:
    return st.st_dev, st.st_ino, st.st_mtime_ns


def _with_path(error: OSError, path: str) -> OSError:
    """The error naming `path` (an OSError from a call on a descriptor
    carries no name)."""
    if error.filename:
        return error
    return OSError(error.errno, error.strerror or str(error), path)


def _array_ok(path: str, size: int, header: bytes) -> bool:
    """The file is an array of the job's shape: its size and its header."""
    try:
        with open(path, "rb") as f:
            if os.fstat(f.fileno()).st_size != size:
                return False
            return f.read(len(header)) == header
    except OSError:
        return False


def _read_json(path: str) -> Optional[Dict[str, Any]]:
    try:
        with open(path, "rb") as f:
            document = json.loads(f.read().decode("utf-8"))
    except (OSError, ValueError):
        return None
    return document if isinstance(document, dict) else None


def _complete_outputs(out_dir: str, stem: str, bins: int,
                      kinds: Sequence[str] = KINDS) -> Optional[Dict[str, Any]]:
    """The JSON document when every output of `stem` is complete, else None.

    Complete: the JSON parses and records a block count, and each of the
    arrays of `kinds` is there with the shape (blocks, bins).
    """
    document = _read_json(_final_path(out_dir, stem, "json"))
    if document is None:
        return None
    blocks = _json_blocks(document)
    if blocks is None:
        return None
    for kind in kinds:
        try:
            array = np.load(_final_path(out_dir, stem, kind), mmap_mode="r")
        except (OSError, ValueError):
            return None
        if array.shape != (blocks, bins) or array.dtype != np.dtype("<f4"):
            return None
    return document


def _finished(job: _Job) -> bool:
    """The final outputs are those of this job: a JSON that records its
    analysis (and is not the earlier JSON an overwriting call replaces)
    beside its arrays of its size. The JSON is renamed last, so this
    holds only after a complete commit."""
    try:
        st = os.stat(job.final("json"))
    except OSError:
        return False
    if job.stale is not None and _identity(st) == job.stale:
        return False
    document = _read_json(job.final("json"))
    if document is None or not _same_analysis(document, json.loads(_axes_json(job))):
        return False
    size, header = _npy_size(job), _npy_header(job.blocks, job.bins)
    return all(_array_ok(job.final(kind), size, header) for kind in job.kinds)


def _committing(job: _Job) -> bool:
    return _exists(job.commit_mark)


def _check_input(job: _Job) -> None:
    """Refuses to go on when the input changed since it was planned."""
    try:
        st = os.stat(job.plan.path)
    except OSError as e:
        raise _with_path(e, job.plan.path) from None
    if (st.st_size, st.st_mtime_ns) != job.identity:
        raise OSError(errno.ESTALE, "the input changed during the run", job.plan.path)


def _token(job: _Job) -> Optional[str]:
    """The token of the temporaries now in the work folder (None while
    they are being made)."""
    try:
        with open(job.token_path, encoding="utf-8") as f:
            return f.read() or None
    except OSError:
        return None


def _folder_gone(job: _Job) -> FileNotFoundError:
    """The error of a task whose input's work folder is gone."""
    return FileNotFoundError(errno.ENOENT, "the work folder is gone (the input was given "
                             "up or swept)", job.work)


def _write_small(path: str, text: str) -> None:
    """A small file, whole or not at all: written beside and renamed. Fails
    (FileNotFoundError) when the folder is gone: nothing is made then."""
    temp = f"{path}.{uuid.uuid4().hex[:8]}.new"
    try:
        with open(temp, "x", encoding="utf-8") as f:
            f.write(text)
        os.replace(temp, path)
    except BaseException:
        _remove(temp)
        raise


# ---------------------------------------------------------------------------
# The tasks. Plain functions of paths and small values; each is safe to run
# again at any time, also after its input was finished (see the states in
# the module's docstring).


def _plan_task(path: str, out_dir: str, stem: str, options: _Options, overwrite: bool,
               chunk_blocks: int) -> Tuple[str, Any]:
    """("skip", (blocks, seconds)) for complete outputs, ("run", job) for an
    input to compute, ("fail", reason) for an input that cannot be read or
    an out_dir that cannot be made (an answer rather than an exception: a
    bad file in a corpus is no fault of the computation, and so no warning
    in the workers' logs). Makes nothing but out_dir, and removes the
    leftovers of earlier calls for other work on the same outputs.
    """
    try:
        return _plan(path, out_dir, stem, options, overwrite, chunk_blocks)
    except (OSError, ValueError) as e:
        return "fail", _reason(e)


def _key(stem: str, plan, identity: Tuple[int, int], levels: str,
         kinds: Sequence[str]) -> str:
    facts = [stem, identity, plan.rate, plan.frames, plan.start, plan.blocks, plan.ssft_size,
             plan.interval, repr(plan.noise), list(plan.freq), [repr(d) for d in plan.db],
             plan.bin_low, plan.bin_high, _version(), levels, list(kinds)]
    return hashlib.sha256(json.dumps(facts).encode()).hexdigest()[:_KEY_LENGTH]


def _plan(path, out_dir, stem, options, overwrite, chunk_blocks):
    plan = _file_plan(path, options)
    st = os.stat(path)
    identity = (st.st_size, st.st_mtime_ns)
    key = _key(stem, plan, identity, options.levels, options.estimates)
    chunks = tuple(plan.ranges(chunk_blocks))
    if "reassigned" in options.estimates and options.levels != "dbfs" and len(chunks) > 1:
        # The reassigned rows of the window's or the run's levels take the
        # whole run in one pass; the core converts them for no block range.
        raise ValueError(f"estimates with 'reassigned' and levels={options.levels!r} take "
                         f"the input in one task on the cluster: {plan.blocks} blocks, "
                         f"chunk_blocks={chunk_blocks} (a larger chunk_blocks, or "
                         f"levels='dbfs', does it)")
    job = _Job(out_dir, stem, key, plan, options.threads, chunks, identity, None,
               options.levels, options.estimates)
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise NotADirectoryError(errno.ENOTDIR, "not a folder", out_dir)
    os.makedirs(out_dir, exist_ok=True)
    document = None if overwrite else _complete_outputs(out_dir, stem, job.bins, job.kinds)
    _sweep(out_dir, stem, keep=None if document is not None else key)
    if document is not None:
        if not _same_analysis(document, json.loads(_axes_json(job))):
            raise FileExistsError(
                errno.EEXIST,
                "outputs made with other options are in the way "
                "(overwrite=True replaces them)",
                _final_path(out_dir, stem, "json"))
        return "skip", (_json_blocks(document), job.seconds)
    if overwrite:
        try:
            stale = _identity(os.stat(job.final("json")))
        except FileNotFoundError:
            stale = None
        job = job._replace(stale=stale)
    return "run", job


def _sweep(out_dir: str, stem: str, keep: Optional[str]) -> None:
    """Removes the work folders (and older temporaries) of `stem` but the
    one of key `keep`."""
    try:
        names = os.listdir(out_dir)
    except OSError:
        return
    for name in names:
        key = _work_key(name, stem)
        if key is not None and key != keep:
            _remove_tree(os.path.join(out_dir, name))


def _make_temp(job: _Job, kind: str, size: int, header: bytes) -> bool:
    """The temporary of `kind` at its full size with its header. One of the
    right size is kept as it is (chunks may have written into it); one of
    another size is replaced. True when a file was made."""
    path = job.temp(kind)
    if _exists(path):
        if _array_ok(path, size, header):
            return False
        _remove(job.token_path)  # the markers of the arrays there no longer hold
        _remove(path)
    else:
        _remove(job.token_path)
    made = f"{path}.{uuid.uuid4().hex[:8]}.new"
    try:
        fd = os.open(made, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        try:
            try:
                os.posix_fallocate(fd, 0, size)  # a full disk fails here
            except OSError as e:
                if e.errno not in (errno.EOPNOTSUPP, errno.EINVAL):
                    raise
                os.ftruncate(fd, size)
            _pwrite_all(fd, header, 0)
        finally:
            os.close(fd)
        try:
            os.link(made, path)  # never replaces one made meanwhile
        except FileExistsError:
            pass
    except OSError as e:
        raise _with_path(e, job.final(kind)) from None
    finally:
        _remove(made)
    return True


def _prepare(job: _Job) -> None:
    if _committing(job) or _finished(job):
        return
    try:
        os.mkdir(job.work)
    except FileExistsError:
        pass
    except OSError as e:
        raise _with_path(e, job.work) from None
    size, header = _npy_size(job), _npy_header(job.blocks, job.bins)
    made = [_make_temp(job, kind, size, header) for kind in job.kinds]
    if any(made) or _token(job) is None:
        _write_small(job.token_path, uuid.uuid4().hex)


def _prepare_task(job: _Job) -> bool:
    """Makes the work folder and the temporaries (a no-op when the
    input is committing or finished). A failure removes the folder: no
    other task of the input has run yet."""
    try:
        _prepare(job)
    except BaseException:
        if not _committing(job):
            _remove_tree(job.work)
        raise
    return True


def _levels_path(job: _Job, first: int, count: int) -> str:
    return os.path.join(job.work, f"levels-{first}-{count}")


def _kept_path(job: _Job, first: int, count: int) -> str:
    return os.path.join(job.work, f"kept-{first}-{count}")


def _save_levels(job: _Job, first: int, count: int, levels) -> None:
    try:
        _write_small(_levels_path(job, first, count),
                     " ".join(float(v).hex() for v in levels._tuple()))
    except FileNotFoundError:
        raise _folder_gone(job) from None


def _load_levels(job: _Job, first: int, count: int):
    import quorvel

    try:
        with open(_levels_path(job, first, count), encoding="utf-8") as f:
            values = [float.fromhex(v) for v in f.read().split()]
    except (OSError, ValueError):
        return None
    return quorvel.Levels(*values) if len(values) == 6 else None


def _levels_task(job: _Job, first: int, count: int) -> int:
    """The levels of one chunk, kept in the work folder with the chunk's raw
    values, so its rows task converts them without analysing again (nothing
    once the input is committing or finished). The kept file is written
    beside its name and renamed: it is whole, or not there, and not made
    when the work folder is gone."""
    if _committing(job) or _finished(job):
        return count
    _check_input(job)
    if not _exists(job.work):
        raise _folder_gone(job)
    try:
        levels = _chunk_levels(job, first, count, keep=_kept_path(job, first, count))
    except OSError as e:
        raise _with_path(e, _kept_path(job, first, count)) from None
    _save_levels(job, first, count, levels)
    return count


def _run_levels(job: _Job):
    """The whole run's levels, merged from the chunks' kept levels; a
    chunk's levels that are missing are computed here."""
    parts = []
    for first, count in job.chunks:
        levels = _load_levels(job, first, count)
        if levels is None:
            levels = _chunk_levels(job, first, count)
            _save_levels(job, first, count, levels)
        parts.append(levels)
    return _merge_levels(parts)


def _open_temps(job: _Job) -> List[int]:
    """Descriptors of the temporaries (one per kind)."""
    fds: List[int] = []
    try:
        for kind in job.kinds:
            try:
                fds.append(os.open(job.temp(kind), os.O_WRONLY))
            except FileNotFoundError:
                raise FileNotFoundError(errno.ENOENT, "temporary output is missing "
                                        "(the input was given up or swept)",
                                        job.final(kind)) from None
    except BaseException:
        for fd in fds:
            os.close(fd)
        raise
    return fds


def _write_chunk(job: _Job, first: int, count: int, arrays) -> int:
    """Writes the rows of blocks first .. first+count-1 of every kind
    at their place in the temporaries, then the chunk's marker with the
    token of the files written. `arrays` is one (count, bins) array per kind,
    or a function of (fds, offset) that writes the rows into the open
    temporaries at that byte offset itself (no array of the chunk made)."""
    size = _npy_size(job)
    fds = _open_temps(job)
    try:
        offset = _row_offset(job, first)
        for fd, kind in zip(fds, job.kinds):
            if os.fstat(fd).st_size != size:
                raise OSError(errno.EIO, "temporary output of the wrong size", job.final(kind))
        # Not forced to the disk: an fsync per chunk made the writes, not
        # the analysis, the bottleneck. The space was reserved when the
        # file was made.
        if callable(arrays):
            arrays(fds, offset)
        else:
            for fd, kind, rows in zip(fds, job.kinds, arrays):
                if rows.shape != (count, job.bins):
                    raise ValueError(f"rows of shape {rows.shape}, expected {(count, job.bins)}")
                data = np.ascontiguousarray(rows, dtype="<f4")
                try:
                    _pwrite_all(fd, data, offset)
                except OSError as e:
                    raise _with_path(e, job.final(kind)) from None
        # The token read after the writes, while the files written are still
        # open (so their inode numbers cannot have been taken again): it is
        # theirs when the names still lead to them.
        token = _token(job)
        for fd, kind in zip(fds, job.kinds):
            try:
                same = os.stat(job.temp(kind)).st_ino == os.fstat(fd).st_ino
            except FileNotFoundError:
                same = False
            if token is None or not same:
                raise FileNotFoundError(errno.ENOENT, "the temporary output was made anew "
                                        "while the chunk was written", job.final(kind))
    finally:
        for fd in fds:
            os.close(fd)
    try:
        _write_small(job.marker(first, count), token)
    except FileNotFoundError:
        raise _folder_gone(job) from None
    return count


def _rows_task(job: _Job, first: int, count: int) -> int:
    """Converts blocks first .. first+count-1 with the whole run's levels
    and writes them at their place (a no-op when the input is committing or
    finished, or the chunk's marker holds)."""
    if _committing(job) or _finished(job) or _marker_holds(job, first, count):
        return count
    _check_input(job)
    levels = _run_levels(job)
    kept = _kept_path(job, first, count)
    try:
        _write_chunk(job, first, count, _chunk_rows_into(job, levels, first, count, kept=kept))
    except OSError as e:
        if not _names_kept(e, kept):
            raise
        # Not there (its worker's disk lost, the levels computed by a rows
        # task) or not whole: analysed again (rewriting what the first try
        # wrote of the chunk; its marker is written only after all of it).
        _write_chunk(job, first, count, _chunk_rows_into(job, levels, first, count))
    _remove(kept)  # its rows are in the arrays: the room is given back
    return count


def _names_kept(error: OSError, kept: str) -> bool:
    """Whether an OSError is about the file of kept raw values (so the rows
    can be analysed again) rather than about an output."""
    return error.filename == kept or str(error).startswith(kept)


def _marker_holds(job: _Job, first: int, count: int, token: Optional[str] = None) -> bool:
    try:
        with open(job.marker(first, count), encoding="utf-8") as f:
            recorded = f.read()
    except OSError:
        return False
    if token is None:
        token = _token(job)
    return token is not None and recorded == token


def _finish_task(job: _Job, written: Sequence[int]) -> Tuple[int, float]:
    """Checks every chunk, commits, and renames the temporaries to their
    final names, the JSON last. Success when the input is finished."""
    if not _committing(job):
        if _finished(job):
            # Run again after a commit: what a removal cut short left (the
            # folder renamed away but not yet removed) goes as well.
            _sweep(job.out_dir, job.stem, keep=None)
            return job.blocks, job.seconds
        _verify(job)
        try:
            _write_axes(job.new_json, job)  # a full disk fails here, before any rename
        except OSError as e:
            raise OSError(e.errno, e.strerror or str(e), job.final("json")) from None
        _write_small(job.commit_mark, "")
    _commit(job)
    return job.blocks, job.seconds


def _verify(job: _Job) -> None:
    """Every chunk's marker holds for the temporaries there now."""
    size, header = _npy_size(job), _npy_header(job.blocks, job.bins)
    for kind in job.kinds:
        if not _array_ok(job.temp(kind), size, header):
            raise FileNotFoundError(errno.ENOENT, "temporary output is missing or damaged",
                                    job.final(kind))
    token = _token(job)
    missing = [(f, c) for f, c in job.chunks if not _marker_holds(job, f, c, token)]
    if missing:
        f, c = missing[0]
        raise RuntimeError(f"{len(missing)} of {len(job.chunks)} chunks not written "
                           f"(the first: blocks {f} to {f + c - 1}) for {job.final('json')}")


def _commit(job: _Job) -> None:
    """The renames of a verified input, each step repeatable: the earlier
    JSON aside, the arrays, the new JSON, the folder removed."""
    if _exists(job.new_json):
        if _exists(job.final("json")):
            # Aside, not removed: its inode stays taken, so the new JSON
            # cannot be taken for the one an overwriting call replaces.
            os.replace(job.final("json"), job.old_json)
        size, header = _npy_size(job), _npy_header(job.blocks, job.bins)
        for kind in job.kinds:
            if _exists(job.temp(kind)):
                os.replace(job.temp(kind), job.final(kind))
            elif not _array_ok(job.final(kind), size, header):
                raise FileNotFoundError(errno.ENOENT, "temporary output is missing",
                                        job.temp(kind))
        os.replace(job.new_json, job.final("json"))
    elif not _finished(job):
        raise FileNotFoundError(errno.ENOENT, "the JSON of a commit is missing", job.new_json)
    _sweep(job.out_dir, job.stem, keep=None)  # the work folder, and any left beside it


def _whole_task(job: _Job) -> Tuple[int, float]:
    """All steps of a file of one chunk, in one task, each block analysed
    once."""
    if _committing(job) or _finished(job):
        return _finish_task(job, [job.blocks])
    try:
        _prepare(job)
        first, count = job.chunks[0]
        if not _marker_holds(job, first, count):
            _check_input(job)
            _write_chunk(job, first, count, _whole_rows(job))
        return _finish_task(job, [count])
    except BaseException:
        if not _committing(job):
            _remove_tree(job.work)
        raise


def _settle_task(job: _Job) -> Tuple[str, str]:
    """After the last task of an input failed: completes a commit that was
    under way; ("done", "") when the outputs are complete, else the work
    folder is removed and ("failed", "")."""
    try:
        if _committing(job):
            _commit(job)
    except OSError as e:
        return "failed", _reason(e)
    if _finished(job):
        _remove_tree(job.work)
        return "done", ""
    _remove_tree(job.work)
    return "failed", ""


def _worker_check(out_dir: str, version: str) -> str:
    """"" when this worker can do the work, else what stands in the way:
    the package and its compiled part import, it is the client's version,
    and out_dir (made when missing) takes a file."""
    try:
        import quorvel
        from quorvel import _core  # noqa: F401
    except Exception as e:  # an incomplete installation
        return f"the quorvel package does not import ({type(e).__name__}: {e})"
    if quorvel.__version__ != version:
        return f"quorvel {quorvel.__version__} here, {version} on the client"
    probe = os.path.join(out_dir, f".quorvel-probe-{socket.gethostname()}-{os.getpid()}-"
                                  f"{uuid.uuid4().hex[:8]}")
    try:
        if os.path.exists(out_dir) and not os.path.isdir(out_dir):
            raise NotADirectoryError(errno.ENOTDIR, "not a folder", out_dir)
        os.makedirs(out_dir, exist_ok=True)
        with open(probe, "x"):
            pass
        os.unlink(probe)
    except OSError as e:
        return f"the output folder cannot be written ({_reason(e)})"
    return ""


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


def _failure(future, result=None) -> str:
    """The reason a future that did not finish gives (`result`: what
    as_completed gave for it, (type, error, traceback) for an error)."""
    if future.status == "cancelled":
        return "cancelled"
    error = result[1] if isinstance(result, tuple) and len(result) == 3 else None
    if not isinstance(error, BaseException):
        try:
            error = future.exception(timeout=10)
        except Exception as e:
            return f"the task's error could not be fetched ({_reason(e)})"
    if error is None:
        return f"the task ended as {future.status!r}"
    return _reason(error)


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


def _whole_number(v, name: str, low: int, high: int) -> int:
    import quorvel

    if not quorvel._is_int(v) or not low <= int(v) <= high:
        raise ValueError(f"{name} must be a whole number from {low} to {high}, not {v!r}")
    return int(v)


def check_workers(client, out_dir: os.PathLike | str) -> None:
    """Raises ClusterError, naming every worker that cannot do the work and
    why (the package does not import, another version than the client's,
    the output folder cannot be written from there); makes out_dir when
    missing. :func:`spectrograms` calls it before any work."""
    import quorvel

    out_dir = os.path.abspath(os.fspath(out_dir))
    try:
        answers = client.run(_worker_check, out_dir, quorvel.__version__, on_error="return")
    except OSError as e:
        raise ClusterError(f"the Dask scheduler does not answer ({_reason(e)})") from e
    if not answers:
        raise ClusterError("no worker is connected to the Dask scheduler "
                           f"{client.scheduler.address}")
    from distributed.comm import CommClosedError

    problems = []
    left = 0
    for worker, answer in sorted(answers.items()):
        if isinstance(answer, (CommClosedError, OSError)):
            left += 1  # a worker that went away during the check: not one of them
            continue
        if isinstance(answer, BaseException):
            answer = f"the check does not run ({_reason(answer)}; is quorvel installed there?)"
        if answer:
            problems.append(f"{worker}: {answer}")
    if left == len(answers):
        raise ClusterError("every worker went away during the check: no worker to do the work")
    answers_count = len(answers) - left
    if problems:
        raise ClusterError(f"{len(problems)} of {answers_count} workers cannot do this work:\n  "
                           + "\n  ".join(problems))


def _levels_estimates(levels, estimates) -> Tuple[str, Tuple[str, ...]]:
    """levels and estimates checked as quorvel.spectrogram checks them; of
    the estimates, the cluster writes the three always and "reassigned"
    besides."""
    import quorvel

    levels = quorvel._levels(levels)
    estimates = quorvel._estimates(estimates)
    if not set(KINDS) <= set(estimates):
        raise ValueError(f"estimates on the cluster are 'ssft', 'plain', 'hamming' and "
                         f"optionally 'reassigned', not {', '.join(estimates)}")
    return levels, estimates


def spectrograms(paths: Iterable[os.PathLike | str], out_dir: os.PathLike | str, *,
                 client=None, chunk_blocks: int = 20000, overwrite: bool = False,
                 interval: int = 64, start: float = 0.0, stop: Optional[float] = None,
                 repeat: Optional[int] = None, ssft_size: int = 4096, noise: float = 1e-5,
                 freq: Tuple[int, int] = (0, 5000), db: Tuple[float, float] = (-160.0, 0.0),
                 threads: int = 1, levels: str = "window",
                 estimates: Optional[Iterable[str]] = None,
                 progress: Optional[Callable[[ReportRow], Any]] = None) -> Report:
    """Writes the spectrograms of many recordings, computed on a Dask cluster.

    For each input ``<stem>.<ext>`` writes ``out_dir/<stem>-ssft.npy``,
    ``-plain.npy`` and ``-hamming.npy`` (the same bytes as
    ``quorvel-export spectrogram --npy`` of that file with the same
    options) and ``out_dir/<stem>.json`` (the input, rate, frames, options
    and version, ``frequency_hz`` of every bin, the first block's start
    time, the hop in seconds, the block count and what the values mean).
    ``out_dir`` is created when missing. Unfinished work waits in
    ``out_dir/<stem>.<key>.part/`` folders; one call per output folder at
    a time.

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
    levels:
        "window" (default), "power" or "dbfs": what the values are, as
        ``quorvel.spectrogram`` and ``quorvel-export --levels`` take it.
        Outputs of another mode are outputs of other options.
    estimates:
        "ssft", "plain", "hamming" (the default, always written) and
        optionally "reassigned" (``<stem>-reassigned.npy`` too). With
        window or power levels the reassigned rows take the input in one
        task: a longer input than ``chunk_blocks`` fails, its reason says
        so; with dbfs levels any chunking does.
    threads:
        Threads per task (default 1: the cluster's workers give the
        parallelism).
    progress:
        Called in the client with the ReportRow of each input as soon as
        it is done, skipped or failed (in the order they end).

    Returns
    -------
    Report
        A list of ReportRow, one per input in the order given: path,
        blocks, seconds of audio, status (``"done"``, ``"skipped"``,
        ``"failed"``) and the reason of a failure. A file that cannot be
        read or written fails alone; the others finish.
        ``report.to_dataframe()`` gives a pandas DataFrame.

    Raises
    ------
    ValueError
        duplicate stems, a wrong analysis option, levels or estimates
        (``quorvel.spectrogram``'s message; estimates without one of the
        three), ``chunk_blocks`` below 1, or no client.
    ClusterError
        a worker cannot do the work (checked before any work: the package,
        its version, the output folder), or the scheduler was lost during
        the call (run the same call again: it finishes the rest).
    KeyboardInterrupt
        Ctrl+C: the tasks are cancelled; nothing partial is left under a
        final name.
    """
    paths = [os.fspath(p) for p in paths]
    out_dir = os.path.abspath(os.fspath(out_dir))
    chunk_blocks = _whole_number(chunk_blocks, "chunk_blocks", 1, 2**62)
    threads = _whole_number(threads, "threads", 1, 256)
    _refuse_duplicate_stems(paths)
    options = _Options(interval, start, stop, repeat, ssft_size, noise,
                       tuple(freq), tuple(db), threads, *_levels_estimates(levels, estimates))
    _check_options(options)
    if client is None:
        client = _default_client()
    check_workers(client, out_dir)
    return _Run(client, paths, out_dir, options, chunk_blocks, overwrite, progress).run()


class _Input:
    """The client's state of one input: its job, the step it is at and the
    tasks of that step still out."""

    __slots__ = ("index", "job", "step", "out", "reason")

    def __init__(self, index: int):
        self.index = index
        self.job: Optional[_Job] = None
        self.step = "plan"
        self.out: Dict[str, Any] = {}  # key -> future of the step's tasks still out
        self.reason = ""


class _CtrlC:
    """Ctrl+C in the client, taken as a flag that the run's loop turns into
    KeyboardInterrupt where it can act on it. Python's own handler raises
    wherever the main thread happens to be, also inside a finaliser (a
    dropped future's), where the exception is printed and lost and the run
    would go on. Only in the main thread, and only where Python's default
    handler is in place; anything else is left as it is."""

    def __init__(self) -> None:
        self.hit = False
        self._previous = None

    def __enter__(self) -> "_CtrlC":
        if (threading.current_thread() is threading.main_thread()
                and signal.getsignal(signal.SIGINT) is signal.default_int_handler):
            self._previous = signal.signal(signal.SIGINT, self._note)
        return self

    def _note(self, signum, frame) -> None:
        self.hit = True

    def check(self) -> None:
        if self.hit:
            self.hit = False
            raise KeyboardInterrupt

    def __exit__(self, *exc) -> None:
        if self._previous is not None:
            signal.signal(signal.SIGINT, self._previous)
            self._previous = None


class _Run:
    """One call of spectrograms: every input goes through its steps (plan,
    prepare, levels, rows, finish; or plan and one whole task), driven from
    here.

    No task takes another's future as an argument: the small results (the
    plan, the levels, the counts) come back to the client, which merges the
    levels itself and submits the next step with values. So a lost worker
    only makes Dask run again what was running there, never a chain of
    finished results (nor can a task wait on a dependency lost with its
    worker), and each result is dropped as soon as it is read, so a worker
    lost later makes Dask compute nothing again. No future is cancelled
    one by one once it has ended: dropping it is enough, and costs the
    client no wait.
    """

    def __init__(self, client, paths, out_dir, options, chunk_blocks, overwrite, progress):
        self.client = client
        self.paths = paths
        self.out_dir = out_dir
        self.options = options
        self.chunk_blocks = chunk_blocks
        self.overwrite = overwrite
        self.progress = progress
        self.rows: List[Optional[ReportRow]] = [None] * len(paths)
        self.inputs = [_Input(i) for i in range(len(paths))]
        self.owner: Dict[str, _Input] = {}  # future key -> its input
        self.connection = client.scheduler_comm

    def submit(self, item: _Input, fn, *args) -> None:
        future = self.client.submit(fn, *args, pure=False)
        self.owner[future.key] = item
        item.out[future.key] = future
        self.pending.add(future)

    def row(self, item: _Input, blocks, seconds, status, reason="") -> None:
        r = ReportRow(self.paths[item.index], int(blocks), float(seconds), status, reason)
        self.rows[item.index] = r
        item.step = "reported"
        self.drop(item)
        if self.progress is not None:
            self.progress(r)

    def drop(self, item: _Input) -> None:
        """Forgets the input's tasks still out (they end on their own and
        find nothing to do)."""
        for key in item.out:
            self.owner.pop(key, None)
        item.out.clear()

    def lost_scheduler(self) -> bool:
        """The connection to the scheduler broke since the call began (the
        client then cancels every future; it may have connected again
        since, but what the call had submitted is gone)."""
        return (self.client.status not in ("running", "newly-created")
                or self.client.scheduler_comm is not self.connection)

    def raise_lost(self, cause=None):
        raise ClusterError(
            "the Dask scheduler was lost during the call: run the same call again "
            "(outputs already complete are skipped, the rest is done)") from cause

    def failed_step(self, item: _Input, reason: str) -> None:
        """A task of the input failed: a worker settles it (its outputs may
        be complete all the same, when a task failed on a second run after
        its first had finished)."""
        if self.lost_scheduler():
            self.raise_lost()
        if item.job is None:
            self.row(item, 0, 0.0, "failed", reason)
            return
        self.drop(item)
        item.reason = reason
        item.step = "settle"
        self.submit(item, _settle_task, item.job)

    def on_done(self, f, result, item: _Input) -> None:
        item.out.pop(f.key, None)
        if f.status in ("error", "cancelled"):
            if item.step == "settle":
                if self.lost_scheduler():
                    self.raise_lost()
                job = item.job
                self.row(item, job.blocks, job.seconds, "failed", item.reason)
            else:
                self.failed_step(item, _failure(f, result))
            return
        if item.step in ("plan", "settle"):
            # The only results fetched: the others are known here, and a
            # fetch from a worker lost just after the task can wait for the
            # connect timeout.
            result = f.result()
        job = item.job
        if item.step == "plan":
            what, value = result
            if what == "fail":
                self.row(item, 0, 0.0, "failed", value)
            elif what == "skip":
                self.row(item, value[0], value[1], "skipped")
            else:
                item.job = job = value
                if len(job.chunks) == 1:
                    item.step = "finish"
                    self.submit(item, _whole_task, job)
                else:
                    item.step = "prepare"
                    self.submit(item, _prepare_task, job)
        elif item.step == "prepare":
            item.step = "levels"
            for first, count in job.chunks:
                self.submit(item, _levels_task, job, first, count)
        elif item.step == "levels":
            if not item.out:
                item.step = "rows"
                for first, count in job.chunks:
                    self.submit(item, _rows_task, job, first, count)
        elif item.step == "rows":
            if not item.out:
                item.step = "finish"
                self.submit(item, _finish_task, job, [])
        elif item.step == "finish":
            self.row(item, job.blocks, job.seconds, "done")
        elif item.step == "settle":
            status, why = result
            if status == "done":
                self.row(item, job.blocks, job.seconds, "done")
            else:
                self.row(item, job.blocks, job.seconds, "failed",
                         item.reason + (f"; {why}" if why else ""))

    def next_batch(self) -> List[Any]:
        """The futures that ended; waits for one, looking
        after the cluster while nothing ends (a lost scheduler raises, no
        worker at all for a minute gives the rest up)."""
        last_ping = time.monotonic()
        no_worker_since = None
        while True:
            batch = self.pending.next_batch(block=False)
            if batch or self.pending.is_empty():
                return batch
            self.ctrl_c.check()
            with self.pending.thread_condition:
                self.pending.thread_condition.wait(timeout=0.1)
            if not self.pending.queue.empty():
                continue
            if self.lost_scheduler():
                self.raise_lost()
            now = time.monotonic()
            if now - last_ping >= _PING_SECONDS:
                last_ping = now
                try:
                    info = self.client.sync(self.client.scheduler.identity,
                                            callback_timeout=_PING_SECONDS)
                except Exception as e:
                    self.raise_lost(e)
                if info.get("workers"):
                    no_worker_since = None
                elif no_worker_since is None:
                    no_worker_since = now
                elif now - no_worker_since >= _NO_WORKER_SECONDS:
                    self.give_up(f"no worker left on the cluster for {_NO_WORKER_SECONDS:.0f} s;"
                                 " run the same call again when the workers are back")
                    return []

    def give_up(self, reason: str) -> None:
        for item in self.inputs:
            if self.rows[item.index] is None:
                job = item.job
                self.row(item, job.blocks if job else 0, job.seconds if job else 0.0,
                         "failed", reason)
        self.pending.clear()
        self.owner.clear()

    def run(self) -> Report:
        from distributed import as_completed

        self.pending = as_completed([], loop=self.client.loop)
        self.ctrl_c = _CtrlC()
        try:
            with self.ctrl_c:
                return self._drive()
        except BaseException:
            self.abandon()
            raise
        finally:
            self.owner.clear()

    def _drive(self) -> Report:
        for item in self.inputs:
            p = self.paths[item.index]
            # Absolute, so a worker started in another folder (or on
            # another host of a shared filesystem) opens the same file.
            self.submit(item, _plan_task, os.path.abspath(p), self.out_dir, _stem(p),
                        self.options, self.overwrite, self.chunk_blocks)
        while not self.pending.is_empty():
            for f in self.next_batch():
                item = self.owner.pop(f.key, None)
                if item is not None:
                    self.on_done(f, None, item)
                del f  # dropped: Dask forgets the result
            self.ctrl_c.check()
        # A Ctrl+C that came as the last input ended is still one.
        self.ctrl_c.check()
        return Report(self.rows)

    def abandon(self) -> None:
        """Ctrl+C or a lost scheduler: the futures are dropped (what runs
        ends and is forgotten), and the work folders of the inputs under
        way are removed when the cluster still answers."""
        jobs = [item.job for item in self.inputs
                if item.job is not None and self.rows[item.index] is None]
        self.pending.clear()
        self.owner.clear()
        for item in self.inputs:
            item.out.clear()
        if self.lost_scheduler() or not jobs:
            return
        try:
            from distributed import wait

            wait([self.client.submit(_settle_task, job, pure=False) for job in jobs],
                 timeout=10)
        except Exception:
            pass  # left for the next call, which sweeps or reuses them
