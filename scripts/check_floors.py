#!/usr/bin/env python3
"""The include graph of the library, checked in the manner of checkdeps.

    scripts/check_floors.py [ROOT]            check the tree at ROOT (default: this repository)
    scripts/check_floors.py --library [ROOT]  the files of src/ alone (the build's check)
    scripts/check_floors.py --self-test

Every #include of every C and C++ file is resolved the way the compiler
resolves it (a quoted name from the including file's folder first, then the
include roots). The check fails when

  * a file of src/ includes a header of a floor its own floor may not use:
    a higher floor, a sibling floor, or a floor below that it reaches only
    through the floors between (src/floors.txt, the one table of the floors,
    says which floors each floor may use); or a header of a folder of src/
    that is no floor;
  * a header of platform/sim/ or platform/win32/ is included from outside
    its own folder, except by the programs allowed the internals: each of
    the two is one side of the seam, and only platform/platform.h is the
    seam itself;
  * the headers of src/ include one another in a cycle;
  * a file outside src/ includes a header of src/, other than the unit
    tests, the fuzz targets, the benchmarks and the Wine suite's test of the
    platform seam (ALLOWED_INTERNALS): programs see include/ only.

Problems are printed one a line as path:line: what; the exit code is 1 when
there is any.
"""
import os
import re
import sys
import tempfile

