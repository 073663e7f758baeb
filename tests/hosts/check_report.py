#!/usr/bin/env python3
"""Compares what a host program read through TALVIN2.dll with what the
terminal's blocks held at the same moment.

    check_report.py REPORT DUMP [--journal protokol.dat] [--fpu "CW MXCSR"]
                    [--expect-result CODE] [--verbose]

REPORT is the "= " lines of a host run with --exact (the Pascal robot of
examples/pascal, the 64-bit C robot of tests/hosts): records in the line
layout of talvin_block_dump.exe, reals with 17 significant digits, times as
Unix seconds followed by the date-time the host got. DUMP is the output of
talvin_block_dump.exe taken right after the host ended (the paper terminal's
clock stands still, so nothing moves in between).

Each check prints "FAIL ..." when it fails (and "ok ..." with --verbose);
the last line is "N passed, N failed".
"""
import sys

DATE_TIME_EPOCH = 25569.0
# A date-time within a millisecond of the block's second: the library turns
# seconds into days through its own arithmetic.
DATE_TIME_SLACK = 1e-3 / 86400.0
POSITION_FIELDS = ["ticket", "symbol", "type", "word2", "tag", "opentime", "lots", "closetime",
                   "openprice", "sl", "tp", "price", "profit"]
POSITION_REALS = {"lots", "openprice", "sl", "tp", "price", "profit"}
HOST_FILL = "A5"


class Checks:
    def __init__(self, verbose):
        self.passed = 0
        self.failed = 0
        self.verbose = verbose

    def expect(self, what, expected, actual):
        if expected == actual:
            self.passed += 1
            if self.verbose:
                print(f"ok   {what}")
        else:
            self.failed += 1
            print(f"FAIL {what}: expected {expected!r}, got {actual!r}")

    def fail(self, what):
        self.failed += 1
        print(f"FAIL {what}")


def read_lines(path):
    with open(path, "rb") as f:
        return [l.decode("latin-1").rstrip("\r\n") for l in f]


def parse_dump(lines):
    dump = {"blocks": {}, "control": None, "quote": {}, "account": None, "open": [], "history": [],
            "bar": [], "stable": False}
    for line in lines:
        t = line.split(" ")
        if t[0] == "block" and len(t) >= 3:
            dump["blocks"][t[1]] = t[2] == "present"
        elif t[0] == "control":
            dump["control"] = {t[i]: t[i + 1] for i in range(1, len(t) - 1, 2)}
        elif t[0] == "quote":
            dump["quote"][t[2]] = t
        elif t[0] == "account":
            dump["account"] = t
        elif t[0] in ("open", "history", "bar"):
            dump[t[0]].append(t)
        elif t[0] == "stable" and len(t) > 1 and t[1].isdigit():
            dump["stable"] = True
    return dump


def same_real(a, b):
    try:
        return float(a) == float(b)
    except ValueError:
        return False


def check_date_time(c, what, unix_text, date_time_text):
    try:
        expected = int(unix_text) / 86400.0 + DATE_TIME_EPOCH
        ok = abs(float(date_time_text) - expected) <= DATE_TIME_SLACK
    except ValueError:
        ok = False
    c.expect(f"{what}: date-time {date_time_text} is Unix {unix_text}", True, ok)


def last_journal_text(path):
    """The text after the asterisk of the journal's last line with one."""
    with open(path, "rb") as f:
        data = f.read().replace(b"\r\n", b"\n")
    kept = None
    for line in data.split(b"\n")[:-1]:
        if b"*" in line:
            kept = line
    if kept is None:
        return None
    return kept[kept.index(b"*") + 1:] + b"\n"


