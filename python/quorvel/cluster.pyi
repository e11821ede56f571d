"""Type stubs of quorvel.cluster."""

import os
from typing import Any, Callable, Dict, Iterable, List, NamedTuple, Optional, Tuple, Union

_Path = Union[str, os.PathLike]

KINDS: Tuple[str, str, str]
ALL_KINDS: Tuple[str, str, str, str]

class ClusterError(RuntimeError): ...

class ReportRow(NamedTuple):
    path: str
    blocks: int
    seconds: float
    status: str
    reason: str

class Report(List[ReportRow]):
    def to_dataframe(self) -> Any: ...

def to_dataframe(rows: Iterable[ReportRow]) -> Any: ...

def output_paths(path: _Path, out_dir: _Path) -> Dict[str, str]: ...

def check_workers(client: Any, out_dir: _Path) -> None: ...

def spectrograms(paths: Iterable[_Path], out_dir: _Path, *, client: Any = ...,
                 chunk_blocks: int = ..., overwrite: bool = ..., interval: int = ...,
                 start: float = ..., stop: Optional[float] = ..., repeat: Optional[int] = ...,
                 ssft_size: int = ..., noise: float = ..., freq: Tuple[int, int] = ...,
                 db: Tuple[float, float] = ..., threads: int = ..., levels: str = ...,
                 estimates: Optional[Iterable[str]] = ...,
                 progress: Optional[Callable[[ReportRow], Any]] = ...) -> Report: ...
