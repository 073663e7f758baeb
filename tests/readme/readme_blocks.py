#!/usr/bin/env python3
"""The programs, commands and outputs README.md shows, taken from README.md
itself, so that what a reader copies is what the tests compile and run.

A fenced block is marked by an HTML comment on the line before it (blank
lines between are allowed), which a reader of the rendered page never sees:

    <!-- readme-test: NAME -->            a program or a command block
    <!-- readme-output: NAME -->          the whole output of a run
    <!-- readme-output: NAME excerpt -->  chosen steps of a longer output

    readme_blocks.py list README.md                 names, one a line
    readme_blocks.py get README.md NAME > FILE      the block's text
    readme_blocks.py compare README.md NAME ACTUAL  the shown output against a run

Comparison: line by line, runs of blanks count as one, trailing blanks and
CRs are dropped, and a `...` in a shown line stands for any text (columns
elided). A whole output must have as many lines as the run's; an excerpt is
cut into steps at its lines that begin with `[NN]`, and each step must be
found, its lines one after another, in the run's output, the steps in order.
Exit 0 when it matches; otherwise what differs goes to standard output.
"""
import re
import sys

MARK = re.compile(r'^<!--\s*readme-(test|output):\s*([A-Za-z0-9_.-]+)(\s+excerpt)?\s*-->\s*$')
FENCE = re.compile(r'^(```+|~~~+)')


def blocks(path):
    """{(kind, name): (text, excerpt, line number)} of every marked block."""
    with open(path, encoding='utf-8') as f:
        lines = f.read().split('\n')
    found = {}
    i = 0
    while i < len(lines):
        m = MARK.match(lines[i])
        if not m:
            i += 1
            continue
        kind, name, excerpt = m.group(1), m.group(2), bool(m.group(3))
        j = i + 1
        while j < len(lines) and not lines[j].strip():
            j += 1
        fence = FENCE.match(lines[j]) if j < len(lines) else None
        if not fence:
            sys.exit('%s:%d: readme-%s %s is not followed by a fenced block' % (path, i + 1, kind, name))
        end = j + 1
        while end < len(lines) and not lines[end].startswith(fence.group(1)):
            end += 1
        if end >= len(lines):
            sys.exit('%s:%d: the block of %s never ends' % (path, j + 1, name))
        if (kind, name) in found:
            sys.exit('%s:%d: a second readme-%s %s' % (path, i + 1, kind, name))
        found[(kind, name)] = ('\n'.join(lines[j + 1:end]) + '\n', excerpt, j + 1)
        i = end + 1
    return found


def pattern(shown):
    """A shown line as a regular expression over a run's line."""
    parts = [re.sub(r'\\ ', ' ', re.escape(p.strip())) for p in shown.strip().split('...')]
    parts = [re.sub(r' +', r'\\s+', p) for p in parts]
    # An elision between columns takes the blanks around it as well.
    return re.compile(r'\s*.*?\s*'.join(parts) + r'\Z')


def clean(text):
    return [l.rstrip('\r').rstrip() for l in text.split('\n')]


def matches(shown, actual):
    return pattern(shown).match(actual.strip()) is not None


def compare(shown_text, excerpt, actual_text):
    shown = clean(shown_text)
    actual = clean(actual_text)
    while shown and not shown[-1]:
        shown.pop()
    while actual and not actual[-1]:
        actual.pop()
    problems = []
    if not excerpt:
        for k in range(max(len(shown), len(actual))):
            s = shown[k] if k < len(shown) else None
            a = actual[k] if k < len(actual) else None
            if s is None:
                problems.append('line %d: the run has more: %r' % (k + 1, a))
            elif a is None:
                problems.append('line %d: the run has no more; shown %r' % (k + 1, s))
            elif not matches(s, a):
                problems.append('line %d: shown %r, the run printed %r' % (k + 1, s, a))
        return problems
    steps = []
    for line in shown:
        if re.match(r'^\[\d+\]', line) or not steps:
            steps.append([])
        steps[-1].append(line)
    at = 0
    for step in steps:
        found = None
        for start in range(at, len(actual) - len(step) + 1):
            if all(matches(s, actual[start + k]) for k, s in enumerate(step)):
                found = start
                break
        if found is None:
            near = [k for k in range(at, len(actual)) if matches(step[0], actual[k])]
            where = ('; its first line is at run line %d, followed by %r' %
                     (near[0] + 1, actual[near[0] + 1:near[0] + len(step)])) if near else \
                '; its first line is nowhere after run line %d' % at
            problems.append('step %r not found in order%s' % (step[0], where))
        else:
            at = found + len(step)
    return problems


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    command, readme = argv[1], argv[2]
    found = blocks(readme)
    if command == 'list':
        for (kind, name) in sorted(found):
            print('%s %s' % (kind, name))
        return 0
    if command == 'get':
        for kind in ('test', 'output'):
            if (kind, argv[3]) in found:
                sys.stdout.write(found[(kind, argv[3])][0])
                return 0
        sys.exit('README.md shows no block %s' % argv[3])
    if command == 'compare':
        if ('output', argv[3]) not in found:
            sys.exit('README.md shows no output %s' % argv[3])
        text, excerpt, line = found[('output', argv[3])]
        with open(argv[4], encoding='utf-8', errors='replace') as f:
            problems = compare(text, excerpt, f.read())
        for p in problems:
            print('README.md:%d: %s' % (line, p))
        return 1 if problems else 0
    sys.exit(__doc__)


if __name__ == '__main__':
    sys.exit(main(sys.argv))
