#!/usr/bin/env python3
"""Sensitivity and false-positive bases of an alignment list against simulate.py's truth.

Usage: truth_score.py TRUTH FORMAT ALIGNMENTS
  TRUTH       truth.tsv of simulate.py (anc_start anc_end desc_start desc_end strand,
              1-based inclusive; '-' pairs the ancestor with the reverse complement)
  FORMAT      velk      tabular (-d 2) with the ancestor as the first file (query)
              blasttab  BLAST tabular with the descendant as the query (blastn -outfmt 6,
                        lastal -f BlastTab)
              paf       PAF with the descendant as the query (minimap2)
  ALIGNMENTS  the tool's output ('-' for standard input)

Prints "sensitivity FPBASES": the fraction of the ancestor bases of the truth segments that
some alignment covers at the right place, and the ancestor bases of alignments that lie at
no true place (summed over alignments). An ancestor base x of a truth segment counts as
found by an alignment when the alignment spans x on the ancestor and, on the descendant,
the place the segment pairs x with (read linearly between the segment's ends, within 20
bases plus 0.5 % of its length for the indels that bend it): so an alignment that runs on
through a deleted or inserted stretch, or that joins several islands, still finds the
homologous bases it passes, and the rest of its bases count as false. Repeat copies inside
the ancestor that a tool aligns count as false positives for every tool alike.
"""
import bisect
import sys


def read_truth(path):
    segs = []
    with open(path) as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            a1, a2, d1, d2, s = line.split()[:5]
            segs.append((int(a1), int(a2), int(d1), int(d2), s))
    segs.sort()
    return segs


def read_alignments(path, fmt):
    """Yields (a1, a2, d1, d2, strand), 1-based inclusive, a1 <= a2 and d1 <= d2."""
    f = sys.stdin if path == '-' else open(path)
    for line in f:
        if line.startswith('#') or not line.strip():
            continue
        c = line.rstrip('\n').split('\t')
        if fmt == 'paf':
            if len(c) < 9:
                continue
            d1, d2 = int(c[2]) + 1, int(c[3])
            a1, a2 = int(c[7]) + 1, int(c[8])
            yield a1, a2, d1, d2, c[4]
            continue
        if len(c) < 10:
            continue
        q1, q2, s1, s2 = int(c[6]), int(c[7]), int(c[8]), int(c[9])
        if fmt == 'velk':
            a1, a2, d1, d2 = q1, q2, s1, s2
        else:
            a1, a2, d1, d2 = s1, s2, q1, q2
        strand = '+' if (a1 <= a2) == (d1 <= d2) else '-'
        yield min(a1, a2), max(a1, a2), min(d1, d2), max(d1, d2), strand


def implied(a1, a2, d1, d2, strand, x):
    """Descendant position that ancestor position x maps to on a straight line."""
    t = 0.0 if a2 == a1 else (x - a1) / (a2 - a1)
    if strand == '+':
        return d1 + t * (d2 - d1)
    return d2 - t * (d2 - d1)


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in ('velk', 'blasttab', 'paf'):
        sys.exit(__doc__)
    segs = read_truth(sys.argv[1])
    starts = [s[0] for s in segs]
    # Ends never decrease along the sorted segments when they do not overlap; the running
    # maximum keeps the search right when they do.
    max_end = []
    m = 0
    for s in segs:
        m = max(m, s[1])
        max_end.append(m)
    size = max((s[1] for s in segs), default=0) + 1
    covered = bytearray(size)
    false_bases = 0
    for a1, a2, d1, d2, strand in read_alignments(sys.argv[3], sys.argv[2]):
        good = []
        i = bisect.bisect_right(starts, a2) - 1
        while i >= 0 and max_end[i] >= a1:
            t1, t2, u1, u2, ts = segs[i]
            i -= 1
            if ts != strand or t2 < a1:
                continue
            x1, x2 = max(a1, t1), min(a2, t2)
            tol = 20 + 0.005 * (t2 - t1 + 1)
            # The ancestor bases of [x1, x2] whose partner lies within [d1 - tol, d2 + tol].
            y1 = implied(t1, t2, u1, u2, ts, x1)
            y2 = implied(t1, t2, u1, u2, ts, x2)
            lo_d, hi_d = d1 - tol, d2 + tol
            if y1 == y2:
                if lo_d <= y1 <= hi_d:
                    good.append((x1, x2))
                continue
            # x as a function of the partner position y, on the straight line (x1,y1)-(x2,y2)
            def at(y):
                return x1 + (y - y1) * (x2 - x1) / (y2 - y1)
            g1, g2 = sorted((at(max(min(y1, y2), lo_d)), at(min(max(y1, y2), hi_d))))
            if min(y1, y2) > hi_d or max(y1, y2) < lo_d:
                continue
            g1, g2 = max(x1, int(round(g1))), min(x2, int(round(g2)))
            if g1 <= g2:
                good.append((g1, g2))
        inside = 0
        last = 0
        for x1, x2 in sorted(good):
            covered[x1:x2 + 1] = b'\x01' * (x2 - x1 + 1)
            lo = max(x1, last + 1)
            if x2 >= lo:
                inside += x2 - lo + 1
                last = x2
        false_bases += (a2 - a1 + 1) - inside
    total = sum(s[1] - s[0] + 1 for s in segs)
    hit = 0
    for s in segs:
        hit += covered.count(1, s[0], s[1] + 1)
    print(f"{hit / total if total else 0.0:.4f} {false_bases}")


if __name__ == '__main__':
    main()
