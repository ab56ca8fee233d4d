# Type stub of the redeye module (python/redeye_module.cpp).
from os import PathLike
from typing import Any, Literal, Optional, Sequence, Tuple, TypedDict, Union, overload

import numpy as np
import numpy.typing as npt

class _EyeRequired(TypedDict):
    box: list[int]  # [left, top, right, bottom], inclusive, in picture pixels
    contour: list[list[int]]  # six [x, y] points in order around the eye

class Eye(_EyeRequired, total=False):
    face: int  # `detect`: the face, counting from 1
    eye: str  # `detect`: "right", "left" or "found without a face"

class Pupil(TypedDict):
    x: int
    y: int
    radius: int

class EyeResult(TypedDict):
    box: list[int]
    contour: list[list[int]]
    outcome: Literal["corrected", "rejected", "not processed"]
    text: str  # as the tool's report says it
    rejected_at: Optional[str]
    record: Eye  # the record the library ran on
    records_tried: int
    way: Literal["in frame", "own frame", "reduced scale"]
    scale: int
    pupil: Optional[Pupil]
    red_before: int
    red_after: int
    red_left_percent: Optional[int]
    natural: bool
    finished: bool
    darkened: bool
    log: list[str]

class Report(TypedDict):
    eyes: list[EyeResult]
    faces: Optional[int]  # None: the eyes were given
    calibration: str

class FileResult(TypedDict):
    output: str
    eyes: list[EyeResult]
    faces: Optional[int]
    calibration: str
    report: str
    warnings: str

class Error(RuntimeError): ...

face_detection: bool

Picture = npt.NDArray[np.uint8]

@overload
def correct(
    rgb: Picture,
    eyes: Optional[Sequence[Eye]] = None,
    *,
    out: Optional[Picture] = None,
    report: Literal[False] = False,
    channel_order: Literal["RGB", "BGR"] = "RGB",
    calibration: Optional[str] = None,
    library: bool = False,
) -> Picture: ...
@overload
def correct(
    rgb: Picture,
    eyes: Optional[Sequence[Eye]] = None,
    *,
    out: Optional[Picture] = None,
    report: Literal[True],
    channel_order: Literal["RGB", "BGR"] = "RGB",
    calibration: Optional[str] = None,
    library: bool = False,
) -> Tuple[Picture, Report]: ...
def detect(rgb: Picture, *, channel_order: Literal["RGB", "BGR"] = "RGB") -> list[Eye]: ...
def correct_nv12(
    buf: Any,
    width: int,
    height: int,
    pitch: int,
    eyes: Sequence[Eye],
    *,
    report: bool = False,
    calibration: Optional[str] = None,
    natural: bool = False,
    library: bool = False,
) -> Optional[Report]: ...
def fix_file(
    input: Union[str, PathLike[str]],
    output: Union[str, PathLike[str]],
    *,
    eyes: Optional[Sequence[Eye]] = None,
    calibration: Optional[str] = None,
    natural: bool = False,
    library: bool = False,
    quality: Optional[int] = None,
    reencode: bool = False,
    side_by_side: Optional[str] = None,
    force: bool = False,
    nv12: Optional[str] = None,
    log_level: Literal["debug", "info", "warn", "error", "none"] = "warn",
) -> FileResult: ...
def demo_portrait() -> Tuple[Picture, list[Eye]]: ...
