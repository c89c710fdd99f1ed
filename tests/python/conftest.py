"""The golden data every test here is held to: each picture of the tree's
samples and fixtures decoded once and committed as a palette PNG."""
from __future__ import annotations

from pathlib import Path
from typing import NamedTuple, Tuple

import pytest
from PIL import Image

ROOT = Path(__file__).resolve().parents[2]
GOLDEN = ROOT / "tests" / "fixtures" / "golden"


class Golden(NamedTuple):
    source: Path
    indexes: bytes
    palette: Tuple[Tuple[int, int, int], ...]
    text: str
    text_bytes: bytes


def source_of(name: str) -> Path:
    for folder in (ROOT / "tests" / "fixtures", ROOT / "samples"):
        if (folder / f"{name}.mki").exists():
            return folder / f"{name}.mki"
    raise FileNotFoundError(name)


def load_golden(name: str) -> Golden:
    with Image.open(GOLDEN / f"{name}.png") as png:
        flat = png.getpalette()[:48]
        return Golden(
            source=source_of(name),
            indexes=png.tobytes(),
            palette=tuple(tuple(flat[i:i + 3]) for i in range(0, 48, 3)),
            text=png.info.get("Title", ""),
            text_bytes=bytes.fromhex(png.info.get("MAKI header text", "")),
        )


GOLDEN_NAMES = sorted(path.stem for path in GOLDEN.glob("*.png"))


@pytest.fixture(params=GOLDEN_NAMES)
def golden(request: pytest.FixtureRequest) -> Golden:
    return load_golden(request.param)


@pytest.fixture
def gradient() -> bytes:
    return (ROOT / "tests" / "fixtures" / "gradient_a.mki").read_bytes()
