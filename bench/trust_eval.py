#!/usr/bin/env python3
"""Helpers of bench/trust.sh (standard library only).

  trust_eval.py seed TEXT                      a 31-bit seed drawn from TEXT (unrelated
                                               seeds for unrelated texts)
  trust_eval.py random N GC SEED OUT.fa        a random record, i.i.d. bases at GC
  trust_eval.py shuffle IN.fa SEED OUT.fa      the A/C/G/T of IN in shuffled 2-base blocks
  trust_eval.py counts TAB...                  counts at E <= 10, 1, 0.1, 0.01 per file
  trust_eval.py truth TRUTH.tsv TAB            sensitivity, false-positive bases, lines
  trust_eval.py redundant TAB                  lines and lines inside a longer line

TAB is BLAST tabular (-outfmt 6, velk -d 2 -F, lastal -f BlastTab), query = first file.
A base of a line is a true positive when it lies in a truth segment whose other side
overlaps the line's, on the same strand; sensitivity is the share of the first file's truth
bases covered by true positives; every other base of a line is a false positive.
"""
import bisect
import hashlib
import random
import sys


def write_fasta(path, name, seq):
    with open(path, "w") as f:
        f.write(f">{name}\n")
        for i in range(0, len(seq), 80):
            f.write(seq[i:i + 80] + "\n")


def read_bases(path):
    s = "".join(l.strip() for l in open(path) if not l.startswith(">")).upper()
    return "".join(c for c in s if c in "ACGT")


def lines_of(path):
    out = []
    for l in open(path):
        if l.startswith("#"):
            continue
        f = l.rstrip("\n").split("\t")
        if len(f) < 12:
            continue
        q0, q1, s0, s1 = map(int, f[6:10])
        strand = "+"
        if q0 > q1:
            q0, q1, strand = q1, q0, "-"
        if s0 > s1:
            s0, s1 = s1, s0
            strand = "-" if strand == "+" else "+"
        out.append((q0, q1, s0, s1, strand, float(f[10]), int(f[3])))
    return out


def counts(paths):
    for p in paths:
        e = [l[5] for l in lines_of(p)]
        print(" ".join(str(sum(1 for v in e if v <= t)) for t in (10, 1, 0.1, 0.01)))


def truth(truth_path, tab):
    segs = []
    for l in open(truth_path):
        if l.startswith("#"):
            continue
        a0, a1, d0, d1, st = l.split()[:5]
        segs.append((int(a0), int(a1), int(d0), int(d1), st))
    segs.sort()
    starts = [s[0] for s in segs]
    longest = max((s[1] - s[0] for s in segs), default=0)
    covered = set()
    fp = 0
    rows = lines_of(tab)
    for q0, q1, s0, s1, st, _, _ in rows:
        inside = set()
        i = bisect.bisect_right(starts, q1) - 1
        while i >= 0 and segs[i][0] >= q0 - longest:
            a0, a1, d0, d1, sst = segs[i]
            if a1 >= q0 and sst == st and d1 >= s0 and d0 <= s1:
                inside.update(range(max(q0, a0), min(q1, a1) + 1))
            i -= 1
        covered |= inside
        fp += q1 - q0 + 1 - len(inside)
    total = sum(s[1] - s[0] + 1 for s in segs)
    print(f"{len(covered) / total:.4f} {fp} {len(rows)}")


def redundant(tab):
    """Lines whose two intervals lie half or more inside those of a longer line of the same
    strand, near its diagonal (within 30 of the line joining its ends)."""
    rows = lines_of(tab)
    red = 0
    # A container overlaps x on the first sequence: only the rows that start within the
    # longest line before x's end are tried (tools with many short lines stay fast).
    order = sorted(range(len(rows)), key=lambda i: rows[i][0])
    starts = [rows[i][0] for i in order]
    longest = max((r[1] - r[0] for r in rows), default=0)
    def share(a0, a1, b0, b1):
        return max(0, min(a1, b1) - max(a0, b0) + 1) / (a1 - a0 + 1)
    for i, x in enumerate(rows):
        hi = bisect.bisect_right(starts, x[1])
        lo = bisect.bisect_left(starts, x[0] - longest)
        for j in order[lo:hi]:
            y = rows[j]
            if i == j or y[4] != x[4] or y[6] <= x[6]:
                continue
            if share(x[0], x[1], y[0], y[1]) < 0.5 or share(x[2], x[3], y[2], y[3]) < 0.5:
                continue
            t = (x[0] - y[0]) / max(1, y[1] - y[0])
            if x[4] == "+":
                dx, dy = x[2] - x[0], (y[2] - y[0]) * (1 - t) + (y[3] - y[1]) * t
            else:
                dx, dy = x[3] + x[0], (y[3] + y[0]) * (1 - t) + (y[2] + y[1]) * t
            if abs(dx - dy) <= 30:
                red += 1
                break
    print(f"{len(rows)} {red}")


def seed_of(text):
    """Python's generator seeded with neighbouring integers gives unrelated streams, but a
    seed offset (TRUST_SEED) must not make one run's second sequence another run's first:
    every sequence's seed is a hash of what it is."""
    return int.from_bytes(hashlib.sha256(text.encode()).digest()[:4], "big") & 0x7FFFFFFF


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "seed":
        print(seed_of(args[0]))
    elif cmd == "random":
        n, gc, seed, out = int(args[0]), float(args[1]), int(args[2]), args[3]
        r = random.Random(seed)
        w = [(1 - gc) / 2, gc / 2, gc / 2, (1 - gc) / 2]
        write_fasta(out, f"random{seed}", "".join(r.choices("ACGT", weights=w, k=n)))
    elif cmd == "shuffle":
        s = read_bases(args[0])
        r = random.Random(int(args[1]))
        blocks = [s[i:i + 2] for i in range(0, len(s) - 1, 2)]
        r.shuffle(blocks)
        write_fasta(args[2], f"shuffled{args[1]}", "".join(blocks))
    elif cmd == "counts":
        counts(args)
    elif cmd == "truth":
        truth(args[0], args[1])
    elif cmd == "redundant":
        redundant(args[0])
    else:
        sys.exit(f"trust_eval.py: unknown command {cmd}")


if __name__ == "__main__":
    main()
