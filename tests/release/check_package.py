#!/usr/bin/env python3
"""Checks a Windows release package as a user receives it.

usage: check_package.py ROOT ZIP SETUP VERSION

- the zip's files are those README.md's "On Windows" lists (the block
  after <!-- package-files -->), in a folder talvin2-VERSION;
- its entries are sorted, dated alike, with the same permissions;
- SHA256SUMS inside names every other file with its digest;
- every DLL and EXE in it, and the setup program, carries a version
  resource: VERSION as file and product version, the product name, a
  description, its own file name as the original one;
- both TALVIN2.dll keep their sixteen exports by name and ordinal
  (TALVIN_EXPORT_TABLE of include/talvin2.h) and import only system DLLs.
Prints one line per check; exit code 1 when any failed."""
import hashlib
import io
import os
import re
import sys
import zipfile

import pefile  # Debian's python3-pefile

failures = 0


def check(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1
    return ok


def readme_files(root):
    """The README's list: (top folder, set of files, folders given as '...')."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"<!-- package-files -->\s*```text\n(.*?)```", text, re.S)
    if not m:
        return None, set(), []
    lines = [l for l in m.group(1).splitlines() if l.strip()]
    top = lines[0].strip().rstrip("\\")
    files, whole = set(), []
    for line in lines[1:]:
        tokens = line.split()
        folder = ""
        if tokens[0].endswith("\\"):
            folder = tokens[0].rstrip("\\").replace("\\", "/") + "/"
            tokens = tokens[1:]
        for t in tokens:
            if t == "...":
                whole.append(folder.rstrip("/"))
            else:
                files.add(folder + t)
    return top, files, whole


def version_strings(data):
    pe = pefile.PE(data=data)
    strings = {}
    for fi in getattr(pe, "FileInfo", [[]])[0] if hasattr(pe, "FileInfo") else []:
        if fi.Key == b"StringFileInfo":
            for st in fi.StringTable:
                strings.update({k.decode(): v.decode() for k, v in st.entries.items()})
    fixed = None
    if hasattr(pe, "VS_FIXEDFILEINFO"):
        v = pe.VS_FIXEDFILEINFO[0]
        fixed = "%d.%d.%d" % (v.FileVersionMS >> 16, v.FileVersionMS & 0xFFFF, v.FileVersionLS >> 16)
    return pe, strings, fixed


def export_table(root):
    with open(os.path.join(root, "include", "talvin2.h")) as f:
        text = f.read()
    m = re.search(r"#define TALVIN_EXPORT_TABLE\(X\)((?:.*\\\n)*.*)", text)
    return sorted((name, int(ordinal)) for name, ordinal in
                  re.findall(r"\bX\(\s*(\w+)\s*,\s*(\d+)\s*,", m.group(1)))


SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll", "advapi32.dll",
               "ntdll.dll", "gdi32.dll", "comdlg32.dll", "ole32.dll"}


def main():
    root, zip_path, setup_path, version = sys.argv[1:5]
    versions_only = sys.argv[5:] == ["--versions-only"]
    z = zipfile.ZipFile(zip_path)
    infos = z.infolist()
    names = [i.filename for i in infos]
    top = "talvin2-" + version
    inside = {n[len(top) + 1:] for n in names}
    if not versions_only:
        check_contents(root, z, top, version)
    check_versions(root, z, top, inside, setup_path, version)
    print("%s: %s" % (os.path.basename(zip_path), "all checks passed" if not failures else "%d failed" % failures))
    return 1 if failures else 0


def check_contents(root, z, top, version):
    infos = z.infolist()
    names = [i.filename for i in infos]

    readme_top, listed, whole = readme_files(root)
    check(readme_top == top, "README's package folder is %s (got %s)" % (top, readme_top))
    check(all(n.startswith(top + "/") for n in names), "every entry lies in %s/" % top)
    inside = {n[len(top) + 1:] for n in names}
    expected = set(listed)
    for folder in whole:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            for f in files:
                expected.add(os.path.relpath(os.path.join(base, f), root).replace(os.sep, "/"))
    check(inside == expected, "the zip holds what README.md lists%s%s" % (
        "; not listed: " + ", ".join(sorted(inside - expected)) if inside - expected else "",
        "; missing: " + ", ".join(sorted(expected - inside)) if expected - inside else ""))

    check(names == sorted(names), "entries sorted")
    check(len({i.date_time for i in infos}) == 1, "one date for every entry (%s)" % (infos[0].date_time,))
    check(len({i.external_attr for i in infos}) == 1, "the same permissions for every entry")

    sums = z.read(top + "/SHA256SUMS").decode("ascii").splitlines()
    table = {}
    for line in sums:
        digest, _, name = line.partition(" *")
        table[name] = digest
    want = {n for n in inside if n != "SHA256SUMS"}
    check(set(table) == want, "SHA256SUMS names every other file")
    bad = [n for n in table if n in want and hashlib.sha256(z.read(top + "/" + n)).hexdigest() != table[n]]
    check(not bad, "SHA256SUMS digests right%s" % (": " + ", ".join(bad) if bad else ""))



def check_versions(root, z, top, inside, setup_path, version):
    pe_files = [(n, z.read(top + "/" + n)) for n in sorted(inside) if n.lower().endswith((".dll", ".exe"))]
    with open(setup_path, "rb") as f:
        pe_files.append((os.path.basename(setup_path), f.read()))
    for name, data in pe_files:
        pe, strings, fixed = version_strings(data)
        base = name.rsplit("/", 1)[-1]
        check(fixed == version and strings.get("FileVersion") == version
              and strings.get("ProductVersion") == version,
              "%s: version %s (fixed %s, strings %s / %s)" % (
                  name, version, fixed, strings.get("FileVersion"), strings.get("ProductVersion")))
        check(strings.get("ProductName") == "TALVIN2" and bool(strings.get("FileDescription"))
              and strings.get("OriginalFilename") == base,
              "%s: product name, description, original file name (%s, %s, %s)" % (
                  name, strings.get("ProductName"), strings.get("FileDescription"),
                  strings.get("OriginalFilename")))
        if base != os.path.basename(setup_path):
            check(pe.FILE_HEADER.TimeDateStamp == 0, "%s: no link time in its header" % name)

    table_rows = export_table(root)
    for name in ("win32/TALVIN2.dll", "win64/TALVIN2.dll"):
        pe = pefile.PE(data=z.read(top + "/" + name))
        exports = sorted((s.name.decode(), s.ordinal) for s in pe.DIRECTORY_ENTRY_EXPORT.symbols)
        check(exports == table_rows, "%s: the sixteen exports by name and ordinal" % name)
        check(pe.DIRECTORY_ENTRY_EXPORT.name == b"TALVIN2.dll", "%s: its export directory names TALVIN2.dll" % name)
        check(pe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp == 0, "%s: export directory without a time" % name)
        imports = {e.dll.decode().lower() for e in pe.DIRECTORY_ENTRY_IMPORT}
        check(imports <= SYSTEM_DLLS, "%s: imports only system DLLs (%s)" % (name, ", ".join(sorted(imports))))



if __name__ == "__main__":
    sys.exit(main())
