#!/usr/bin/env python3
"""Runs the sharded workflow locally and compares its merged output with a single velk run,
byte for byte: the B. anthracis contigs against the genome slice, and a 20-record simulated
pair made here, in modes 1, 2 and 5 with 4 shards (and a few other orders and modes on
the simulated pair).

Ends with status 77 (skipped) when snakemake is not installed.

Usage: workflow_test.py --velk VELK --data DIR --snakefile FILE
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77


def simulated_pair(folder):
    """20 first-file records of 1 to 12 kb (some with lowercase and N runs) and a second
    file of 3 records holding mutated copies of most of them, some reverse-complemented,
    between unrelated spacers."""
    rng = random.Random(20)
    complement = str.maketrans("ACGTacgtNn", "TGCAtgcaNn")

    def random_dna(n):
        return "".join(rng.choice("ACGT") for _ in range(n))

    def mutate(s):
        out = []
        for c in s:
            r = rng.random()
            if r < 0.10:
                out.append(rng.choice("ACGT"))
            elif r < 0.105:
                continue
            elif r < 0.11:
                out.append(c + rng.choice("ACGT"))
            else:
                out.append(c)
        return "".join(out)

    records = []
    for i in range(20):
        s = random_dna(rng.randint(1000, 12000))
        if i % 5 == 2:  # a soft-masked stretch and a gap of Ns
            a = rng.randint(0, len(s) - 400)
            s = s[:a] + s[a : a + 200].lower() + "N" * 50 + s[a + 250 :]
        records.append((f"rec{i + 1:02d} simulated record {i + 1}", s))
    pieces = [random_dna(2000)]
    for i in rng.sample(range(20), 15):
        copy = mutate(records[i][1].upper().replace("N", "A"))
        if rng.random() < 0.4:
            copy = copy.translate(complement)[::-1]
        pieces += [copy, random_dna(rng.randint(500, 3000))]
    third = len(pieces) // 3
    second = ["".join(pieces[:third]), "".join(pieces[third : 2 * third]),
              "".join(pieces[2 * third :])]

    def write(path, recs):
        with open(path, "w") as f:
            for name, s in recs:
                f.write(f">{name}\n")
                for j in range(0, len(s), 70):
                    f.write(s[j : j + 70] + "\n")

    first_path = os.path.join(folder, "sim_first.fa")
    second_path = os.path.join(folder, "sim_second.fa")
    write(first_path, records)
    write(second_path, [(f"chr{k + 1}", s) for k, s in enumerate(second)])
    return first_path, second_path


def snakemake(args, snakefile, folder, config):
    command = ["snakemake", "-s", snakefile, "--cores", "4", "--quiet", "--config"]
    command += [f"{k}={v}" for k, v in config.items()]
    return subprocess.run(command + args, cwd=folder, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--velk", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--snakefile", required=True)
    args = parser.parse_args()
    if shutil.which("snakemake") is None:
        print("SKIPPED: snakemake is not installed (Debian package snakemake; "
              ".ci/install-deps test installs it)")
        return SKIPPED
    failures = 0
    passed = 0
    with tempfile.TemporaryDirectory() as folder:
        sim = simulated_pair(folder)
        pairs = {
            "anthracis": (os.path.join(args.data, "B_anthracis_contigs.fasta"),
                          os.path.join(args.data, "B_anthracis_Mslice.fasta")),
            "simulated": sim,
        }
        cases = [(pair, f"-d {mode}") for pair in pairs for mode in (1, 2, 5)]
        # Other orders that list the records in file order, and modes with a header of
        # their own or none.
        cases += [("simulated", "-d 2 -s 14"), ("simulated", "-d 3 -s 31 -r 1"),
                  ("simulated", "-d 7 -s 78"), ("simulated", "-F -d 5"),
                  ("simulated", "-d 2 --preset fast --drop-contained --split-joins")]
        for k, (pair, options) in enumerate(cases):
            first, second = pairs[pair]
            single = subprocess.run([args.velk, *options.split(), first, second],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if single.returncode != 0 or not single.stdout:
                print(f"FAIL {pair} {options}: the single run failed or printed nothing")
                failures += 1
                continue
            out = f"merged{k}.txt"
            run = snakemake([], args.snakefile, folder,
                            {"first": first, "second": second, "shards": 4,
                             "options": f'"{options}"', "out": out, "velk": args.velk})
            merged = b""
            if run.returncode == 0:
                with open(os.path.join(folder, out), "rb") as f:
                    merged = f.read()
            if run.returncode != 0 or merged != single.stdout:
                print(f"FAIL {pair} {options}: the merged output differs from the single "
                      f"run ({len(merged)} against {len(single.stdout)} bytes)\n{run.stdout}")
                failures += 1
                continue
            reports = [n for n in os.listdir(os.path.join(folder, out + ".shards"))
                       if n.endswith(".report")]
            if len(reports) != 4:
                print(f"FAIL {pair} {options}: {len(reports)} run reports kept, not 4")
                failures += 1
                continue
            print(f"ok {pair} {options}: {len(merged)} bytes identical")
            passed += 1
        # Orders that cannot be merged, and -O without the per-shard flag, are refused
        # before any job runs, with a message naming them.
        first, second = pairs["simulated"]
        for options, extra, expected in [
            ("-s 0", {}, "-s 0 cannot be merged from shards"),
            ("-d 2 -s 85", {}, "-s 85 cannot be merged from shards"),
            ("-O 10", {}, "set per_shard_output_limit=true"),
            ("-S 3", {}, "cannot be used in options="),
        ]:
            config = {"first": first, "second": second, "shards": 4,
                      "options": f'"{options}"', "out": "refused.txt", "velk": args.velk}
            config.update(extra)
            run = snakemake(["-n"], args.snakefile, folder, config)
            if run.returncode == 0 or expected not in run.stdout:
                print(f"FAIL refusing {options}: status {run.returncode}\n{run.stdout}")
                failures += 1
            else:
                passed += 1
        run = snakemake([], args.snakefile, folder,
                        {"first": first, "second": second, "shards": 4, "options": '"-d 3 -O 2"',
                         "out": "limited.txt", "velk": args.velk,
                         "per_shard_output_limit": "true"})
        if run.returncode != 0:
            print(f"FAIL -O with per_shard_output_limit=true\n{run.stdout}")
            failures += 1
        else:
            passed += 1
        # Each shard runs with -P of the threads its job gets: threads=, at most --cores.
        for cores, extra, expected in [("4", {}, " -P 1 "), ("2", {"threads": 3}, " -P 2 "),
                                       ("8", {"threads": 3}, " -P 3 ")]:
            config = {"first": first, "second": second, "shards": 2, "options": '"-d 2"',
                      "out": "threads.txt", "velk": args.velk, **extra}
            run = subprocess.run(
                ["snakemake", "-s", args.snakefile, "--cores", cores, "-n", "-p", "--config"]
                + [f"{k}={v}" for k, v in config.items()], cwd=folder,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            commands = [line for line in run.stdout.splitlines() if "--first-length" in line]
            if run.returncode != 0 or len(commands) != 2 or \
                    not all(expected in line for line in commands):
                print(f"FAIL --cores {cores} {extra}: shards not run with{expected}\n{run.stdout}")
                failures += 1
            else:
                passed += 1
    print(f"{passed} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
