#!/usr/bin/env python3
"""Runs the sharded workflow on the two mitochondria (16 kb each, 2 shards) and checks what
it reruns and how it fails: a change of the options, of velk or of an input file reruns it
(an existing output is not taken as it is); a first file with nothing to search gives the
single run's error; mistakes of the --config line are named.

Ends with status 77 (skipped) when snakemake is not installed.

Usage: rerun_test.py --velk VELK --data DIR --snakefile FILE [TEST_CLASS...]
"""
import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIPPED = 77
ARGS = None
OLD = (1_000_000_000, 1_000_000_000)  # 2001: older than anything a run writes


class WorkflowCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="velk-rerun-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.first = self.copy("MT-human.fa")
        self.second = os.path.join(ARGS.data, "MT-orang.fa")

    def copy(self, name):
        target = os.path.join(self.folder, name)
        shutil.copy2(os.path.join(ARGS.data, name), target)
        return target

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def workflow(self, *entries, extra=()):
        """Runs the workflow with these --config entries, given to snakemake as they are
        (as a shell would pass them); first, second, shards and velk have defaults."""
        config = {"first": self.first, "second": self.second, "shards": "2",
                  "velk": ARGS.velk, "out": "merged.txt"}
        for entry in entries:
            key, value = entry.split("=", 1)
            config[key] = value
        command = ["snakemake", "-s", ARGS.snakefile, "--cores", "2", "--quiet", *extra,
                   "--config", *(f"{k}={v}" for k, v in config.items())]
        return subprocess.run(command, cwd=self.folder, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)

    def single(self, options, first=None, velk=None):
        return subprocess.run([velk or ARGS.velk, *options.split(), first or self.first,
                               self.second], stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def assert_merged_is_single_run(self, run, options, out="merged.txt"):
        self.assertEqual(run.returncode, 0, run.stdout)
        single = self.single(options)
        self.assertEqual(single.returncode, 0)
        self.assertEqual(self.read(out), single.stdout, f"{options}\n{run.stdout}")


class Reruns(WorkflowCase):
    def test_changed_options_rerun_and_unchanged_ones_do_not(self):
        self.assert_merged_is_single_run(self.workflow('options="-d 2"'), "-d 2")
        # Fewer alignments with the stricter E-value: the old output must not stay.
        self.assert_merged_is_single_run(self.workflow('options="-d 2 -E 1e-30"'),
                                         "-d 2 -E 1e-30")
        shard = self.path("merged.txt.shards/shard1.out")
        before = os.stat(shard).st_mtime_ns
        self.assert_merged_is_single_run(self.workflow('options="-d 2 -E 1e-30"'),
                                         "-d 2 -E 1e-30")
        self.assertEqual(os.stat(shard).st_mtime_ns, before, "the same run ran again")

    def test_an_input_replaced_by_an_older_file_reruns(self):
        self.second = self.copy("MT-orang.fa")
        self.assert_merged_is_single_run(self.workflow('options="-d 2"'), "-d 2")
        for target, other in [(self.first, "ba_contigs.fa"), (self.second, "MT-human.fa")]:
            shutil.copyfile(os.path.join(ARGS.data, other), target)
            os.utime(target, ns=OLD)
            self.assert_merged_is_single_run(self.workflow('options="-d 2"'), "-d 2")

    def test_another_velk_reruns(self):
        velk = self.write("velk.sh", f'#!/bin/sh\nexec "{ARGS.velk}" "$@"\n'.encode())
        os.chmod(velk, 0o755)
        run = self.workflow('options="-d 2"', f"velk={velk}")
        self.assert_merged_is_single_run(run, "-d 2")
        # A velk that finds fewer alignments, with an old date and the same path.
        self.write("velk.sh", f'#!/bin/sh\nexec "{ARGS.velk}" -E 1e-30 "$@"\n'.encode())
        os.utime(velk, ns=OLD)
        run = self.workflow('options="-d 2"', f"velk={velk}")
        self.assert_merged_is_single_run(run, "-d 2 -E 1e-30")

    def test_an_existing_out_is_replaced_and_a_folder_refused(self):
        # A file made before, and newer than the inputs, is not the merged output.
        self.write("merged.txt", b"not an output of these settings\n")
        self.assert_merged_is_single_run(self.workflow('options="-d 2"'), "-d 2")
        os.mkdir(self.path("folder"))
        run = self.workflow('options="-d 2"', "out=folder")
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("out=folder is a folder: give the file name of the merged output",
                      run.stdout)
        self.assertEqual(os.listdir(self.path("folder")), [])
        # The same work folder, another out.
        run = self.workflow('options="-d 2"', "work=shared")
        self.assert_merged_is_single_run(run, "-d 2")
        self.write("other.txt", b"newer than the work folder\n")
        self.assert_merged_is_single_run(self.workflow('options="-d 2"', "work=shared",
                                                       "out=other.txt"), "-d 2", "other.txt")


class NothingToSearch(WorkflowCase):
    def test_gives_the_single_runs_error(self):
        for text, options in [(b">a\n>b only headers\n", "-d 2"),
                              (b">a\nACGTACGTAC\n>b\nACG\n", "-d 2"),
                              (b">a\nACGTAC\n", "-d 3 -p ####-##")]:
            first = self.write("first.fa", text)
            single = self.single(options, first)
            self.assertEqual(single.returncode, 1)
            error = [line for line in single.stderr.decode().splitlines() if line.strip()]
            self.assertTrue(error)
            run = self.workflow(f'options="{options}"', f"first={first}")
            self.assertNotEqual(run.returncode, 0, run.stdout)
            for line in error:
                self.assertIn(line, run.stdout, text)
            self.assertIn(f'no record of "{first}" can be searched', run.stdout)
            self.assertFalse(os.path.exists(self.path("merged.txt")), text)


class ClearErrors(WorkflowCase):
    def test_a_pattern_cut_by_a_yaml_comment_is_named_with_a_hint(self):
        for options in ["-d 2 -p ##-#@##", "-p ##-# -d 2", "-d 2 --pattern #@#,##"]:
            run = self.workflow(f"options={options}", extra=["-n"])
            self.assertEqual(run.returncode, 1, run.stdout)
            self.assertIn("in options= has no value: its value seems to have been cut at a # "
                          "that YAML read as the start of a comment", run.stdout)
        # The two quotings the hint gives.
        for written in ["options=-d 2 -p '##-#@##'", 'options="-d 2 -p ##-#@##"']:
            run = self.workflow(written)
            self.assert_merged_is_single_run(run, "-d 2 -p ##-#@##")

    def test_standard_input_is_refused_by_name(self):
        for key, message in [("first", "first=- is standard input"),
                             ("second", "second=- is standard input"),
                             ("out", "out=- is standard output")]:
            run = self.workflow(f"{key}=-", extra=["-n"])
            self.assertEqual(run.returncode, 1, run.stdout)
            self.assertIn(message, run.stdout)
            self.assertIn("a file" if key == "out" else "it needs files", run.stdout)
            self.assertNotIn("['']", run.stdout)

    def test_a_broken_gzip_first_file_is_one_line_naming_it(self):
        with open(self.first, "rb") as f:
            packed = gzip.compress(f.read())
        for data, reason in [(packed[: len(packed) // 2], "truncated gzip stream"),
                             (packed[:10] + b"\0" * 64, "corrupt gzip stream")]:
            first = self.write("first.fa.gz", data)
            run = self.workflow(f"first={first}")
            self.assertNotEqual(run.returncode, 0, run.stdout)
            self.assertIn(f'split_fasta.py: "{first}": {reason}', run.stdout)
            self.assertNotIn("Traceback", run.stdout)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--velk", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--snakefile", required=True)
    ARGS, rest = parser.parse_known_args()
    if shutil.which("snakemake") is None:
        print("SKIPPED: snakemake is not installed (Debian package snakemake; "
              ".ci/install-deps test installs it)")
        return SKIPPED
    ARGS.velk = os.path.abspath(ARGS.velk)
    ARGS.data = os.path.abspath(ARGS.data)
    ARGS.snakefile = os.path.abspath(ARGS.snakefile)
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
