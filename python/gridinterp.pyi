# Type stubs of the compiled module gridinterp.
import enum
import os
from typing import Literal, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str
NO_VALUE: float

_Coordinates = npt.ArrayLike
_Path = Union[str, os.PathLike[str]]
_Bytes = Union[bytes, bytearray, memoryview]

class Error(Exception):
    """A numbered diagnostic of the program."""
    number: int
    severity: int
    severity_letter: str
    unit: int
    location: int
    message: str
    text: str
    path: str | None

class Rule(enum.IntEnum):
    """The rule that gave a point its value, or the reason it has none."""
    NODE = 0
    BICUBIC = 1
    BILINEAR = 2
    OUTSIDE = 3
    MISSING = 4

class Header:
    """The grid's header as the program decodes it (degrees)."""
    @property
    def lat_min(self) -> float: ...
    @property
    def lat_max(self) -> float: ...
    @property
    def lon_min(self) -> float: ...
    @property
    def lon_max(self) -> float: ...
    @property
    def dlat(self) -> float: ...
    @property
    def dlon(self) -> float: ...
    @property
    def rows(self) -> int: ...
    @property
    def columns(self) -> int: ...

class Grid:
    """An open grid file."""
    def __init__(self, path: _Path) -> None: ...
    @staticmethod
    def from_bytes(data: _Bytes) -> Grid: ...
    @property
    def header(self) -> Header: ...
    def node(self, row: int, col: int) -> float: ...
    @overload
    def evaluate(self, lat: _Coordinates, lon: _Coordinates, *, rules: Literal[False] = ...,
                 threads: int | None = ...) -> npt.NDArray[np.float64]: ...
    @overload
    def evaluate(self, lat: _Coordinates, lon: _Coordinates, *, rules: Literal[True],
                 threads: int | None = ...) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int8]]: ...
    @overload
    def evaluate_degrees(self, lat: _Coordinates, lon: _Coordinates, *, rules: Literal[False] = ...,
                         threads: int | None = ...) -> npt.NDArray[np.float64]: ...
    @overload
    def evaluate_degrees(self, lat: _Coordinates, lon: _Coordinates, *, rules: Literal[True],
                         threads: int | None = ...) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.int8]]: ...

@overload
def format_result(values: _Coordinates, *, lines: Literal[False] = ...) -> npt.NDArray[np.bytes_]: ...
@overload
def format_result(values: _Coordinates, *, lines: Literal[True]) -> bytes: ...
def read_points(source: Union[_Path, _Bytes], grid: Grid | None = ...) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]: ...
def run(folder: _Path) -> tuple[int, str]: ...
