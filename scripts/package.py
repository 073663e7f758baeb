#!/usr/bin/env python3
"""Lays out the Windows kit from the two Release trees and writes the zip.

usage: package.py --root SRC --win32 TREE --win64 TREE --version V
                  --stage DIR --zip FILE --nsis-list FILE

The kit (the folder the zip holds, and what the installer installs):

  README.html, SHA256SUMS
  win32/    the 32-bit library with its import libraries, and the programs
  win64/    the 64-bit library with its import libraries
  include/  the C headers
  bindings/ Talvin2.pas, talvin2.py
  examples/ the examples, as in the repository
  docs/     the documents as HTML, with their pictures
  MQL4/     laid out as a terminal's data folder wants it: copied over the
            terminal's own MQL4 folder it is the whole expert install

The same inputs give the same bytes: entries sorted, every date
SOURCE_DATE_EPOCH, fixed permissions. The Markdown documents become HTML
with Debian's python3-markdown, so that a Windows user opens them in a
browser."""
import argparse
import hashlib
import html
import os
import posixpath
import re
import shutil
import sys
import time
import zipfile

# (source in the repository, place in the kit); a tree's files are named
# relative to it.
LIBRARY_FILES = ["TALVIN2.dll", "TALVIN2.lib", "TALVIN2.def", "libtalvin2.a"]
PROGRAMS = ["talvin.exe", "talvin-paper.exe", "talvin-advisor.exe", "paper.example.ini"]
SOURCE_FILES = [
    ("mt4/TalvinBridge.mq4", "MQL4/Experts/TalvinBridge.mq4"),
    ("bindings/pascal/Talvin2.pas", "bindings/pascal/Talvin2.pas"),
    ("bindings/python/talvin2.py", "bindings/python/talvin2.py"),
    ("docs/paper-terminal.png", "docs/paper-terminal.png"),
    ("docs/paper-report.png", "docs/paper-report.png"),
]
# Markdown documents and the HTML page each becomes.
DOCUMENTS = [
    ("README.md", "README.html", "TALVIN2"),
    ("docs/protocol.md", "docs/protocol.html", "TALVIN2: the block protocol"),
    ("papertrade/README.md", "docs/paper-terminal.html", "TALVIN2: the paper terminal"),
    ("tool/README.md", "docs/tool.html", "TALVIN2: the talvin tool"),
    ("mt4/README.md", "docs/mt4-bridge.html", "TALVIN2: the MetaTrader 4 bridge"),
    ("advisor/README.md", "docs/advisor.html", "TALVIN2: the reference advisor"),
    ("bindings/python/README.md", "docs/python.html", "TALVIN2: the Python binding"),
]
PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>{title}</title>
<style>
body {{ font-family: Segoe UI, Arial, sans-serif; max-width: 62em; margin: 2em auto; padding: 0 1em; line-height: 1.45; }}
pre {{ background: #f4f4f4; padding: .6em; overflow-x: auto; }}
code {{ font-family: Consolas, monospace; }}
table {{ border-collapse: collapse; }}
td, th {{ border: 1px solid #ccc; padding: .2em .5em; vertical-align: top; }}
img {{ max-width: 100%; }}
</style>
</head>
<body>
{body}
</body>
</html>
"""


def find_source_files(root, folder):
    """Every file of a repository folder, as repository paths, sorted."""
    out = []
    for base, dirs, files in os.walk(os.path.join(root, folder)):
        dirs.sort()
        for f in sorted(files):
            rel = os.path.relpath(os.path.join(base, f), root).replace(os.sep, "/")
            out.append(rel)
    return out


def to_html(root, source, target, title, placed):
    """One Markdown document as a page; links to documents and pictures in
    the kit are pointed at their place in it, anchors kept."""
    import markdown  # Debian's python3-markdown
    with open(os.path.join(root, source), encoding="utf-8") as f:
        text = f.read()
    body = markdown.markdown(text, extensions=["tables", "fenced_code", "toc"],
                             output_format="html")
    src_dir = posixpath.dirname(source)
    out_dir = posixpath.dirname(target)

    def relink(m):
        attr, url = m.group(1), html.unescape(m.group(2))
        if re.match(r"^[a-z]+:|^#|^/", url):
            return m.group(0)
        path, _, anchor = url.partition("#")
        repo_path = posixpath.normpath(posixpath.join(src_dir, path)) if path else source
        if repo_path not in placed:
            return m.group(0)
        new = posixpath.relpath(placed[repo_path], out_dir or ".")
        if anchor:
            new += "#" + anchor
        return '%s="%s"' % (attr, html.escape(new, quote=True))

    body = re.sub(r'\b(href|src)="([^"]*)"', relink, body)
    return PAGE.format(title=html.escape(title), body=body)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--win32", required=True)
    ap.add_argument("--win64", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--stage", required=True)
    ap.add_argument("--zip", required=True)
    ap.add_argument("--nsis-list", required=True)
    a = ap.parse_args()

    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))
    # Zip dates start in 1980.
    epoch = max(epoch, 315532800)
    date_time = time.gmtime(epoch)[:6]

    top = "talvin2-%s" % a.version
    stage = os.path.join(a.stage, top)
    if os.path.exists(a.stage):
        shutil.rmtree(a.stage)
    files = {}  # kit path -> bytes

    def add_file(kit_path, path):
        with open(path, "rb") as f:
            files[kit_path] = f.read()

    for name in LIBRARY_FILES + PROGRAMS:
        add_file("win32/" + name, os.path.join(a.win32, "bin", name))
    for name in LIBRARY_FILES:
        add_file("win64/" + name, os.path.join(a.win64, "bin", name))
    add_file("MQL4/Libraries/talvin-bridge.dll", os.path.join(a.win32, "bin", "talvin-bridge.dll"))
    for src, dst in SOURCE_FILES:
        add_file(dst, os.path.join(a.root, src))
    for rel in find_source_files(a.root, "include"):
        add_file(rel, os.path.join(a.root, rel))
    for rel in find_source_files(a.root, "examples"):
        add_file(rel, os.path.join(a.root, rel))

    placed = {src: dst for src, dst in SOURCE_FILES}
    placed.update({src: dst for src, dst, _ in DOCUMENTS})
    for rel in find_source_files(a.root, "include") + find_source_files(a.root, "examples"):
        placed[rel] = rel
    for src, dst, title in DOCUMENTS:
        files[dst] = to_html(a.root, src, dst, title, placed).encode("utf-8")

    sums = "".join("%s *%s\n" % (hashlib.sha256(files[p]).hexdigest(), p) for p in sorted(files))
    files["SHA256SUMS"] = sums.encode("ascii")

    # The folder the installer is made from, every date the release's.
    for p, data in files.items():
        dest = os.path.join(stage, *p.split("/"))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        with open(dest, "wb") as f:
            f.write(data)
        os.utime(dest, (epoch, epoch))

    os.makedirs(os.path.dirname(os.path.abspath(a.zip)), exist_ok=True)
    tmp = a.zip + ".part"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for p in sorted(files):
            info = zipfile.ZipInfo(top + "/" + p, date_time=date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            info.create_system = 3
            z.writestr(info, files[p])
    os.replace(tmp, a.zip)

    # The installer's list: every folder (parents first), then one line per
    # file; the installer script turns each into its File and log lines.
    folders = set()
    for p in files:
        d = posixpath.dirname(p)
        while d:
            folders.add(d)
            d = posixpath.dirname(d)
    with open(a.nsis_list, "w", encoding="utf-8", newline="\r\n") as f:
        f.write("; made by scripts/package.py: the kit's folders and files\n")
        for d in sorted(folders):
            f.write('!insertmacro KitFolder "%s"\n' % d.replace("/", "\\"))
        for p in sorted(files):
            f.write('!insertmacro KitFile "%s" "%s"\n' % (
                p.replace("/", "\\"), os.path.join(stage, *p.split("/"))))
    print("%s: %d files" % (a.zip, len(files)))


if __name__ == "__main__":
    sys.exit(main())
