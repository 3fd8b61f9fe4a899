#!/usr/bin/env python3
"""Short reads cut from a genome, with the truth of where each came from, and a count of the
reads a search placed there. Deterministic for a given seed (standard library only), so that
bench/guard.sh and bench/peers.sh see the same reads on every machine.

  reads.py make GENOME OUT.fa TRUTH.tsv [--count N] [--length L] [--sub S] [--indel I]
                                        [--random R] [--seed X]
      N reads of about L bases, each cut from a random place of a random record of GENOME
      (records weighted by length), half of them reverse-complemented, with substitutions
      at rate S and indel events at rate I per base (lengths 1 to 5, mostly 1), plus R
      random reads homologous to nothing, mixed in among them.
      TRUTH.tsv: read, record, start, end (1-based, inclusive, on the genome), strand;
      a random read has record "*", start and end 0 and strand ".".

  reads.py placed TRUTH.tsv FORMAT OUTPUT
      Prints how many reads OUTPUT places: a read is placed when one of its alignments lies
      on its record, on its strand, and overlaps its origin. FORMAT is "tab" (the blast
      tabular columns: velk -d 2, blastn -outfmt 6, lastal -f BlastTab) or "paf" (minimap2),
      with the read as the query.
"""
import argparse
import random
import sys

COMPLEMENT = str.maketrans("ACGT", "TGCA")


def read_fasta(path):
    records, name, parts = [], None, []
    with open(path) as f:
        for line in f:
            if line.startswith(">"):
                if name is not None:
                    records.append((name, "".join(parts).upper()))
                name, parts = (line[1:].split() or [""])[0], []
            else:
                parts.append(line.strip())
    if name is not None:
        records.append((name, "".join(parts).upper()))
    return records


def mutate(rng, seq, sub, indel):
    out = []
    i = 0
    while i < len(seq):
        if rng.random() < indel:
            size = 1
            while size < 5 and rng.random() < 0.3:
                size += 1
            if rng.random() < 0.5:
                out.append("".join(rng.choice("ACGT") for _ in range(size)))
            else:
                i += size
                continue
        base = seq[i]
        if rng.random() < sub:
            base = rng.choice([b for b in "ACGT" if b != base])
        out.append(base)
        i += 1
    return "".join(out)


def make(args):
    rng = random.Random(args.seed)
    records = [(n, s) for n, s in read_fasta(args.genome) if len(s) >= args.length]
    if not records:
        sys.exit("reads.py: no record of %s is %d bases long" % (args.genome, args.length))
    weights = [len(s) for _, s in records]
    kinds = [True] * args.count + [False] * args.random
    rng.shuffle(kinds)
    with open(args.out, "w") as out, open(args.truth, "w") as truth:
        for number, real in enumerate(kinds, 1):
            name = "r%d" % number
            if not real:
                seq = "".join(rng.choice("ACGT") for _ in range(args.length))
                truth.write("%s\t*\t0\t0\t.\n" % name)
            else:
                while True:
                    record, genome = rng.choices(records, weights)[0]
                    start = rng.randrange(len(genome) - args.length + 1)
                    piece = genome[start:start + args.length]
                    if set(piece) <= set("ACGT"):
                        break
                seq = mutate(rng, piece, args.sub, args.indel)
                strand = "+"
                if rng.random() < 0.5:
                    seq = seq.translate(COMPLEMENT)[::-1]
                    strand = "-"
                truth.write("%s\t%s\t%d\t%d\t%s\n" % (name, record, start + 1,
                                                       start + args.length, strand))
            out.write(">%s\n%s\n" % (name, seq))


def alignments(fmt, path):
    """Yields (read, record, low, high, strand) with 1-based inclusive genome positions."""
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            col = line.rstrip("\n").split("\t")
            if fmt == "paf":
                yield col[0], col[5], int(col[7]) + 1, int(col[8]), col[4]
            else:
                qs, qe, ss, se = (int(c) for c in col[6:10])
                strand = "+" if (qs <= qe) == (ss <= se) else "-"
                yield col[0], col[1], min(ss, se), max(ss, se), strand


def placed(args):
    truth = {}
    with open(args.truth) as f:
        for line in f:
            name, record, start, end, strand = line.split()
            if record != "*":
                truth[name] = (record, int(start), int(end), strand)
    found = set()
    for name, record, low, high, strand in alignments(args.format, args.output):
        origin = truth.get(name)
        if origin and origin[0] == record and origin[3] == strand and \
                low <= origin[2] and high >= origin[1]:
            found.add(name)
    print(len(found))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    m = sub.add_parser("make")
    m.add_argument("genome")
    m.add_argument("out")
    m.add_argument("truth")
    m.add_argument("--count", type=int, default=1000)
    m.add_argument("--length", type=int, default=150)
    m.add_argument("--sub", type=float, default=0.01)
    m.add_argument("--indel", type=float, default=0.001)
    m.add_argument("--random", type=int, default=0)
    m.add_argument("--seed", type=int, default=1)
    p = sub.add_parser("placed")
    p.add_argument("truth")
    p.add_argument("format", choices=["tab", "paf"])
    p.add_argument("output")
    args = parser.parse_args()
    make(args) if args.command == "make" else placed(args)


if __name__ == "__main__":
    main()
