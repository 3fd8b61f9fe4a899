"""Checks the velk options given to the workflow before any job runs.

A shard is a velk run on some records of the first file; its output merges into the single
run's output only for the options below. Everything refused is named with the reason.
"""
import shlex

# Options that take no value; every other option takes exactly one.
FLAGS = {"-h", "--help", "-v", "--version", "-l", "--lowercase", "-F", "--standard",
         "-q", "--quiet", "--calibrated", "--drop-contained", "--split-joins"}
KNOWN = FLAGS | {
    "-d", "--display", "-r", "--reverse", "-s", "--sort", "-o", "--output", "-T", "--Tandems",
    "-O", "--nbO", "-S", "--nbs", "-M", "--Matrix", "-C", "--Costs", "-G", "--Gaps",
    "-X", "--Xdrop", "-E", "--Expectation", "-L", "--Lambda", "-W", "--Windows",
    "-w", "--window", "-p", "--pattern", "-c", "--hitcriterion", "-e", "--entropy",
    "-t", "--trim", "-m", "--mutations", "-a", "--alpha", "-i", "--indels", "-P", "--threads",
    "--dotplot", "--first-length", "--second-length", "--first-composition", "--preset"}

# Sort families (the tens digit of -s) whose output lists the first-file records one after
# the other, in file order: the shards' outputs then merge by concatenation.
MERGEABLE_FAMILIES = {1, 3, 7}
SORT_REFUSAL = (
    "-s {value} cannot be merged from shards: it orders the alignments across first-file "
    "records (0-8, 20-28, 50-58 sort all records together, 40-48 and 60-68 order the "
    "records by their best alignment, 80-88 mix records of both files); use the default 70 "
    "or 10-18, 30-38 or 70-78, which list the first-file records in file order")
REFUSED = {
    "-h": "prints the usage screen, not alignments",
    "-v": "prints the version, not alignments",
    "-o": "the merged output goes to out=; the shards write theirs in the work folder",
    "--dotplot": "a picture per shard cannot be merged; draw it from a single run",
    "--first-length": "the workflow sets it to the whole first file's length",
    "--first-composition": "the workflow sets it to the whole first file",
    "--calibrated": "its search space counts the first file's records, and a shard holds only "
                    "some of them; run it as a single run",
}
LONG = {"--help": "-h", "--version": "-v", "--output": "-o", "--sort": "-s", "--nbO": "-O",
        "--nbs": "-S"}


class OptionError(Exception):
    pass


# YAML, which reads the --config values, takes " #" and all that follows for a comment.
COMMENT_HINT = (
    ": its value seems to have been cut at a # that YAML read as the start of a comment; "
    "quote the pattern inside the options, as in options=\"-d 2 -p '##-#@'\", or the whole "
    "value for YAML, as in 'options=\"-d 2 -p ##-#@\"' (see workflow/README.md)")


def check(options, per_shard_output_limit=False, written=None):
    """Returns the options as a list of arguments, or raises OptionError. written is the
    text as given on the command line, before YAML read it, when known."""
    try:
        args = shlex.split(options)
    except ValueError as e:
        raise OptionError(f"options={options!r} cannot be read: {e}") from None
    i = 0
    while i < len(args):
        a = args[i]
        if not a.startswith("-") or a == "-":
            raise OptionError(f'"{a}" in options= is not an option: give the files as first= '
                              "and second=")
        if a not in KNOWN:
            raise OptionError(f'"{a}" in options= is not a velk option')
        name = LONG.get(a, a)
        if name in REFUSED:
            raise OptionError(f'"{a}" cannot be used in options=: {REFUSED[name]}')
        if a in FLAGS:
            i += 1
            continue
        if i + 1 == len(args):
            # A value cut away by a YAML comment: "#" in the text as given, or, when that is
            # not known (a config file), a seed pattern, which so often begins with "#".
            cut = "#" in written if written is not None else a in ("-p", "--pattern")
            raise OptionError(f'"{a}" in options= has no value' + (COMMENT_HINT if cut else ""))
        value = args[i + 1]
        if name == "-s":
            try:
                code = int(value)
            except ValueError:
                raise OptionError(f'"{a} {value}" in options=: the sort order is a number') from None
            if code // 10 not in MERGEABLE_FAMILIES:
                raise OptionError(SORT_REFUSAL.format(value=value))
        if name == "-S" and value.strip() not in ("0", "+0"):
            raise OptionError(f'"{a} {value}" cannot be used in options=: a shard numbers its '
                              "records from 1 again; select the record with a single run")
        if name == "-O" and not per_shard_output_limit:
            raise OptionError(
                f'"{a} {value}" would limit each shard\'s output, not the merged one (and its '
                "score-threshold raise depends on which records share a run): set "
                "per_shard_output_limit=true to accept that")
        i += 2
    return args


def threads(args):
    """The last -P value of checked options as a number, or None."""
    value = None
    for a, b in zip(args, args[1:] + [""]):
        if a in ("-P", "--threads"):
            value = b
    try:
        return int(value) if value is not None else None
    except ValueError:
        return None


# The smallest span of velk's default seed patterns "###-#@-##@##,###--#-#--#-###".
DEFAULT_MIN_SPAN = 12


def min_span(args):
    """The smallest span (length) of the seed patterns of checked options: velk skips the
    first-file records shorter than it."""
    patterns = None
    for a, b in zip(args, args[1:] + [""]):
        if a in ("-p", "--pattern"):
            patterns = b
    if patterns is None:
        return DEFAULT_MIN_SPAN
    return min(len(p) for p in patterns.split(","))
