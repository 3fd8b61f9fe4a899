#!/usr/bin/env python3
"""Writes what velk prints, with the given options, when it finds no alignment: the
header (if any) that every shard's output begins with and the merged output keeps once.

The second sequence is all N, which no seed position accepts, so no seed hit and no
alignment can occur whatever the options. -L is added because a file without A, C, G or T
leaves lambda to the defaults of an even composition anyway, and the statistics do not
matter here.

Usage: empty_output.py --velk VELK --out FILE -- OPTIONS...
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--velk", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("options", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    options = args.options[1:] if args.options[:1] == ["--"] else args.options
    rng = random.Random(1)
    with tempfile.TemporaryDirectory() as tmp:
        first = os.path.join(tmp, "first.fa")
        second = os.path.join(tmp, "unseedable.fa")
        with open(first, "w") as f:
            f.write(">first\n" + "".join(rng.choice("ACGT") for _ in range(5000)) + "\n")
        with open(second, "w") as f:
            f.write(">unseedable\n" + "N" * 5000 + "\n")
        run = subprocess.run([args.velk, *options, "-q", "-L", "0.2,0.1", first, second],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if run.returncode != 0:
            sys.stderr.write(run.stderr.decode(errors="replace"))
            sys.exit(f"empty_output.py: velk ended with status {run.returncode}")
    tmp_out = args.out + ".tmp"
    with open(tmp_out, "wb") as f:
        f.write(run.stdout)
    os.replace(tmp_out, args.out)


if __name__ == "__main__":
    main()