# Each floor and the floors it may include: src/floors.txt, which the build
# reads too. include/ and protocol/ lie below all of them and are open to
# every file.
FLOOR_TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "floors.txt")
# Folders whose headers serve their own folder only.
PRIVATE_FOLDERS = ("platform/sim/", "platform/win32/")
# Files outside src/ that may reach the library's internals: tests, fuzz
# targets and benchmarks.
ALLOWED_INTERNALS = ("tests/unit/", "fuzz/", "bench/", "tests/wine/platform_seam.cpp")
SKIPPED_FOLDERS = {".git", "build", "out"}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".inc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">\n]+)[">]', re.M)


def read_floors(path):
    """{floor: set of the floors it may include} of a table in the form of
    src/floors.txt; a floor must come after every floor it names."""
    floors = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            floor, below = words[0], words[1:]
            unknown = [b for b in below if b not in floors]
            if floor in floors or unknown:
                raise ValueError(f"{path}:{number}: " + (f"{floor} again" if floor in floors else
                                 f"{', '.join(unknown)} not a floor named above {floor}"))
            floors[floor] = set(below)
    return floors


def reached(floors, floor):
    """Every floor whose headers the files of floor compile with: those it may
    include and, through their headers, all they reach."""
    seen, work = set(), list(floors[floor])
    while work:
        f = work.pop()
        if f not in seen:
            seen.add(f)
            work.extend(floors[f])
    return seen


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(
            d for d in subfolders if d not in SKIPPED_FOLDERS and not d.startswith("build-")
        )
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def includes(root, path):
    with open(os.path.join(root, path), encoding="latin-1") as f:
        text = f.read()
    for m in INCLUDE.finditer(text):
        yield text.count("\n", 0, m.start()) + 1, m.group(1), m.group(2).strip()


def resolve(root, path, bracket, name):
    """The file an include names, relative to root, or None when it is none
    of the repository's (a system header, say)."""
    folder = os.path.dirname(path)
    candidates = []
    if bracket == '"':
        candidates.append(os.path.join(folder, name))
        candidates.append(name)   # the repository's root, an include root of the tests
    candidates.append(os.path.join("src", name))
    candidates.append(os.path.join("include", name))
    for c in candidates:
        c = os.path.normpath(c).replace(os.sep, "/")
        if c.startswith("../"):
            continue
        if os.path.isfile(os.path.join(root, c)):
            return c
    return None


def floor_of(src_path):
    """'src/channel/mailbox.h' -> 'channel'."""
    parts = src_path.split("/")
    return parts[1] if len(parts) > 2 else None


def allowed_internals(path):
    return any(path == a or (a.endswith("/") and path.startswith(a)) for a in ALLOWED_INTERNALS)


def cycles(graph):
    """Strongly connected components with more than one file, or a file that
    includes itself (Tarjan, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in graph:
                    continue
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    component.append(top)
                    if top == node:
                        break
                if len(component) > 1 or node in graph[node]:
                    found.append(sorted(component))
    return found


def check(root, floors, library_only=False):
    problems = []
    graph = {}
    for path in source_files(root):
        inside = path.startswith("src/")
        if library_only and not inside:
            continue
        if inside:
            graph.setdefault(path, set())
        own = floor_of(path) if inside else None
        if inside and own not in floors:
            problems.append(f"{path}:1: src/{own}/ is no floor of the library (src/floors.txt)")
            continue
        for line, bracket, name in includes(root, path):
            target = resolve(root, path, bracket, name)
            if target is None or not target.startswith("src/"):
                continue
            where = f"{path}:{line}: includes {bracket}{name}{'>' if bracket == '<' else chr(34)}"
            header = target[len("src/"):]
            if not inside:
                if not allowed_internals(path):
                    problems.append(f"{where}, a header of the library's own src/: "
                                    f"programs outside src/ see include/ only")
                continue
            graph[path].add(target)
            floor = floor_of(target)
            if floor not in floors:
                problems.append(f"{where}: src/{floor}/ is no floor of the library")
            elif floor != own and floor not in floors[own]:
                may = ", ".join(f"{f}/" for f in sorted(floors[own])) or "nothing below it"
                if floor in reached(floors, own):
                    kind = f"{floor}/, which {own}/ reaches only through the floors it may include"
                elif floors[floor] == floors[own]:
                    kind = "a sibling floor"
                else:
                    kind = "a higher floor"
                problems.append(f"{where} of {kind}: {own}/ may include {may}")
            for private in PRIVATE_FOLDERS:
                if header.startswith(private) and not path.startswith("src/" + private):
                    problems.append(f"{where}, which serves {private} alone")
    for component in cycles(graph):
        problems.append(f"{component[0]}:1: in an include cycle of {', '.join(component)}")
    return problems


# ---- the check of the check --------------------------------------------------

def self_test():
    """Builds small trees, each with one fault (or none), and asserts that the
    check, with the library's own table, finds exactly what was put there."""
    floors = read_floors(FLOOR_TABLE)
    base = {
        "include/talvin2.h": "",
        "src/text/t.h": "",
        "src/platform/platform.h": '#include "text/t.h"\n',
        "src/platform/sim/sim.h": '#include "platform/platform.h"\n',
        "src/platform/sim/seam.cpp": '#include "platform/sim/sim.h"\n#include "talvin2.h"\n',
        "src/common/c.h": '#include "platform/platform.h"\n#include <vector>\n',
        "src/channel/ch.h": '#include "common/c.h"\n',
        "src/market/m.h": '#include "channel/ch.h"\n',
        "src/market/leaf.h": "",
        "src/platform/leaf.h": "",
        "src/frame/leaf.h": "",
        "src/trading/tr.h": '#include "channel/ch.h"\n',
        "src/frame/f.cpp": '#include "market/m.h"\n#include "trading/tr.h"\n',
        "tests/unit/u.cpp": '#include "platform/sim/sim.h"\n#include "frame/../market/m.h"\n',
        "bench/b.cpp": '#include "market/m.h"\n',
        "tool/x.cpp": '#include "talvin2.h"\n#include "x.h"\n',
        "tool/x.h": "",
        "tests/wine/platform_seam.cpp": '#include "platform/platform.h"\n',
    }
    cases = [
        ("a clean tree", {}, []),
        ("a higher floor", {"src/channel/ch.h": '#include "market/leaf.h"\n'}, ["src/channel/ch.h:1", "higher"]),
        ("a sibling floor", {"src/market/m.h": '#include "trading/tr.h"\n'}, ["src/market/m.h:1", "sibling"]),
        ("a higher floor by a relative path", {"src/common/c.h": '\n#include "../frame/leaf.h"\n'},
         ["src/common/c.h:2", "higher"]),
        ("a higher floor in angle brackets", {"src/text/t.h": "#include <platform/leaf.h>\n"},
         ["src/text/t.h:1", "higher"]),
        ("a cycle", {"src/common/c.h": '#include "common/d.h"\n', "src/common/d.h": '#include "common/c.h"\n'},
         ["include cycle", "src/common/c.h, src/common/d.h"]),
        ("a folder that is no floor", {"src/extra/e.h": ""}, ["src/extra/"]),
        ("market/ past the channel to Windows", {"src/market/m.cpp": '#include "platform/leaf.h"\n'},
         ["src/market/m.cpp:1", "platform/, which market/ reaches only through"]),
        ("trading/ past the channel to Windows", {"src/trading/t.cpp": '#include "platform/platform.h"\n'},
         ["src/trading/t.cpp:1", "platform/, which trading/ reaches only through"]),
        ("the other side of the seam", {"src/platform/win32/w.cpp": '#include "platform/sim/sim.h"\n'},
         ["src/platform/win32/w.cpp:1", "platform/sim/ alone"]),
        ("a program outside src/", {"tool/y.cpp": '#include "common/c.h"\n'}, ["tool/y.cpp:1", "include/ only"]),
        ("a Wine test other than the seam's", {"tests/wine/other.cpp": '#include "platform/platform.h"\n'},
         ["tests/wine/other.cpp:1", "include/ only"]),
    ]
    failures = 0
    for name, change, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in {**base, **change}.items():
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            problems = check(root, floors)
        if expected:
            ok = len(problems) == 1 and all(e in problems[0] for e in expected)
        else:
            ok = not problems
        print(f"{'ok  ' if ok else 'FAIL'} {name}" + ("" if ok else f": found {problems}, expected {expected}"))
        failures += not ok
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


def main(argv):
    args = argv[1:]
    if args == ["--self-test"]:
        return self_test()
    library_only = args[:1] == ["--library"]
    if library_only:
        args = args[1:]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.abspath(root)
    floors = read_floors(os.path.join(root, "src", "floors.txt"))
    problems = check(root, floors, library_only)
    for p in problems:
        print(p)
    count = sum(1 for p in source_files(root) if not library_only or p.startswith("src/"))
    print(f"check_floors: {count} files{' of src/' if library_only else ''}, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