def main(argv):
    args = argv[1:]
    journal = None
    fpu = None
    expect_result = 0
    verbose = False
    files = []
    i = 0
    while i < len(args):
        if args[i] == "--journal":
            journal = args[i + 1]; i += 2
        elif args[i] == "--fpu":
            fpu = args[i + 1]; i += 2
        elif args[i] == "--expect-result":
            expect_result = int(args[i + 1]); i += 2
        elif args[i] == "--verbose":
            verbose = True; i += 1
        else:
            files.append(args[i]); i += 1
    report_path, dump_path = files
    c = Checks(verbose)
    report = [l[2:] for l in read_lines(report_path) if l.startswith("= ")]
    dump = parse_dump(read_lines(dump_path))
    control = dump["control"] or {}
    step = next((l.split(" ", 1)[1] for l in report if l.startswith("step ")), "?")
    if not dump["stable"]:
        c.fail(f"{step}: the block dump found no stable state")

    counts = {}
    seen = {"open": 0, "history": 0, "bar": 0}
    first_fpu = None
    for line in report:
        t = line.split(" ")
        kind = t[0]
        if kind == "sizes":
            c.expect(f"{step}: record sizes bar, position, account", ["48", "136", "32"], t[1:])
        elif kind == "fpu":
            # The x87 control word and MXCSR's control bits: masks, rounding,
            # flush to zero. MXCSR's six sticky flags (bits 0..5) are left
            # out: a 64-bit host's own SSE arithmetic between two calls sets
            # them, and they are not the library's to clear.
            state = "%s %04X" % (t[1], int(t[2], 16) & ~0x3F)
            if first_fpu is None:
                first_fpu = state
                if fpu is not None:
                    c.expect(f"{step}: the host's own floating-point state", fpu, state)
            else:
                c.expect(f"{step}: floating-point state after a call", first_fpu, state)
        elif kind == "result":
            c.expect(f"{step}: result of {' '.join(t[1:-1])}", str(expect_result), t[-1])
        elif kind == "status":
            if dump["blocks"].get("MMFSharedDataX1"):
                c.expect(f"{step}: Diagnoz is the block's status", control.get("status"), t[1])
            else:
                word = int(t[1])
                c.expect(f"{step}: Diagnoz {word} without a control block says no block or no terminal",
                         True, word & 96 != 0)
        elif kind == "time":
            c.expect(f"{step}: LastTime is the server time", control.get("server_time"), t[1])
            check_date_time(c, f"{step}: LastTime", t[1], t[2])
        elif kind == "quote":
            q = dump["quote"].get(t[1])
            if not q:
                c.fail(f"{step}: no quote of {t[1]} in the block")
                continue
            c.expect(f"{step}: {t[1]} bid as the block holds it", True, same_real(t[2], q[3]))
            c.expect(f"{step}: {t[1]} ask as the block holds it", True, same_real(t[3], q[4]))
            c.expect(f"{step}: {t[1]} quote time as the block holds it", q[5], t[4])
            check_date_time(c, f"{step}: quote time", t[4], t[5])
        elif kind == "account":
            a = dump["account"]
            if not a:
                c.fail(f"{step}: no account block")
                continue
            for k, name in enumerate(["balance", "equity", "margin", "free margin"]):
                c.expect(f"{step}: account {name} {t[1 + k]} bit for bit as the block's {a[1 + k]}",
                         True, same_real(t[1 + k], a[1 + k]))
        elif kind in ("open_count", "history_count", "bar_count"):
            counts[kind] = t[1]
            c.expect(f"{step}: {kind} as the control block holds it", control.get(kind), t[1])
            c.expect(f"{step}: {kind}: records in the block", str(len(dump[kind[:-6]])), t[1])
        elif kind == "bar":
            k = int(t[1])
            seen["bar"] += 1
            if k >= len(dump["bar"]):
                c.fail(f"{step}: bar {k} is not in the block")
                continue
            b = dump["bar"][k]
            c.expect(f"{step}: bar {k} time", b[2], t[2])
            for j, name in enumerate(["open", "high", "low", "close"]):
                c.expect(f"{step}: bar {k} {name} {t[3 + j]} as the block's {b[3 + j]}", True,
                         same_real(t[3 + j], b[3 + j]))
            c.expect(f"{step}: bar {k} volume", b[7], t[7])
            c.expect(f"{step}: bar {k} spare bytes left as the host put them", HOST_FILL * 4, t[8])
            check_date_time(c, f"{step}: bar {k} time", t[2], t[9])
        elif kind in ("open", "history"):
            k = int(t[1])
            seen[kind] += 1
            if k >= len(dump[kind]):
                c.fail(f"{step}: {kind} record {k} is not in the block")
                continue
            b = dump[kind][k]
            for j, name in enumerate(POSITION_FIELDS):
                got, want = t[2 + j], b[2 + j]
                if name == "symbol":
                    want = want[:7]   # the host record keeps 7 characters
                ok = same_real(got, want) if name in POSITION_REALS else got == want
                c.expect(f"{step}: {kind} {k} {name} {got} as the block's {want}", True, ok)
            c.expect(f"{step}: {kind} {k} cleared word", "0", t[15])
            c.expect(f"{step}: {kind} {k} cleared bytes", "00" * 16, t[16])
            c.expect(f"{step}: {kind} {k} trailer left as the host put it", HOST_FILL * 32, t[17])
            check_date_time(c, f"{step}: {kind} {k} open time", t[7], t[18])
            check_date_time(c, f"{step}: {kind} {k} close time", t[9], t[19])
        elif kind == "last_error":
            raw = bytes.fromhex(t[1]) if len(t) > 1 else b""
            units = t[2] if len(t) > 2 else ""
            if journal:
                c.expect(f"{step}: LastError is the journal's last message", last_journal_text(journal), raw)
            text = raw.decode("cp1251").strip()
            c.expect(f"{step}: LastError as Unicode is the 1251 text", text.encode("utf-16-be").hex().upper(),
                     units)
            # "Invalid order type (error: -7)"
            c.expect(f"{step}: the journal names the refused order type", True,
                     "\u041d\u0435\u0432\u0435\u0440\u043d\u044b\u0439 \u0442\u0438\u043f \u043e\u0440\u0434\u0435\u0440\u0430"
                     in text and text.endswith("(\u043e\u0448\u0438\u0431\u043a\u0430: -7)"))
    for kind in ("open", "history", "bar"):
        key = f"{kind}_count"
        if key in counts:
            c.expect(f"{step}: {kind} records the host printed", counts[key], str(seen[kind]))
    print(f"{c.passed} passed, {c.failed} failed")
    return 0 if c.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
