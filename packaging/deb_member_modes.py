#!/usr/bin/env python3
"""Sets the mode of every member of .deb files (ar archives) to 644 in place.

usage: deb_member_modes.py package.deb...
"""

import sys

MAGIC = b"!<arch>\n"
HEADER = 60


def normalise(path):
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        if data[:len(MAGIC)] != MAGIC:
            raise ValueError(f"{path}: not an ar archive")
        at = len(MAGIC)
        while at < len(data):
            header = data[at:at + HEADER]
            if len(header) != HEADER or header[58:60] != b"`\n":
                raise ValueError(f"{path}: a damaged member header at byte {at}")
            data[at + 40:at + 48] = b"100644  "
            size = int(header[48:58].decode("ascii"))
            at += HEADER + size + size % 2
        f.seek(0)
        f.write(data)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    for package in sys.argv[1:]:
        normalise(package)
