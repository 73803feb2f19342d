#!/usr/bin/env python3
"""Prints two runs of a benchmark as one: "before → after".

    bench_before_after.py BEFORE.txt AFTER.txt

Lines that read the same but for their numbers are printed once, each number that differs as
"before → after" ("content lines made artifacts: 45 → 0 of 980"). Lines found in one run only are
printed as they are, those of the first run marked "(before)".
"""
import difflib
import re
import sys

NUMBER = re.compile(r"-?\d+(?:\.\d+)?")


def shape(line):
    return NUMBER.sub("#", line)


def merge(before, after):
    """The line that shows both: after's text, each of its numbers that differs from before's as 'b → a'."""
    olds, news = NUMBER.findall(before), NUMBER.findall(after)
    out = []
    for i, part in enumerate(NUMBER.split(after)):
        out.append(part)
        if i < len(news):
            old = olds[i] if i < len(olds) else news[i]
            out.append(news[i] if old == news[i] else "%s → %s" % (old, news[i]))
    return "".join(out)


def combine(before, after):
    a, b = [shape(l) for l in before], [shape(l) for l in after]
    out = []
    for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, a, b, autojunk=False).get_opcodes():
        if op == "equal":
            out += [merge(before[i], after[j]) for i, j in zip(range(i1, i2), range(j1, j2))]
            continue
        for line in before[i1:i2]:
            indent = len(line) - len(line.lstrip())
            out.append(line[:indent] + "(before) " + line[indent:])
        out += after[j1:j2]
    return out


def main():
    with open(sys.argv[1]) as f:
        before = f.read().splitlines()
    with open(sys.argv[2]) as f:
        after = f.read().splitlines()
    for line in combine(before, after):
        print(line)


if __name__ == "__main__":
    main()
