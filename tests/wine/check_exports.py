#!/usr/bin/env python3
"""Checks TALVIN2.dll's export and import directories and its import library
as the linker wrote them, with the cross binutils (no Wine needed), against
the one export list, TALVIN_EXPORT_TABLE of include/talvin2.h; and that the
.def files the build made from that table (cmake/talvin2_def.c) say the
same as this script's own reading of it.

usage: check_exports.py TALVIN2.dll [libtalvin2.a]
           the DLL, and the .def files of the build that made it (its exports/);
           a DLL outside a build tree (the release kit) with the TALVIN2.def beside it
       check_exports.py --defs FOLDER
           the .def files in FOLDER alone (the native ctest exports.def_files)
       check_exports.py --self-test FOLDER
           that the comparison notices a drift in copies of FOLDER's files
Prints one line per check; exit code 1 when any failed."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
HEADER = os.path.join(ROOT, "include", "talvin2.h")
# Each .def file the build makes and the shape of its export lines: the DLL
# is linked from the first (plain name = decorated symbol); the 32-bit
# import libraries are made from the second (decorated names, dlltool -k);
# the 64-bit DLL and its import libraries from the third (no decoration,
# so no @bytes to compare).
DEF_FILES = [
    ("talvin2.def", r"(?P<name>\w+)=(?P=name)@(?P<bytes>\d+)\s+@(?P<ordinal>\d+)"),
    ("talvin2_implib.def", r"(?P<name>\w+)@(?P<bytes>\d+)\s+@(?P<ordinal>\d+)"),
    ("talvin2_win64.def", r"(?P<name>\w+)\s+@(?P<ordinal>\d+)"),
]
# System DLLs every Windows has; anything else (the mingw runtime DLLs
# above all) would have to ship beside the library. ADVAPI32 is imported
# for the exchange lock's access list
# (ConvertStringSecurityDescriptorToSecurityDescriptorA).
ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll",
                   "advapi32.dll", "ntdll.dll"}

failures = 0
quiet = False   # the self-test counts the failures of its drifted copies unprinted


def check(ok, what):
    global failures
    if not quiet:
        print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1
    return ok


def read_export_table(path):
    """Rows (name, ordinal, bytes of arguments) of TALVIN_EXPORT_TABLE(X)."""
    with open(path) as f:
        text = f.read()
    m = re.search(r"#define TALVIN_EXPORT_TABLE\(X\)((?:.*\\\n)*.*)", text)
    if not m:
        return []
    return [(name, int(ordinal), int(size)) for name, ordinal, size in
            re.findall(r"\bX\(\s*(\w+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,", m.group(1))]


def read_def(path, pattern):
    """Rows (name, ordinal, bytes) of a .def file's EXPORTS lines; None for
    a line of another shape."""
    rows = []
    with open(path) as f:
        lines = f.read().splitlines()
    in_exports = False
    for line in lines:
        line = line.split(";", 1)[0].strip()
        if not line:
            continue
        if line.upper() == "EXPORTS":
            in_exports = True
            continue
        if not in_exports:
            continue
        mm = re.fullmatch(pattern, line)
        if not mm:
            rows.append(None)
            continue
        size = int(mm.group("bytes")) if "bytes" in mm.groupdict() else None
        rows.append((mm.group("name"), int(mm.group("ordinal")), size))
    return rows


def check_def(path, pattern, exports):
    if not check(os.path.isfile(path), "%s exists" % path):
        return
    rows = read_def(path, pattern)
    name = path
    if "(?P<bytes>" not in pattern:
        exports = [(n, o, None) for n, o, _ in exports]
    odd = sum(1 for r in rows if r is None)
    check(odd == 0, "%s: every export line has the expected shape (%d do not)" % (name, odd))
    got = sorted((r for r in rows if r), key=lambda r: r[1])
    check(got == sorted(exports, key=lambda r: r[1]),
          "%s: names, ordinals and @bytes as in TALVIN_EXPORT_TABLE (differs: %s)"
          % (name, ", ".join("%s%s @%d" % (n, "" if b is None else "@%d" % b, o) for n, o, b in
                             sorted(set(got) ^ set(exports), key=lambda r: r[1]))))


def check_table(exports):
    check(len(exports) == 16 and [o for _, o, _ in exports] == list(range(1, 17)),
          "TALVIN_EXPORT_TABLE of include/talvin2.h: 16 rows, ordinals 1 to 16 in order (got %d rows)"
          % len(exports))


def check_defs(folder, exports):
    for name, pattern in DEF_FILES:
        check_def(os.path.join(folder, name), pattern, exports)


def self_test(folder, exports):
    """Copies of the made .def files, each with one drift, must each fail;
    the copies unchanged must pass."""
    global failures, quiet
    drifts = [
        ("none", None, None, 0),
        ("an ordinal moved", "talvin2.def", ("@16\n", "@17\n"), 1),
        ("@bytes changed", "talvin2_implib.def", ("NewPos@36", "NewPos@32"), 1),
        ("a row lost", "talvin2_win64.def", ("  LastTime @16\n", ""), 1),
        ("a name misspelt", "talvin2.def", ("Diagnoz=Diagnoz@0", "Diagnos=Diagnos@0"), 1),
        ("a line of another shape", "talvin2_implib.def", ("Start@0 @1", "Start @1"), 1),
    ]
    wrong = 0
    for what, name, change, expected in drifts:
        with tempfile.TemporaryDirectory() as copy:
            for n, _ in DEF_FILES:
                shutil.copy(os.path.join(folder, n), copy)
            if name:
                path = os.path.join(copy, name)
                with open(path) as f:
                    text = f.read()
                if change[0] not in text:
                    print("FAIL %s: %r not in %s" % (what, change[0], name))
                    wrong += 1
                    continue
                with open(path, "w") as f:
                    f.write(text.replace(change[0], change[1], 1))
            before = failures
            quiet = True
            check_defs(copy, exports)
            quiet = False
            found = failures - before
            failures = before
        ok = (found > 0) == (expected > 0)
        print("%s %s (%d check(s) failed)" % ("ok  " if ok else "FAIL", what, found))
        wrong += not ok
    print("%d passed, %d failed" % (len(drifts) - wrong, wrong))
    return 1 if wrong else 0


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    exports = read_export_table(HEADER)
    if sys.argv[1] in ("--defs", "--self-test"):
        if len(sys.argv) != 3:
            print(__doc__)
            return 2
        check_table(exports)
        if sys.argv[1] == "--self-test":
            return self_test(sys.argv[2], exports) or (1 if failures else 0)
        check_defs(sys.argv[2], exports)
        print("%s: %d check(s) failed" % (sys.argv[2], failures) if failures
              else "%s: all checks passed" % sys.argv[2])
        return 1 if failures else 0

    dll = sys.argv[1]
    implib = sys.argv[2] if len(sys.argv) > 2 else None
    check_table(exports)
    # bin/TALVIN2.dll of a build tree; the tree's exports/ holds its .def files.
    # The release kit has no exports/: it ships the import library's .def
    # (plain names with @bytes) beside the DLL.
    tree_defs = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(dll))), "exports")
    if os.path.isdir(tree_defs):
        check_defs(tree_defs, exports)
    else:
        check_def(os.path.join(os.path.dirname(os.path.abspath(dll)), "TALVIN2.def"), DEF_FILES[1][1], exports)

    header = run("i686-w64-mingw32-objdump", "-f", dll)
    check("file format pei-i386" in header, "32-bit x86 PE image")

    dump = run("i686-w64-mingw32-objdump", "-p", dll)
    m = re.search(r"^Name\s+[0-9a-fA-F]+\s+(\S+)\s*$", dump, re.M)
    check(m is not None and m.group(1) == "TALVIN2.dll",
          "export directory names the module TALVIN2.dll (got %s)" % (m.group(1) if m else None))
    m = re.search(r"^Ordinal Base\s+(\d+)", dump, re.M)
    base = int(m.group(1)) if m else -1
    check(base == 1, "ordinal base 1 (got %d)" % base)
    m = re.search(r"Export Address Table\s+([0-9a-fA-F]+)\s*$", dump, re.M)
    functions = int(m.group(1), 16) if m else -1
    check(functions == len(exports), "%d entries in the export address table (got %d)" % (len(exports), functions))
    m = re.search(r"\[Name Pointer/Ordinal\] Table\s+([0-9a-fA-F]+)", dump)
    names_count = int(m.group(1), 16) if m else -1
    check(names_count == len(exports), "%d exported names (got %d)" % (len(exports), names_count))

    section = dump.split("[Ordinal/Name Pointer] Table", 1)
    names = {}
    if check(len(section) == 2, "name table present"):
        for line in section[1].splitlines()[1:]:
            mm = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)\s*$", line)
            if not mm:
                if line.strip():
                    break
                if names:
                    break
                continue
            names[mm.group(2)] = int(mm.group(1)) + base
    expected = {n: o for n, o, _ in exports}
    for name, ordinal in sorted(expected.items(), key=lambda x: x[1]):
        check(names.get(name) == ordinal,
              "%s at ordinal %d (got %s)" % (name, ordinal, names.get(name)))
    extra = sorted(set(names) - set(expected))
    check(not extra, "nothing else exported (extra: %s)" % ", ".join(extra))
    decorated = sorted(n for n in names if "@" in n or n.startswith("_"))
    check(not decorated, "no decorated names (%s)" % ", ".join(decorated))

    imports = re.findall(r"DLL Name:\s*(\S+)", dump)
    check(bool(imports), "imports found: %s" % ", ".join(imports))
    bad = sorted(i for i in imports if i.lower() not in ALLOWED_IMPORTS)
    check(not bad, "imports only from system DLLs (others: %s)" % ", ".join(bad))

    if implib:
        symbols = run("i686-w64-mingw32-nm", implib)
        for name, _, size in exports:
            decorated_symbol = "_%s@%d" % (name, size)
            have = re.search(r" T %s$" % re.escape(decorated_symbol), symbols, re.M)
            have_imp = re.search(r" I __imp_%s$" % re.escape(decorated_symbol), symbols, re.M)
            check(bool(have and have_imp),
                  "import library defines %s and __imp_%s" % (decorated_symbol, decorated_symbol))
        # The name each import binds to inside the DLL: the plain one.
        contents = run("i686-w64-mingw32-objdump", "-s", "-j", ".idata$6", implib)
        hints = set()
        for block in contents.split("Contents of section .idata$6:")[1:]:
            raw = b""
            for line in block.splitlines()[1:]:
                mm = re.match(r"\s*[0-9a-f]{4}\s((?:[0-9a-f]{2,8}\s){1,4})", line)
                if not mm:
                    break
                raw += bytes.fromhex(mm.group(1).replace(" ", ""))
            hints.add(raw[2:].split(b"\0", 1)[0].decode("ascii", "replace"))
        hints.discard("TALVIN2.dll")
        check(hints == set(expected),
              "import library binds the plain names (got %s)" % ", ".join(sorted(hints)))

    print("%s: %d check(s) failed" % (dll, failures) if failures else "%s: all checks passed" % dll)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
