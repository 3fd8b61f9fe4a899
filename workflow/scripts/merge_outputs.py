#!/usr/bin/env python3
"""Merges the shard outputs into the output of the single run.

The shards hold consecutive records of the first file, in order, and run with a sort order
that lists the first-file records in file order, so the single run's output is the header
followed by each shard's alignments in shard order. Every non-empty shard output must begin
with the header (what velk prints when it finds nothing, see empty_output.py); an empty one
comes from a shard without records. The merged file is written under a temporary name and
renamed into place when complete.

Usage: merge_outputs.py --header FILE --out FILE SHARD_OUTPUT...
"""
import argparse
import os
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--header", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("shards", nargs="+")
    args = parser.parse_args()
    with open(args.header, "rb") as f:
        header = f.read()
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as out:
        out.write(header)
        for path in args.shards:
            with open(path, "rb") as f:
                data = f.read()
            if not data:
                continue
            if not data.startswith(header):
                os.remove(tmp)
                sys.exit(f'merge_outputs.py: "{path}" does not begin with the header of its '
                         "output mode; was it made with other options?")
            out.write(data[len(header):])
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
