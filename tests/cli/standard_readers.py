#!/usr/bin/env python3
"""Feeds velk's standard outputs (-F -d 2, 4, 5 and -d 6, 7) of real pairs to the readers
users have (Biopython, bedtools) and checks that what they read back is what velk computed.

The reference is mode 1 under -F: its intervals, strands, ids, sizes, scores and aligned
rows. Every other mode must describe the same alignments in the same order.

Usage: standard_readers.py VELK TEST_DATA EXAMPLES
Ends with status 77 (skipped) when a reader is not installed, 1 on any mismatch.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

SKIP = 77

try:
    import Bio
    from Bio import Align, SearchIO, SeqIO

    # Loading the parsers warns about Biopython's own legacy modules, not about the input:
    # load them before warnings become errors.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        import Bio.SearchIO.BlastIO  # noqa: F401
        import Bio.SearchIO.BlatIO  # noqa: F401
except ImportError:
    print("SKIP: Biopython is not installed (Debian package python3-biopython)")
    sys.exit(SKIP)
if shutil.which("bedtools") is None:
    print("SKIP: bedtools is not installed (Debian package bedtools)")
    sys.exit(SKIP)

VELK, DATA, EXAMPLES = sys.argv[1:4]
PAIRS = [
    ("MT-human vs MT-orang", os.path.join(DATA, "MT-human.fa"), os.path.join(DATA, "MT-orang.fa")),
    ("MT-orang vs MT-human", os.path.join(DATA, "MT-orang.fa"), os.path.join(DATA, "MT-human.fa")),
    ("humanMito vs mouseMito", os.path.join(EXAMPLES, "humanMito.fa"),
     os.path.join(EXAMPLES, "mouseMito.fa")),
    ("B. anthracis contigs vs slice", os.path.join(DATA, "ba_contigs.fa"),
     os.path.join(DATA, "ba_slice.fa")),
]

failures = []
checks = 0


def check(condition, what):
    global checks
    checks += 1
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def velk(*args):
    run = subprocess.run([VELK, *args], capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit("velk %s ended with status %d:\n%s" % (args, run.returncode, run.stderr))
    return run.stdout


def same_class(a, b):
    """Letters alike as velk counts a match: case ignored, U as T."""
    return a.upper().replace("U", "T") == b.upper().replace("U", "T")


def parse_mode1(text):
    """The records of mode 1: positions, ids, sizes, score, E-value and the two rows."""
    lines = text.split("\n")
    records = []
    i = 0
    while i < len(lines) and lines[i].startswith("*("):
        m = re.match(r"\*\((\d+)-(\d+)\)\((\d+)-(\d+)\) Ev: (\S+) s: (\d+)/(\d+) ([fr])$", lines[i])
        n = re.match(r'\* "(.*)" \((\d+) bp\) / "(.*)" \((\d+) bp\)$', lines[i + 1])
        s = re.match(r"\* score = (\d+) : bitscore = (\S+)$", lines[i + 2])
        assert m and n and s, lines[i:i + 3]
        reverse = m.group(8) == "r"
        q1, q2 = int(m.group(1)), int(m.group(2))
        r = {
            "q_from": (q2 if reverse else q1) - 1,  # forward chunk, 0-based, end exclusive
            "q_to": q1 if reverse else q2,
            "s_start": int(m.group(3)) - 1,
            "s_end": int(m.group(4)),
            "evalue": float(m.group(5)),
            "reverse": reverse,
            "strand": "-" if reverse else "+",
            "id1": n.group(1), "L1": int(n.group(2)),
            "id2": n.group(3), "L2": int(n.group(4)),
            "score": int(s.group(1)),
        }
        i += 5  # the mutations line and the empty line after it
        row1, row2 = [], []
        while i + 5 < len(lines) and not lines[i].startswith("*("):
            row1.append(lines[i + 1])
            row2.append(lines[i + 3])
            i += 6
        r["row1"], r["row2"] = "".join(row1), "".join(row2)
        pairs = [(a, b) for a, b in zip(r["row1"], r["row2"]) if a != "-" and b != "-"]
        r["columns"] = len(r["row1"])
        r["identical"] = sum(same_class(a, b) for a, b in pairs)
        r["mismatches"] = len(pairs) - r["identical"]
        r["identity"] = "%.3f" % (100.0 * r["identical"] / r["columns"])
        r["gap_openings"] = len(re.findall(r"-+", r["row1"])) + len(re.findall(r"-+", r["row2"]))
        # Positions on the alignment's strand of the first sequence.
        r["q_start"] = r["L1"] - r["q_to"] if reverse else r["q_from"]
        records.append(r)
    return records


def blocks_of(r):
    """Gap-free blocks (q on the alignment's strand, s, size) from the two rows."""
    blocks, q, s, size = [], r["q_start"], r["s_start"], 0
    for a, b in zip(r["row1"], r["row2"]):
        if a != "-" and b != "-":
            if size == 0:
                blocks.append([q, s, 0])
            blocks[-1][2] += 1
            size += 1
        else:
            size = 0
        q += a != "-"
        s += b != "-"
    return blocks


def reverse_complement(seq):
    table = str.maketrans("ACGTRYKMBDHVNacgtrykmbdhvn", "TGCAYRMKVHDBNtgcayrmkvhdbn")
    return seq.translate(table)[::-1]


def check_blast(name, records, first, second):
    text = velk("-F", "-d", "2", first, second)
    lines = text.splitlines()
    check(all(len(l.split("\t")) == 12 and not l.startswith("#") for l in lines),
          name + ": BLAST tabular has 12 columns and no header")
    for l, r in zip(lines, records):
        c = l.split("\t")
        want = [r["id1"], r["id2"], r["identity"], str(r["columns"]), str(r["mismatches"]),
                str(r["gap_openings"]), str(r["q_from"] + 1), str(r["q_to"])]
        want += [str(r["s_end"]), str(r["s_start"] + 1)] if r["reverse"] else \
                [str(r["s_start"] + 1), str(r["s_end"])]
        check(c[:10] == want, "%s: BLAST columns %s, expected %s" % (name, c[:10], want))
    check(len(lines) == len(records), name + ": BLAST line count")
    # Numeric sorts on the bit score agree with the order of the scores.
    bits = [float(l.split("\t")[11]) for l in lines]
    for flag in ("-g", "-n"):
        ranked = subprocess.run(["sort", "-t", "\t", "-k12,12" + flag[1] + "r"], input=text,
                                capture_output=True, text=True).stdout.splitlines()
        ranked_bits = [float(l.split("\t")[11]) for l in ranked]
        check(ranked_bits == sorted(bits, reverse=True),
              name + ": sort %s ranks the bit scores" % flag)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        hsps = {}
        for qresult in SearchIO.parse(write_temp(text), "blast-tab"):
            for hsp in qresult.hsps:
                key = (hsp.query_id, hsp.hit_id, hsp.query_start, hsp.query_end,
                       hsp.hit_start, hsp.hit_end)
                hsps[key] = hsp
    for r in records:
        key = (r["id1"], r["id2"], r["q_from"], r["q_to"], r["s_start"], r["s_end"])
        hsp = hsps.get(key)
        check(hsp is not None, "%s: SearchIO blast-tab reads %s" % (name, key))
        if hsp is None:
            continue
        check("%.3f" % hsp.ident_pct == r["identity"], name + ": SearchIO identity")
        check(hsp.aln_span == r["columns"], name + ": SearchIO alignment length")
        check(hsp.hit_strand == (-1 if r["reverse"] else 1), name + ": SearchIO strand")
    check(len(hsps) == len(records), name + ": SearchIO blast-tab record count")


temp_dir = tempfile.mkdtemp(prefix="velk-readers-")


def write_temp(text, suffix=".txt"):
    fd, path = tempfile.mkstemp(suffix=suffix, dir=temp_dir)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    return path


def bedtools(*args):
    run = subprocess.run(["bedtools", *args], capture_output=True, text=True)
    # getfasta says when it builds the index of a FASTA file it has not seen.
    said = [l for l in run.stderr.splitlines() if not re.match(r"index file .* not found, generating", l)]
    check(run.returncode == 0 and not said,
          "bedtools %s: status %d, %s" % (args[0], run.returncode, "\n".join(said)))
    return run.stdout


def check_bed(name, records, first, second):
    text = velk("-F", "-d", "4", first, second)
    lines = text.splitlines()
    check(len(lines) == len(records), name + ": BED line count")
    for l, r in zip(lines, records):
        c = l.split("\t")
        want = [r["id1"], str(r["q_from"]), str(r["q_to"]), r["id2"]]
        check(c[:4] == want and c[5] == r["strand"] and
              c[6:8] == [str(r["s_start"]), str(r["s_end"])] and c[10] == r["identity"],
              "%s: BED columns %s" % (name, c))
        check(0 <= int(c[4]) <= 1000, name + ": BED score in 0..1000")
    bed = write_temp(text, ".bed")
    # Copies of the FASTA files, since getfasta writes its index beside them.
    folder = tempfile.mkdtemp(dir=temp_dir)
    fasta1 = shutil.copy(first, os.path.join(folder, "first.fa"))
    fasta2 = shutil.copy(second, os.path.join(folder, "second.fa"))
    got = bedtools("getfasta", "-s", "-tab", "-fi", fasta1, "-bed", bed).splitlines()
    check(len(got) == len(records), name + ": getfasta -s gives one sequence per record")
    for g, r in zip(got, records):
        check(g.split("\t")[1] == r["row1"].replace("-", ""),
              "%s: getfasta -s gives the %s strand's sequence of %s" % (name, r["strand"],
                                                                        g.split("\t")[0]))
    # The subject intervals, by the subject id, on the subject file.
    subject_bed = write_temp("".join("%s\t%d\t%d\n" % (r["id2"], r["s_start"], r["s_end"])
                                     for r in records), ".bed")
    got = bedtools("getfasta", "-tab", "-fi", fasta2, "-bed", subject_bed).splitlines()
    check([g.split("\t")[1] for g in got] == [r["row2"].replace("-", "") for r in records],
          name + ": getfasta finds the subject ids in the subject file")
    sorted_bed = write_temp(subprocess.run(["sort", "-k1,1", "-k2,2n", bed], capture_output=True,
                                           text=True).stdout, ".bed")
    merged = bedtools("merge", "-s", "-c", "6", "-o", "distinct", "-i", sorted_bed).splitlines()
    strands = {l.split("\t")[3] for l in merged}
    check(merged and strands <= {"+", "-"} and
          strands == {r["strand"] for r in records}, name + ": merge -s keeps the strands")
    hits = bedtools("intersect", "-s", "-u", "-a", bed, "-b", bed).splitlines()
    check(len(hits) == len(records), name + ": intersect -s finds every record on its strand")
    opposite = write_temp("".join(
        "\t".join(l.split("\t")[:5] + ["+" if l.split("\t")[5] == "-" else "-"]) + "\n"
        for l in lines), ".bed")
    none = bedtools("intersect", "-s", "-u", "-a", bed, "-b", opposite).splitlines()
    check(len(none) < len(records), name + ": intersect -s tells the strands apart")


def check_psl(name, records, first, second):
    text = velk("-F", "-d", "5", first, second)
    lines = text.splitlines()
    check(len(lines) == len(records), name + ": PSL line count")
    for l, r in zip(lines, records):
        c = l.split("\t")
        blocks = blocks_of(r)
        pairs = [(a, b) for a, b in zip(r["row1"], r["row2"]) if a != "-" and b != "-"]
        rep = sum(same_class(a, b) and a.islower() and "N" not in (a + b).upper()
                  for a, b in pairs)
        n_count = sum("N" in (a + b).upper() for a, b in pairs)
        sizes = [int(x) for x in c[18].rstrip(",").split(",")]
        check(int(c[0]) + int(c[1]) + int(c[2]) + int(c[3]) == sum(sizes),
              name + ": PSL counts add up to the block sizes")
        check(int(c[2]) == rep and int(c[3]) == n_count, name + ": PSL repMatches and nCount")
        check(c[8:11] == [r["strand"], r["id1"], str(r["L1"])] and c[13:15] ==
              [r["id2"], str(r["L2"])], name + ": PSL names and record sizes")
        check(sizes == [b[2] for b in blocks] and
              [int(x) for x in c[19].rstrip(",").split(",")] == [b[0] for b in blocks] and
              [int(x) for x in c[20].rstrip(",").split(",")] == [b[1] for b in blocks],
              name + ": PSL blocks are the gap-free runs of the alignment")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        hsps = {}
        for qresult in SearchIO.parse(write_temp(text), "blat-psl"):
            for hsp in qresult.hsps:
                hsps[(hsp.query_id, hsp.hit_id, hsp.query_start, hsp.query_end, hsp.hit_start,
                      hsp.hit_end)] = hsp
        alignments = list(Align.parse(write_temp(text), "psl"))
    for r in records:
        key = (r["id1"], r["id2"], r["q_from"], r["q_to"], r["s_start"], r["s_end"])
        hsp = hsps.get(key)
        check(hsp is not None, "%s: SearchIO blat-psl reads %s" % (name, key))
        if hsp is not None:
            check(set(hsp.query_strand_all) == {-1 if r["reverse"] else 1},
                  name + ": blat-psl strand")
            check(hsp.query_span_all == [b[2] for b in blocks_of(r)], name + ": blat-psl blocks")
    check(len(alignments) == len(records), name + ": Bio.Align psl record count")
    for a, r in zip(alignments, records):
        t, q = a.coordinates[0], a.coordinates[1]
        check(a.target.id == r["id2"] and a.query.id == r["id1"] and
              len(a.target.seq) == r["L2"] and len(a.query.seq) == r["L1"],
              name + ": Bio.Align psl names and sizes")
        q_range = (min(q[0], q[-1]), max(q[0], q[-1]))
        check((t[0], t[-1]) == (r["s_start"], r["s_end"]) and q_range == (r["q_from"], r["q_to"]),
              name + ": Bio.Align psl coordinates")
        check((q[0] > q[-1]) == r["reverse"], name + ": Bio.Align psl strand")


def cigar_rows(cigar, q_seq, t_seq):
    """The two rows a CIGAR makes of the query (on its strand) and target intervals."""
    row1, row2, i, j = [], [], 0, 0
    for count, op in re.findall(r"(\d+)([MID])", cigar):
        count = int(count)
        if op == "M":
            row1.append(q_seq[i:i + count])
            row2.append(t_seq[j:j + count])
            i, j = i + count, j + count
        elif op == "I":
            row1.append(q_seq[i:i + count])
            row2.append("-" * count)
            i += count
        else:
            row1.append("-" * count)
            row2.append(t_seq[j:j + count])
            j += count
    return "".join(row1), "".join(row2), i, j


def check_paf(name, records, first, second):
    text = velk("-d", "6", first, second)
    lines = text.splitlines()
    check(len(lines) == len(records), name + ": PAF line count")
    seq1 = {r.id: str(r.seq) for r in SeqIO.parse(first, "fasta")}
    seq2 = {r.id: str(r.seq) for r in SeqIO.parse(second, "fasta")}
    for l, r in zip(lines, records):
        c = l.split("\t")
        want = [r["id1"], str(r["L1"]), str(r["q_from"]), str(r["q_to"]), r["strand"], r["id2"],
                str(r["L2"]), str(r["s_start"]), str(r["s_end"]), str(r["identical"]),
                str(r["columns"]), "255"]
        check(c[:12] == want, "%s: PAF columns %s, expected %s" % (name, c[:12], want))
        tags = dict((t[:2], t[5:]) for t in c[12:])
        check(c[12][:5] == "NM:i:" and int(tags["NM"]) == r["columns"] - r["identical"],
              name + ": PAF NM")
        check(int(tags["AS"]) == r["score"], name + ": PAF AS")
        check(abs(float(tags["ZE"]) - r["evalue"]) <= 1e-5 * abs(r["evalue"]) + 1e-300,
              name + ": PAF E-value tag")
        q = seq1[r["id1"]][r["q_from"]:r["q_to"]]
        if r["reverse"]:
            q = reverse_complement(q)
        t = seq2[r["id2"]][r["s_start"]:r["s_end"]]
        row1, row2, used_q, used_t = cigar_rows(tags["cg"], q, t)
        check(used_q == len(q) and used_t == len(t), name + ": PAF CIGAR spans both intervals")
        check(row1 == r["row1"] and row2 == r["row2"],
              name + ": PAF CIGAR rebuilds the aligned rows from the sequences")
        matches = sum(same_class(a, b) for a, b in zip(row1, row2) if a != "-" and b != "-")
        check(matches == int(c[9]), name + ": PAF residue matches from the sequences")


def check_maf(name, records, first, second):
    text = velk("-d", "7", first, second)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        alignments = list(Align.parse(write_temp(text), "maf"))
    check(len(alignments) == len(records), name + ": Bio.Align maf record count")
    for a, r in zip(alignments, records):
        check(a.score == r["score"], name + ": MAF score")
        check([s.id for s in a.sequences] == [r["id1"], r["id2"]] and
              [len(s.seq) for s in a.sequences] == [r["L1"], r["L2"]],
              name + ": MAF ids and sizes")
        rows = [str(a[0]), str(a[1])]
        check(rows == [r["row1"], r["row2"]], name + ": MAF rows are the rows of mode 1")
        q, t = a.coordinates[0], a.coordinates[1]
        check((min(q[0], q[-1]), max(q[0], q[-1])) == (r["q_from"], r["q_to"]) and
              (t[0], t[-1]) == (r["s_start"], r["s_end"]) and (q[0] > q[-1]) == r["reverse"],
              name + ": MAF coordinates")
    empty = velk("-d", "7", os.path.join(DATA, "unrelated_a.fa"), os.path.join(DATA, "unrelated_b.fa"))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        check(list(Align.parse(write_temp(empty), "maf")) == [], "an empty MAF parses")


try:
    for name, first, second in PAIRS:
        records = parse_mode1(velk("-F", "-d", "1", first, second))
        check(len(records) > 0 and {r["strand"] for r in records} <= {"+", "-"},
              name + ": mode 1 gives alignments")
        check_blast(name, records, first, second)
        check_bed(name, records, first, second)
        check_psl(name, records, first, second)
        check_paf(name, records, first, second)
        check_maf(name, records, first, second)
        print("%s: %d alignments (%d on the reverse strand)" %
              (name, len(records), sum(r["reverse"] for r in records)))
finally:
    shutil.rmtree(temp_dir, ignore_errors=True)

print("Biopython %s, %s" % (Bio.__version__,
                            subprocess.run(["bedtools", "--version"], capture_output=True,
                                           text=True).stdout.strip()))
print("%d passed, %d failed" % (checks - len(failures), len(failures)))
sys.exit(1 if failures else 0)
