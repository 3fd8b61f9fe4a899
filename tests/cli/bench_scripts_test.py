#!/usr/bin/env python3
"""The measuring scripts of bench/: truth_score.py on hand-made truths and alignments in its
three formats, and seed_design.py against hit probabilities known in closed form.

Usage: bench_scripts_test.py BENCH_FOLDER
"""
import os
import subprocess
import sys
import tempfile
import unittest

BENCH = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                                 '..', '..', 'bench')


def run(script, *args):
    r = subprocess.run([sys.executable, os.path.join(BENCH, script), *args],
                       capture_output=True, text=True, check=True)
    return r.stdout


class TruthScore(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.truth = self.write('truth.tsv', '#anc_start\tanc_end\tdesc_start\tdesc_end\tstrand\n'
                                '1\t1000\t101\t1100\t+\n'
                                '2001\t3000\t5001\t6000\t-\n')

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, 'w') as f:
            f.write(text)
        return path

    def score(self, fmt, lines):
        out = run('truth_score.py', self.truth, fmt, self.write('a.out', ''.join(lines)))
        sens, fp = out.split()
        return float(sens), int(fp)

    def test_velk_tabular_half_of_each_segment_and_a_misplaced_alignment(self):
        row = 'ancestor\tdescendant\t80\t500\t0\t0\t{}\t{}\t{}\t{}\t0\t100\n'
        sens, fp = self.score('velk', [
            '# Fields: ...\n',
            row.format(1, 500, 101, 600),       # forward, at its place
            row.format(2501, 3000, 5500, 5001),  # reverse: ancestor 2501 pairs with 5500
            row.format(501, 1000, 3001, 3500),  # right ancestor bases, wrong partner
        ])
        self.assertAlmostEqual(sens, 0.5, places=3)
        self.assertEqual(fp, 500)

    def test_blast_tabular_with_the_descendant_as_query(self):
        row = 'descendant\tancestor\t80\t1000\t0\t0\t{}\t{}\t{}\t{}\t0\t100\n'
        sens, fp = self.score('blasttab', [row.format(101, 1100, 1, 1000),
                                           row.format(5001, 6000, 3000, 2001)])
        self.assertAlmostEqual(sens, 1.0, places=3)
        self.assertEqual(fp, 0)

    def test_paf_is_zero_based_and_an_alignment_past_a_segment_counts_its_excess(self):
        # minimap2 coordinates: 0-based starts, exclusive ends; target = ancestor.
        sens, fp = self.score('paf', [
            'descendant\t9000\t100\t1300\t+\tancestor\t9000\t0\t1200\t1000\t1200\t60\n'])
        self.assertAlmostEqual(sens, 0.5, places=3)
        self.assertEqual(fp, 200)


class SeedDesign(unittest.TestCase):
    def probabilities(self, *args):
        fields = run('seed_design.py', *args).split('\t')
        return float(fields[3].split()[1]), float(fields[4].split()[1])

    def test_one_position_seed_is_a_coin_per_base(self):
        # '#' hits a base with probability (1 - sub)(1 - indel); none in L bases: (1 - q)^L.
        q = 0.75 * 0.98
        p1, p2 = self.probabilities('--sub', '0.25', '--indel', '0.02', '--length', '10', '#')
        self.assertAlmostEqual(p1, 1 - (1 - q) ** 10, places=4)
        at_most_one = (1 - q) ** 10 + 10 * q * (1 - q) ** 9
        self.assertAlmostEqual(p2, 1 - at_most_one, places=4)

    def test_joker_and_transition_positions(self):
        # '#-#' on 3 bases: first and last must match; '@' accepts a transition too.
        p1, _ = self.probabilities('--sub', '0.3', '--indel', '0', '--length', '3', '#-#')
        self.assertAlmostEqual(p1, 0.7 * 0.7, places=4)
        p1, _ = self.probabilities('--sub', '0.3', '--indel', '0', '--length', '1', '@')
        self.assertAlmostEqual(p1, 0.7 + 0.2, places=4)

    def test_a_set_hits_at_least_as_often_as_each_of_its_seeds(self):
        one, _ = self.probabilities('--length', '60', '###-##')
        both, _ = self.probabilities('--length', '60', '###-##,##-###')
        self.assertGreaterEqual(both, one)


if __name__ == '__main__':
    unittest.main()
