#!/usr/bin/python3
"""Compares what an installed package made of a picture with the committed
golden picture of the same name (tests/fixtures/golden/NAME.png).

    golden_check.py rgb PICTURE.mki FILE.rgb    640 x 400 RGB bytes, top row first
    golden_check.py png PICTURE.mki FILE.png    any PNG: its RGB pixels
"""
import pathlib
import sys

from PIL import Image

GOLDEN = pathlib.Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "golden"


def main():
    kind, picture, made = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    with Image.open(GOLDEN / (picture.stem + ".png")) as golden:
        want = golden.convert("RGB").tobytes()
    if kind == "rgb":
        have = made.read_bytes()
    else:
        with Image.open(made) as image:
            if image.size != (640, 400):
                sys.exit(f"{made}: {image.size}, not 640 x 400")
            have = image.convert("RGB").tobytes()
    if have != want:
        sys.exit(f"{made}: not the golden picture of {picture.name}")
    print(f"{picture.name}: the golden picture")


if __name__ == "__main__":
    main()
