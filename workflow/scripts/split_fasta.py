#!/usr/bin/env python3
"""Splits a multi-FASTA file into shards of whole records with balanced total length.

The records keep their order: shard 1 holds the first records of the file, the last shard
its last ones, so that outputs grouped by first-file record merge by concatenation. Every
shard file is written (an empty one when the file has fewer records than shards), with a
plan (plan.tsv) and the file's length as velk counts it (first_length.txt).

When no record would be searched (no letters, or all shorter than every seed), the shards
would run nothing and merge into a bare header where the single run fails: with --velk and
--second, the single run "VELK OPTIONS FIRST SECOND" is then run to give its error.

Usage: split_fasta.py --shards N --outdir DIR [--min-span N] [--velk VELK --second SECOND]
                      FIRST.fa[.gz] [-- OPTIONS...]
"""
import argparse
import gzip
import os
import re
import shlex
import subprocess
import sys
import zlib

# The letters velk stores (IUPAC codes in either case); everything else on a sequence
# line is ignored by it, and so not counted here.
LETTERS = re.compile(rb"[ACGTRYNUKWSMVHDBacgtrynukwsmvhdb]")
HEADER_START = (ord(">"), ord("#"), ord(":"))
# Lines end at a line feed or a carriage return, as in velk's reader.
LINES = re.compile(rb"(?<=[\r\n])")


def fail(message):
    sys.exit(f"split_fasta.py: {message}")


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        fail(f'"{path}": {e.strerror}')
    if data[:2] == b"\x1f\x8b":
        try:
            data = gzip.decompress(data)
        except EOFError:
            fail(f'"{path}": truncated gzip stream')
        except (OSError, zlib.error) as e:
            # zlib says "Error -3 while decompressing data: REASON"; velk says the reason.
            reason = re.sub(r"^Error -?\d+ while decompressing data: ", "", str(e))
            fail(f'"{path}": corrupt gzip stream ({reason})')
    return data


def single_run_error(velk, options, first, second):
    """Runs the single run on the whole files; ends this script with its error, if any."""
    command = [velk, *options, first, second]
    try:
        run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    except OSError as e:
        fail(f'velk "{velk}" cannot be run: {e.strerror}')
    if run.returncode != 0:
        sys.stderr.write(run.stderr.decode(errors="replace"))
        fail(f'no record of "{first}" can be searched, so no shard would run; the single run '
             f'"{shlex.join(command)}" ends with status {run.returncode} (its error is above)')


def records(data, path):
    """(name, text, letters) of every record, in file order."""
    found = []
    name, pieces, letters = None, [], 0
    for line in LINES.split(data):
        if not line:
            continue
        if line[0] in HEADER_START:
            if name is not None:
                found.append((name, b"".join(pieces), letters))
            elif letters:
                fail(f'"{path}" has sequence before its first header line; give it a header')
            name, pieces, letters = line.rstrip(b"\r\n"), [line], 0
        else:
            pieces.append(line)
            letters += len(LETTERS.findall(line))
    if name is None:
        fail(f'"{path}" has no header line')
    found.append((name, b"".join(pieces), letters))
    return found


def groups_fit(lengths, capacity, count):
    used, total = 1, 0
    for n in lengths:
        if total + n > capacity:
            used, total = used + 1, 0
        total += n
    return used <= count


def partition(lengths, count):
    """Cuts the lengths into min(count, len) runs whose largest total is the smallest
    possible; returns the number of records of each run."""
    count = min(count, len(lengths))
    lo, hi = max(lengths), sum(lengths)
    while lo < hi:
        mid = (lo + hi) // 2
        if groups_fit(lengths, mid, count):
            hi = mid
        else:
            lo = mid + 1
    sizes, total, size = [], 0, 0
    for i, n in enumerate(lengths):
        left_records = len(lengths) - i
        left_groups = count - len(sizes)
        # Close the run when this record would overflow it, or when every remaining
        # record must start a run of its own to use all the shards.
        if size and (total + n > lo or left_records < left_groups):
            sizes.append(size)
            total, size = 0, 0
        total += n
        size += 1
    sizes.append(size)
    return sizes


def write_atomically(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shards", type=int, required=True)
    parser.add_argument("--outdir", required=True)
    parser.add_argument("--min-span", type=int, default=1,
                        help="records shorter than this are not searched by velk")
    parser.add_argument("--velk", help="runs the single run when no record can be searched")
    parser.add_argument("--second", help="the second file of the single run")
    parser.add_argument("first")
    parser.add_argument("options", nargs=argparse.REMAINDER, help="after --: velk's options")
    args = parser.parse_args()
    options = args.options[1:] if args.options[:1] == ["--"] else args.options
    if args.shards < 1:
        fail("the number of shards must be at least 1")
    if bool(args.velk) != bool(args.second):
        fail("--velk and --second go together")
    recs = records(read_bytes(args.first), args.first)
    if args.velk and not any(r[2] >= args.min_span for r in recs):
        single_run_error(args.velk, options, args.first, args.second)
    sizes = partition([max(r[2], 1) for r in recs], args.shards)
    os.makedirs(args.outdir, exist_ok=True)
    plan = ["shard\trecords\tletters\tfirst record\tlast record\n"]
    at = 0
    width = len(str(args.shards))
    for k in range(args.shards):
        part = recs[at : at + sizes[k]] if k < len(sizes) else []
        at += len(part)
        ident = str(k + 1).zfill(width)
        letters = sum(r[2] for r in part)
        # velk drops records without letters and skips those shorter than every seed; a
        # shard of only such records is left empty and runs no search (velk would stop
        # there, finding nothing to index, where the single run goes on).
        searched = any(r[2] >= args.min_span for r in part)
        text = b"".join(r[1] for r in part) if searched else b""
        write_atomically(os.path.join(args.outdir, f"shard{ident}.fa"), text)
        names = [r[0][1:].decode(errors="replace") for r in part[:1] + part[-1:]] or ["", ""]
        plan.append(f"{ident}\t{len(part)}\t{letters}\t{names[0]}\t{names[-1]}\n")
    write_atomically(os.path.join(args.outdir, "plan.tsv"), "".join(plan).encode())
    total = sum(r[2] for r in recs)
    write_atomically(os.path.join(args.outdir, "first_length.txt"), f"{total}\n".encode())


if __name__ == "__main__":
    main()
