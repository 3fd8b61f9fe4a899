#!/usr/bin/env python3
"""Exact hit probability of a set of spaced seeds on a homology model, and a search for sets.

The homology model is the one bench pairs are simulated with: each position of a homologous
region is a match, a transition or a transversion (substitution rate SUB, two thirds of the
substitutions transitions), and an indel event starts at a position with probability INDEL;
a window that spans an indel hits with no pattern (the bases after it are misaligned). '#'
needs a match, '@' a match or a transition, '-' anything.

Dynamic programming over the positions of a region: the state is, for every pattern, the set
of window starts still compatible with the letters read (a bit mask), together with the
number of hit positions seen so far (0, 1, or 2 and more); its probability is summed over
all histories. One pass to the longest region gives, for every region length L, the
probability of at least one hit position (the criterion -c 1) and of at least two (a proxy of
-c 2, which wants a second hit close by on a near diagonal). Regions are weighted by their
bases: lengths exponential with mean MEAN, at least 30 (simulate.py's islands), or one fixed
length with --length.

Usage:
  seed_design.py [--sub 0.25] [--indel 0.02] [--mean 300 | --length L] PATTERN[,PATTERN...]...
      prints, for each set: weight of every pattern, random hits per Mb^2 (both strands),
      P(>=1 hit) and P(>=2 hits) averaged over the bases of the regions
  seed_design.py --search WEIGHT --span MAXSPAN [--count N] [--tries T] [--random-seed R] ...
      draws T random patterns of WEIGHT bits ('#' only, first and last position '#') of span
      at most MAXSPAN, keeps the best single one by P(>=1 hit), then greedily adds the
      pattern that raises the set's P(>=1 hit) most, up to N patterns
"""
import argparse
import math
import random

MAX_L_FACTOR = 4  # regions up to 4 means long carry 90 % of the bases, and nearly all misses


def symbol_probs(sub, indel):
    # 0 transversion, 1 transition, 2 match, 3 indel (no pattern position accepts it)
    p = [sub / 3.0, 2.0 * sub / 3.0, 1.0 - sub, 0.0]
    p = [x * (1.0 - indel) for x in p]
    p[3] = indel
    return p


def accept_masks(pattern):
    masks = [0, 0, 0, 0]
    for o, ch in enumerate(pattern):
        ok = {'#': (2,), '@': (1, 2)}.get(ch, (0, 1, 2))
        for x in ok:
            masks[x] |= 1 << o
    return masks


def hit_curves(patterns, probs, max_len):
    """no_hit[L], fewer_than_two[L] for L = 0 .. max_len."""
    acc = [accept_masks(p) for p in patterns]
    full = [1 << len(p) for p in patterns]
    symbols = [x for x in range(4) if probs[x] > 0]
    states = {(tuple(0 for _ in patterns), 0): 1.0}
    none_curve = [1.0]
    one_curve = [1.0]
    for _ in range(max_len):
        nxt = {}
        for (alive, hits), pr in states.items():
            for x in symbols:
                px = pr * probs[x]
                new = []
                hit = False
                for i, a in enumerate(alive):
                    n = ((a | 1) & acc[i][x]) << 1
                    if n & full[i]:
                        hit = True
                        n &= full[i] - 1
                    new.append(n)
                h = min(2, hits + (1 if hit else 0))
                if h == 2:
                    key = (None, 2)  # absorbed: nothing more to learn
                else:
                    key = (tuple(new), h)
                nxt[key] = nxt.get(key, 0.0) + px
        states = {k: v for k, v in nxt.items() if k[0] is not None}
        none_curve.append(sum(v for k, v in states.items() if k[1] == 0))
        one_curve.append(sum(states.values()))
    return none_curve, one_curve


def base_weights(mean, length, max_len):
    if length:
        return {length: 1.0}
    w = {}
    for L in range(30, max_len + 1):
        w[L] = L * math.exp(-(L - 30) / mean)
    s = sum(w.values())
    return {L: v / s for L, v in w.items()}


def evaluate(patterns, args):
    max_len = args.length or int(args.mean * MAX_L_FACTOR)
    none_c, one_c = hit_curves(patterns, symbol_probs(args.sub, args.indel), max_len)
    weights = base_weights(args.mean, args.length, max_len)
    p1 = sum(w * (1.0 - none_c[L]) for L, w in weights.items())
    p2 = sum(w * (1.0 - one_c[L]) for L, w in weights.items())
    return p1, p2


def weight_of(p):
    return sum(2 if c == '#' else 1 if c == '@' else 0 for c in p)


def random_hits(patterns):
    # expected random hits for 1 Mb against 1 Mb, both strands
    return sum(2.0 * 1e12 / 2.0 ** weight_of(p) for p in patterns)


def random_pattern(rng, weight, max_span):
    n = weight // 2
    span = rng.randint(n, max_span)
    inner = sorted(rng.sample(range(1, span - 1), n - 2))
    chars = ['-'] * span
    for i in [0, span - 1] + inner:
        chars[i] = '#'
    return ''.join(chars)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--sub', type=float, default=0.25)
    ap.add_argument('--indel', type=float, default=0.02)
    ap.add_argument('--mean', type=float, default=300.0)
    ap.add_argument('--length', type=int, default=0)
    ap.add_argument('--search', type=int, default=0, metavar='WEIGHT')
    ap.add_argument('--span', type=int, default=22)
    ap.add_argument('--count', type=int, default=2)
    ap.add_argument('--tries', type=int, default=60)
    ap.add_argument('--random-seed', type=int, default=1)
    ap.add_argument('sets', nargs='*')
    args = ap.parse_args()
    if args.search:
        rng = random.Random(args.random_seed)
        pool = sorted({random_pattern(rng, args.search, args.span) for _ in range(args.tries)})
        chosen = []
        for _ in range(args.count):
            best = max(pool, key=lambda p: evaluate(chosen + [p], args)[0])
            chosen.append(best)
            pool.remove(best)
            p1, p2 = evaluate(chosen, args)
            print(f"{','.join(chosen)}\t{p1:.4f}\t{p2:.4f}\t{random_hits(chosen):.3g}", flush=True)
        return
    for s in args.sets:
        pats = s.split(',')
        p1, p2 = evaluate(pats, args)
        weights = '+'.join(str(weight_of(p)) for p in pats)
        print(f"{s}\tweight {weights}\thits/Mb2 {random_hits(pats):.3g}\t"
              f"P1 {p1:.4f}\tP2 {p2:.4f}", flush=True)


if __name__ == '__main__':
    main()
