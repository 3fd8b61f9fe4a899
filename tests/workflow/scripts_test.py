#!/usr/bin/env python3
"""Unit tests of the workflow's helper scripts: the split of the first file, the option
check and the merge. Standard library only.

Usage: scripts_test.py SCRIPTS_DIR
"""
import gzip
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "workflow", "scripts")
sys.path.insert(0, SCRIPTS)
import split_fasta  # noqa: E402
import velk_options  # noqa: E402


def run_split(text, shards, name="first.fa", extra=(), after=()):
    folder = tempfile.mkdtemp()
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(gzip.compress(text) if name.endswith(".gz") else text)
    run = subprocess.run([sys.executable, os.path.join(SCRIPTS, "split_fasta.py"), "--shards",
                          str(shards), "--outdir", os.path.join(folder, "out"), *extra, path, *after],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    shards_text = []
    if run.returncode == 0:
        out = os.path.join(folder, "out")
        for n in sorted(os.listdir(out)):
            if n.startswith("shard"):
                with open(os.path.join(out, n), "rb") as f:
                    shards_text.append(f.read())
        with open(os.path.join(out, "first_length.txt")) as f:
            length = int(f.read())
    else:
        length = None
    return run, shards_text, length


class Partition(unittest.TestCase):
    def test_smallest_largest_shard_in_order(self):
        cases = [
            ([5, 5, 5, 5], 2, [2, 2]),
            ([10, 1, 1, 1, 1], 2, [1, 4]),
            ([1, 1, 1, 10], 3, [2, 1, 1]),
            ([3, 3], 4, [1, 1]),
            ([7], 1, [1]),
            ([1, 2, 3, 4, 5, 6, 7, 8, 9], 3, [5, 2, 2]),
        ]
        for lengths, count, sizes in cases:
            got = split_fasta.partition(lengths, count)
            self.assertEqual(sum(got), len(lengths))
            self.assertEqual(len(got), min(count, len(lengths)), (lengths, count))
            # The largest shard is as small as any cut into that many runs allows.
            at, largest = 0, 0
            for s in got:
                largest = max(largest, sum(lengths[at : at + s]))
                at += s
            at, best = 0, 0
            for s in sizes:
                best = max(best, sum(lengths[at : at + s]))
                at += s
            self.assertEqual(largest, best, (lengths, count, got))


class Split(unittest.TestCase):
    def test_shards_hold_whole_records_in_order_and_count_the_letters(self):
        text = (b">a one\nACGTNacgt\nXX**\n>b\r\nAC\rGT\n#c\nRYKM\n\n:d\nACGTACGTACGTACGT\n"
                b">empty\n")
        for name in ("first.fa", "first.fa.gz"):
            run, shards, length = run_split(text, 3, name)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(len(shards), 3)
            # The last record has no letter: velk drops it, and a shard of it alone is empty.
            self.assertIn(b"".join(shards), (text, text[: -len(b">empty\n")]))
            self.assertEqual(length, 9 + 4 + 4 + 16)
            self.assertTrue(all(s.startswith((b">", b"#", b":")) for s in shards if s))

    def test_fewer_records_than_shards_leaves_empty_shards(self):
        run, shards, length = run_split(b">a\nACGT\n>b\nACGT\n", 4)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(shards, [b">a\nACGT\n", b">b\nACGT\n", b"", b""])
        self.assertEqual(length, 8)

    def test_a_shard_of_records_without_letters_is_empty(self):
        run, shards, _ = run_split(b">a\nACGTACGT\n>b\n>c\n", 2)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(shards, [b">a\nACGTACGT\n", b""])

    def test_a_shard_of_records_shorter_than_every_seed_is_empty(self):
        text = b">long\n" + b"ACGT" * 10 + b"\n>short\nACGTACGTAC\n>tiny\nACG\n"
        run, shards, length = run_split(text, 2, extra=("--min-span", "12"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(shards, [b">long\n" + b"ACGT" * 10 + b"\n", b""])
        self.assertEqual(length, 53)
        _, shards, _ = run_split(text, 2, extra=("--min-span", "10"))
        self.assertEqual(shards[1], b">short\nACGTACGTAC\n>tiny\nACG\n")

    def test_files_velk_would_read_differently_are_refused(self):
        for text, message in [(b"ACGT\n>a\nACGT\n", b"before its first header"),
                              (b"ACGT\n", b"no header line")]:
            run, _, _ = run_split(text, 2)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn(message, run.stderr)


    def test_a_broken_gzip_file_is_one_line_naming_it(self):
        packed = gzip.compress(b">a\n" + b"ACGT" * 1000 + b"\n")
        for data, message in [(packed[: len(packed) // 2], b"truncated gzip stream"),
                              (packed[:10] + b"\0" * 32, b"corrupt gzip stream")]:
            run, _, _ = run_split(data, 2, "first.fa")
            self.assertEqual(run.returncode, 1)
            lines = run.stderr.splitlines()
            self.assertEqual(len(lines), 1, run.stderr)
            self.assertRegex(lines[0], rb'^split_fasta.py: ".*first.fa": ' + message)

    def test_nothing_to_search_gives_the_single_runs_error(self):
        # A stand-in for velk that says how it was run and fails, as velk does on a file
        # with nothing to index.
        folder = tempfile.mkdtemp()
        velk = os.path.join(folder, "velk")
        with open(velk, "w") as f:
            f.write('#!/bin/sh\necho "velk error for: $*" >&2\nexit 1\n')
        os.chmod(velk, 0o755)
        single = ("--velk", velk, "--second", "second.fa")
        for text, min_span in [(b">a\n>b\n", 1), (b">a\nACGT\n>b\nAC\n", 5)]:
            run, _, _ = run_split(text, 2, extra=("--min-span", str(min_span), *single),
                                  after=("--", "-d", "2"))
            self.assertEqual(run.returncode, 1)
            self.assertRegex(run.stderr, rb"^velk error for: -d 2 \S*first.fa second.fa\n"
                                         rb'split_fasta.py: no record of ".*first.fa" can be '
                                         rb"searched, so no shard would run; the single run ")
        run, shards, _ = run_split(b">a\nACGT\n>b\nACGTAC\n", 2,
                                   extra=("--min-span", "5", *single), after=("--", "-d", "2"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(shards, [b"", b">b\nACGTAC\n"])


class Options(unittest.TestCase):
    def test_mergeable_options_pass_unchanged(self):
        for options in ["", "-d 2", "-d 5 -s 70 -E 1e-5", "-s 14 -r 1 -l -F", "-s 31",
                        "--sort 78", "-p '##-#@,###' -C 5,-4", "--second-length 1000",
                        "-S 0", "-P 4 -q", "--preset near -d 2",
                        "--drop-contained --split-joins --preset fast"]:
            self.assertIsInstance(velk_options.check(options), list, options)
        self.assertEqual(velk_options.check("-p '#@ #'"), ["-p", "#@ #"])

    def test_refusals_name_the_option(self):
        cases = [
            ("-s 0", "-s 0 cannot be merged"), ("-s 28", "-s 28 cannot be merged"),
            ("-s 45", "-s 45 cannot be merged"), ("-s 52", "-s 52 cannot be merged"),
            ("-s 63", "-s 63 cannot be merged"), ("-s 80", "-s 80 cannot be merged"),
            ("-s 14 --sort 4", "-s 4 cannot be merged"), ("-s x", "the sort order is a number"),
            ("-O 10", "per_shard_output_limit=true"), ("--nbO 1", "per_shard_output_limit"),
            ("-S 2", '"-S 2" cannot be used'), ("-o out.txt", '"-o" cannot be used'),
            ("-h", '"-h" cannot be used'), ("--version", '"--version" cannot be used'),
            ("--dotplot a.svg", '"--dotplot" cannot be used'),
            ("--first-length 5", '"--first-length" cannot be used'),
            ("--first-composition a.fa", '"--first-composition" cannot be used'),
            ("--calibrated", "a shard holds only some of them"),
            ("--preset", '"--preset" in options= has no value'),
            ("-d", '"-d" in options= has no value'), ("a.fa", "give the files as first="),
            ("--bogus", "not a velk option"), ("-p '##", "cannot be read"),
        ]
        for options, message in cases:
            with self.assertRaises(velk_options.OptionError, msg=options) as e:
                velk_options.check(options)
            self.assertIn(message, str(e.exception), options)

    def test_a_value_cut_by_a_yaml_comment_gets_a_hint(self):
        hint = "cut at a # that YAML read as the start of a comment"
        # (options as YAML read them, as written on the command line, hint expected)
        cases = [("-d 2 -p", "-d 2 -p ##-#", True), ("-p", "-p #@# -d 2", True),
                 ("-d 2 -E", "-d 2 -E #", True), ("-d 2 -p", None, True),
                 ("-d 2 --pattern", None, True), ("-d", "-d", False), ("-d 2 -E", None, False)]
        for options, written, expected in cases:
            with self.assertRaises(velk_options.OptionError, msg=options) as e:
                velk_options.check(options, written=written)
            self.assertIn("in options= has no value", str(e.exception))
            self.assertEqual(hint in str(e.exception), expected, (options, written))

    def test_threads_follow_the_last_dash_p(self):
        for options, expected in [("", None), ("-P 4", 4), ("-P 2 --threads 6", 6),
                                  ("-d 2", None)]:
            self.assertEqual(velk_options.threads(velk_options.check(options)), expected)

    def test_min_span_follows_the_last_pattern_option(self):
        for options, expected in [("", 12), ("-p '##-#'", 4), ("-p ##,#@#-## --pattern #-#-#", 5),
                                  ("-p '###,#'", 1)]:
            self.assertEqual(velk_options.min_span(velk_options.check(options)), expected)

    def test_output_limit_passes_when_asked_per_shard(self):
        self.assertEqual(velk_options.check("-O 10", per_shard_output_limit=True), ["-O", "10"])


class Merge(unittest.TestCase):
    def merge(self, header, outputs):
        folder = tempfile.mkdtemp()
        paths = []
        for k, data in enumerate([header] + outputs):
            paths.append(os.path.join(folder, f"{k}.out"))
            with open(paths[-1], "wb") as f:
                f.write(data)
        target = os.path.join(folder, "merged.txt")
        run = subprocess.run([sys.executable, os.path.join(SCRIPTS, "merge_outputs.py"),
                              "--header", paths[0], "--out", target, *paths[1:]],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        merged = None
        if os.path.exists(target):
            with open(target, "rb") as f:
                merged = f.read()
        return run, merged, os.listdir(folder)

    def test_keeps_one_header_and_the_shards_in_order(self):
        run, merged, _ = self.merge(b"# h\n", [b"# h\n1\n", b"", b"# h\n", b"# h\n2\n3\n"])
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(merged, b"# h\n1\n2\n3\n")
        run, merged, _ = self.merge(b"", [b"a\n", b"b\n"])
        self.assertEqual(merged, b"a\nb\n")

    def test_an_output_without_the_header_is_an_error_and_leaves_nothing(self):
        run, merged, files = self.merge(b"# h\n", [b"# h\n1\n", b"2\n"])
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"does not begin with the header", run.stderr)
        self.assertIsNone(merged)
        self.assertFalse([f for f in files if f.endswith(".tmp")])


if __name__ == "__main__":
    unittest.main()
