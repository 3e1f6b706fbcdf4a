#!/usr/bin/env python3
"""Reads a spreadsheet file with Python's csv module and compares every cell
with the texts expected: one row a line, each cell written as "x" and the hex
of its UTF-8 bytes, cells separated by one blank.

Usage: csv_read_back.py FILE.csv EXPECTED
Exit status 0 when every row and every cell is in place and unchanged."""
import csv
import sys


def main():
    with open(sys.argv[1], newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
    with open(sys.argv[2], encoding="ascii") as f:
        expected = [[bytes.fromhex(c[1:]).decode("utf-8") for c in line.rstrip("\n").split(" ")] for line in f]
    faults = []
    if len(rows) != len(expected):
        faults.append(f"{len(rows)} rows read, {len(expected)} expected")
    for n, (got, want) in enumerate(zip(rows, expected), start=1):
        if len(got) != len(want):
            faults.append(f"row {n}: {len(got)} columns, {len(want)} expected")
        for c, (g, w) in enumerate(zip(got, want), start=1):
            if g != w:
                faults.append(f"row {n}, column {c}: {g!r}, expected {w!r}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
