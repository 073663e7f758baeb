#!/usr/bin/env python3
"""The bindings in other languages against the C header, natively (no Wine).

usage: check_bindings.py c-names | python | pascal   [--work DIR]

c-names  talvin2.h compiles with both name sets of its records as C11, C++17
         (gcc, g++, the i686 and x86-64 mingw compilers) and with GCC's
         extension in C89 and C99 under -pedantic, and with the protocol
         names alone where a strict compiler has no anonymous unions
         (TALVIN_NEUTRAL_NAMES_ONLY); each unit writes through one name and
         reads through the other.
python   bindings/python/talvin2.py imports without loading a DLL; its
         records have the header's sizes, and every field name of the header
         (both sets, no more, no less) at the header's offset and size; its
         export list is TALVIN_EXPORT_TABLE (names, ordinals, result and
         parameter types); its constants are the header's; loaded through
         ctypes.CDLL against tests/bindings/stub_library.c built as a shared
         library, every export passes its arguments and gives its result
         as the C prototype says, and each record reads through both names
         what the C header reads.
pascal   bindings/pascal/Talvin2.pas: every constant it states is the C
         headers' value (names of its own are mapped to theirs); the records
         as the unit declares them (fields, types, the offsets in their
         comments) and as Free Pascal lays them out (layout_report.dpr,
         built natively against the stand-in library) match the header's
         names, offsets and sizes, and read the same values.

Prints one line per check and "N passed, N failed" last; exit 1 on a failure.
"""
import argparse
import ctypes
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
HERE = os.path.join(ROOT, "tests", "bindings")
INCLUDE = os.path.join(ROOT, "include")
HEADER = os.path.join(INCLUDE, "talvin2.h")
PASCAL_UNIT = os.path.join(ROOT, "bindings", "pascal", "Talvin2.pas")
PYTHON_DIR = os.path.join(ROOT, "bindings", "python")

passed = 0
failed = 0
verbose = os.environ.get("TALVIN_E2E_VERBOSE") == "1"


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
        if verbose:
            print("ok   " + what)
    else:
        failed += 1
        print("FAIL " + what)
    return ok


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, **kw)


# ---- the C side -----------------------------------------------------------

def c_report(work):
    """layout_report.c with the stand-in library: {'size': {record: n},
    'layout': {(record, name): (offset, size)}, 'value': {(record, k, name): text}}."""
    exe = os.path.join(work, "layout_report_c")
    r = run(["gcc", "-std=c11", "-Wall", "-Wextra", "-Werror", "-I" + INCLUDE,
             os.path.join(HERE, "layout_report.c"), os.path.join(HERE, "stub_library.c"),
             "-o", exe])
    if not check(r.returncode == 0, "layout_report.c builds: " + r.stdout.strip()[:400]):
        sys.exit(1)
    return parse_report(run([exe]).stdout)


def parse_report(text):
    report = {"size": {}, "layout": {}, "value": {}, "helper": {}}
    for line in text.splitlines():
        parts = line.split(" ", 4)
        if parts[0] == "helper":
            numbers = [int(p) for p in line.split()[1:]]
            report["helper"][tuple(numbers[:2])] = tuple(numbers[2:])
        elif parts[0] == "size":
            report["size"][parts[1]] = int(parts[2])
        elif parts[0] == "layout":
            report["layout"][(parts[1], parts[2])] = (int(parts[3]), int(parts[4]))
        elif parts[0] == "value":
            report["value"][(parts[1], int(parts[2]), parts[3])] = parts[4] if len(parts) > 4 else ""
    return report


def same_value(a, b):
    try:
        return float(a) == float(b)
    except ValueError:
        return a == b


def c_macros(work):
    """Every integer #define of the three public headers, evaluated."""
    src = os.path.join(work, "macros.c")
    with open(src, "w") as f:
        f.write('#include "talvin2.h"\n#include "talvin2_blocks.h"\n#include "talvin2_protocol.h"\n')
    r = run(["gcc", "-E", "-dM", "-I" + INCLUDE, src])
    raw = {}
    for line in r.stdout.splitlines():
        m = re.match(r"#define (TALVIN_\w+) (.+)$", line)
        if m:
            raw[m.group(1)] = m.group(2).strip()
    values = {}

    def value(name, depth=0):
        if name in values or depth > 10:
            return values.get(name)
        text = re.sub(r"\b(TALVIN_\w+)\b", lambda m: str(value(m.group(1), depth + 1)), raw[name])
        text = re.sub(r"(\d+)u\b", r"\1", text)
        if re.fullmatch(r"[\d\s()+*\-]+", text):
            values[name] = eval(text)  # digits, blanks, parentheses and + - * only
        return values.get(name)

    for name in raw:
        value(name)
    return {k: v for k, v in values.items() if v is not None}


def export_table():
    """Rows (name, ordinal, result, [parameter types]) of TALVIN_EXPORT_TABLE."""
    with open(HEADER) as f:
        text = f.read()
    m = re.search(r"#define TALVIN_EXPORT_TABLE\(X\)((?:.*\\\n)*.*)", text)
    body = m.group(1).replace("\\\n", " ")
    rows = []
    for name, ordinal, result, params in re.findall(
            r"\bX\(\s*(\w+)\s*,\s*(\d+)\s*,\s*\d+\s*,\s*([^,]+?)\s*,\s*\(([^)]*)\)\s*\)", body):
        types = []
        for p in params.split(","):
            p = " ".join(p.split())
            if p in ("void", ""):
                continue
            types.append(re.sub(r"\s*\b\w+$", "", p).replace(" *", "*"))
        rows.append((name, int(ordinal), result.strip(), types))
    return rows


# ---- c-names ----------------------------------------------------------------

C_UNIT = r'''
#include "talvin2.h"
#include "talvin2_blocks.h"
#ifdef _WIN32
#  include "talvin2_loader.h"
#endif
#ifdef __cplusplus
extern "C"
#endif
int check_names(void);
int check_names(void) {
    TalvinBar b;
    TalvinPosition p;
    TalvinAccount a;
    int bad = 0;
    b.barValue4 = 1.5; p.posNumber1 = 7; p.posWord2 = 3; a.accountValue4 = 2.5;
    p.posText[0] = 'E'; p.posText[1] = 0;
#if WANT_HOST_NAMES
#  if !TALVIN_HOST_FIELD_NAMES
#    error "no host names"
#  endif
    bad += b.close != 1.5; bad += p.ticket != 7; bad += p.reason != 3;
    bad += a.freeMargin != 2.5; bad += p.symbol[0] != 'E';
    b.time = 4.0; b.open = 1; b.high = 2; b.low = 0.5; b.volume = 9;
    p.type = 2; p.magic = 5; p.openTime = 1; p.lots = 0.1; p.closeTime = 2; p.openPrice = 1.1;
    p.stopLoss = 1.0; p.takeProfit = 1.2; p.closePrice = 1.15; p.profit = 3;
    a.balance = 1; a.equity = 2; a.margin = 3;
    bad += b.barTime != 4.0; bad += b.barExtra != 9; bad += p.posWord1 != 2;
    bad += p.posValue6 != 3; bad += p.posValue2 != 1.1; bad += a.accountValue3 != 3;
#else
#  if TALVIN_HOST_FIELD_NAMES
#    error "host names where none were asked for"
#  endif
    bad += b.barValue4 != 1.5;
#endif
    return bad + (int)sizeof(b) + (int)sizeof(p) + (int)sizeof(a);
}
'''


def cmd_c_names(work):
    src_c = os.path.join(work, "names.c")
    src_cpp = os.path.join(work, "names.cpp")
    for path in (src_c, src_cpp):
        with open(path, "w") as f:
            f.write(C_UNIT)
    strict = ["-Wall", "-Wextra", "-Werror", "-pedantic", "-I" + INCLUDE, "-c", "-o",
              os.path.join(work, "names.o")]
    cases = [
        ("gcc", "-std=c89", "-DWANT_HOST_NAMES=1", src_c),
        ("gcc", "-std=c99", "-DWANT_HOST_NAMES=1", src_c),
        ("gcc", "-std=c11", "-DWANT_HOST_NAMES=1", src_c),
        ("gcc", "-std=c89", "-DTALVIN_NEUTRAL_NAMES_ONLY", src_c),
        ("gcc", "-std=c11", "-DNONAMELESSUNION", src_c),
        ("g++", "-std=c++17", "-DWANT_HOST_NAMES=1", src_cpp),
        ("g++", "-std=c++98", "-DWANT_HOST_NAMES=1", src_cpp),
        ("i686-w64-mingw32-gcc", "-std=c89", "-DWANT_HOST_NAMES=1", src_c),
        ("i686-w64-mingw32-gcc", "-std=c11", "-DWANT_HOST_NAMES=1", src_c),
        ("i686-w64-mingw32-gcc", "-std=c89", "-DTALVIN_NEUTRAL_NAMES_ONLY", src_c),
        ("i686-w64-mingw32-g++", "-std=c++17", "-DWANT_HOST_NAMES=1", src_cpp),
        ("x86_64-w64-mingw32-gcc", "-std=c11", "-DWANT_HOST_NAMES=1", src_c),
        ("x86_64-w64-mingw32-g++", "-std=c++17", "-DWANT_HOST_NAMES=1", src_cpp),
    ]
    for compiler, std, names, src in cases:
        what = "%s %s %s -pedantic" % (compiler, std, names)
        if shutil.which(compiler) is None:
            check(False, what + ": no such compiler (scripts/bootstrap.sh installs it)")
            continue
        r = run([compiler, std, names] + strict + [src])
        check(r.returncode == 0, what + " compiles without a warning" +
              ("" if r.returncode == 0 else ": " + " | ".join(r.stdout.splitlines()[:6])))
    # A name written is the other name read: run the C11 unit.
    main = os.path.join(work, "main.c")
    with open(main, "w") as f:
        f.write("int check_names(void);\nint main(void) { return check_names() == 48 + 136 + 32 ? 0 : 1; }\n")
    exe = os.path.join(work, "names")
    for std in ("-std=c89", "-std=c11"):
        r = run(["gcc", std, "-DWANT_HOST_NAMES=1", "-I" + INCLUDE, src_c, main, "-o", exe])
        ok = r.returncode == 0 and run([exe]).returncode == 0
        check(ok, "gcc %s: each host name reads what its protocol name wrote, and back" % std)
    r = run(["g++", "-std=c++17", "-DWANT_HOST_NAMES=1", "-I" + INCLUDE, src_cpp, "-x", "c", main,
             "-o", exe])
    check(r.returncode == 0 and run([exe]).returncode == 0,
          "g++ -std=c++17: each host name reads what its protocol name wrote, and back")


# ---- python -----------------------------------------------------------------

CTYPE_OF_C = {"int": "c_int", "double": "c_double", "const char*": "c_char_p",
              "double*": "LP_c_double", "TalvinBar*": "LP_Bar",
              "TalvinPosition*": "LP_Position", "TalvinAccount*": "LP_Account"}
RECORD_OF_PYTHON = {"Bar": "bar", "Position": "position", "Account": "account"}


def python_names(cls):
    """(name, offset, size) of every field a host can name, through the
    anonymous unions."""
    out = []
    anonymous = set(getattr(cls, "_anonymous_", ()))
    for name, ctype in cls._fields_:
        if name in anonymous:
            for inner, _ in ctype._fields_:
                d = getattr(cls, inner)
                out.append((inner, d.offset, d.size))
        else:
            d = getattr(cls, name)
            out.append((name, d.offset, d.size))
    return out


def cmd_python(work):
    ref = c_report(work)
    sys.path.insert(0, PYTHON_DIR)
    import talvin2
    check(not any(isinstance(v, ctypes.CDLL) for v in vars(talvin2).values()),
          "talvin2 imports without loading a library")

    for cls_name, record in RECORD_OF_PYTHON.items():
        cls = getattr(talvin2, cls_name)
        check(ctypes.sizeof(cls) == ref["size"][record],
              "%s is %d bytes, as the header's (%d)" % (cls_name, ctypes.sizeof(cls), ref["size"][record]))
        got = {(record, n): (o, s) for n, o, s in python_names(cls)}
        want = {k: v for k, v in ref["layout"].items() if k[0] == record}
        check(set(got) == set(want), "%s has every field name of the header and no other "
              "(missing: %s; extra: %s)" % (cls_name, sorted(n for _, n in set(want) - set(got)),
                                           sorted(n for _, n in set(got) - set(want))))
        for key in sorted(set(got) & set(want)):
            check(got[key] == want[key], "%s.%s at offset %d, %d bytes (header: %d, %d)"
                  % (cls_name, key[1], got[key][0], got[key][1], want[key][0], want[key][1]))

    table = export_table()
    check(len(table) == 16, "TALVIN_EXPORT_TABLE read: %d rows" % len(table))
    mine = {name: (ordinal, restype, argtypes) for name, ordinal, restype, argtypes in talvin2.EXPORTS}
    check(set(mine) == {r[0] for r in table}, "talvin2.EXPORTS names the header's sixteen exports")
    for name, ordinal, result, params in table:
        if name not in mine:
            continue
        o, restype, argtypes = mine[name]
        check(o == ordinal, "%s: ordinal %d (header %d)" % (name, o, ordinal))
        check(restype.__name__ == CTYPE_OF_C[result], "%s: restype %s for %s"
              % (name, restype.__name__, result))
        got = [a.__name__ for a in argtypes]
        want = [CTYPE_OF_C[p] for p in params]
        check(got == want, "%s: argtypes %s for (%s)" % (name, got, ", ".join(params)))

    macros = c_macros(work)
    for name in dir(talvin2):
        if name.startswith("TALVIN_") and name not in PYTHON_ONLY:
            check(macros.get(name) == getattr(talvin2, name), "%s = %r (header: %r)"
                  % (name, getattr(talvin2, name), macros.get(name)))
    check(list(talvin2.ORDER_TYPE_NAMES) == ORDER_TYPE_NAMES_C(work),
          "ORDER_TYPE_NAMES as TalvinOrderTypeName gives them")

    # Through a real library: the stand-in, loaded as a shared object.
    lib_path = os.path.join(work, "libstub.so")
    r = run(["gcc", "-std=c11", "-shared", "-fPIC", "-O0", "-I" + INCLUDE,
             os.path.join(HERE, "stub_library.c"), "-o", lib_path])
    if not check(r.returncode == 0, "stub_library.c builds as a shared library: " + r.stdout[:300]):
        return
    try:
        talvin2.load(os.path.join(work, "no-such-folder"), loader=ctypes.CDLL)
        check(False, "load() of a missing DLL raises")
    except OSError as error:
        check("bit" in str(error), "load() of a missing DLL says which width it needs: %s" % error)
    lib = talvin2.load(lib_path, loader=ctypes.CDLL)
    stub = lib.dll

    def last(kind, count):
        return list((kind * count).in_dll(stub, {ctypes.c_int: "stub_int",
                                                  ctypes.c_double: "stub_real"}[kind]))

    def called():
        return ctypes.c_int.in_dll(stub, "stub_ordinal").value

    check(lib.NewPos(b"EUR/USD", 2, 110250, 0.1, 1.05, 1.2) == 0 and called() == 8 and
          last(ctypes.c_int, 2) == [2, 110250] and last(ctypes.c_double, 3) == [0.1, 1.05, 1.2] and
          ctypes.create_string_buffer(32).__class__.in_dll(stub, "stub_symbol").value == b"EUR/USD",
          "NewPos passes the symbol, two ints and three doubles")
    check(lib.ModifyOrder(17, 0.0, 1.095, 1.12) == 0 and called() == 12 and
          last(ctypes.c_int, 1) == [17] and last(ctypes.c_double, 3) == [0.0, 1.095, 1.12],
          "ModifyOrder passes a ticket and three doubles")
    check(lib.ClosePosParam(18, 3, 0.05) == 0 and called() == 10 and
          last(ctypes.c_int, 2) == [18, 3] and last(ctypes.c_double, 1) == [0.05],
          "ClosePosParam passes a ticket, an int and a double")
    for name, ordinal in (("ClosePos", 9), ("DeletePos", 14)):
        check(getattr(lib, name)(19) == 0 and called() == ordinal and last(ctypes.c_int, 1) == [19],
              "%s passes a ticket" % name)
    for name, ordinal in (("Start", 1), ("Finish", 2), ("ClearCash", 11)):
        check(getattr(lib, name)() == 0 and called() == ordinal, "%s calls through" % name)
    check(lib.LastTime() == 45123.75, "LastTime gives a double: %r" % lib.LastTime())
    check(lib.Diagnoz() == 130, "Diagnoz gives the status word")
    check(lib.last_error() == "\u041d\u0435\u0432\u0435\u0440\u043d\u044b\u0439 \u0442\u0438\u043f "
          "\u043e\u0440\u0434\u0435\u0440\u0430 (\u043e\u0448\u0438\u0431\u043a\u0430: -7)",
          "last_error() reads code page 1251 and strips the blanks: %r" % lib.last_error())
    check(lib.quote("EUR/USD") == (1.25, 1.375, 45000.5) and called() == 6, "quote() gives bid, ask, time")
    check(lib.quote("XAU/USD") is None, "quote() of a symbol without a quote is None")
    check(talvin2.to_datetime(45000.5).isoformat() == "2023-03-15T12:00:00", "to_datetime")

    got = {}
    for k, bar in enumerate(lib.bars("EUR/USD", talvin2.TALVIN_H1, 3)):
        for name, _, _ in python_names(talvin2.Bar):
            if name != "hostSpare":
                got[("bar", k, name)] = getattr(bar, name)
    check(last(ctypes.c_int, 2) == [60, 3], "bars() passes timeframe and count")
    for k, p in enumerate(lib.open_positions(4)):
        for name, _, _ in python_names(talvin2.Position):
            v = getattr(p, name)
            if isinstance(v, bytes):
                v = v.decode()
            if not hasattr(v, "_type_"):
                got[("position", k, name)] = v
    a = lib.account()
    for name, _, _ in python_names(talvin2.Account):
        got[("account", 0, name)] = getattr(a, name)
    want = ref["value"]
    check(set(want) <= set(got), "every name the header reads is read from Python (missing %s)"
          % sorted(set(want) - set(got))[:5])
    bad = [k for k in want if k in got and not same_value(str(got[k]), want[k])]
    check(not bad, "each record reads through every name what C reads (differ: %s)"
          % ", ".join("%s %d %s: %r / %s" % (k + (got[k], want[k])) for k in bad[:5]))
    check(len(lib.history(1)) == 1 and called() == 4, "history() reads HistoryPos")
    check_python_failures(lib, stub, talvin2)


def check_python_failures(lib, stub, talvin2):
    """The helpers against the results the library gives when a list could
    not be had, and against one that really is long."""
    written = ctypes.c_int.in_dll(stub, "stub_written")
    result = ctypes.c_int.in_dll(stub, "stub_result")

    def answer(n_written, n_result):
        written.value, result.value = n_written, n_result

    def raised(call):
        try:
            call()
        except talvin2.TalvinError as error:
            return error
        return None

    lists = (("open_positions", "OpenPos"), ("history", "HistoryPos"))
    codes = [-1, -9, talvin2.TALVIN_NOT_POSTED, talvin2.TALVIN_LIST_NOT_READ, -14, -16]
    for helper, export in lists:
        for code in codes:
            answer(0, code)
            error = raised(lambda: getattr(lib, helper)(4))
            check(error is not None and error.code == code and error.function == export and
                  error.text == lib.last_error(),
                  "%s() raises for %d with the code and LastError's text" % (helper, code))
        # A closed terminal: 999 and no record written.
        answer(0, talvin2.TALVIN_TERMINAL_CLOSED)
        error = raised(lambda: getattr(lib, helper)())
        check(error is not None and error.code == talvin2.TALVIN_TERMINAL_CLOSED,
              "%s() raises for a closed terminal's 999" % helper)
        # 999 records really copied: a list.
        answer(999, 999)
        records = getattr(lib, helper)()
        check(len(records) == 999 and records[998].ticket == 99801,
              "%s() gives a list of 999 records as a list" % helper)
        answer(0, 0)
        check(getattr(lib, helper)(4) == [], "%s() gives an empty list as an empty list" % helper)

    # bars(count <= 0): the library copies the advisor's whole count, so the
    # buffer must hold a whole bar block's view.
    real = lib.HistoryKot
    seen = []

    def sized(symbol, timeframe, count, buffer):
        seen.append(ctypes.sizeof(buffer) // ctypes.sizeof(talvin2.Bar))
        # Never let the stand-in write past a buffer too small.
        return real(symbol, timeframe, count, buffer) if seen[-1] >= written.value else 0

    lib.HistoryKot = sized
    try:
        answer(talvin2.BAR_ROOM, talvin2.BAR_ROOM)
        for count in (0, -5):
            got = lib.bars("EUR/USD", talvin2.TALVIN_H1, count)
            check(seen[-1] >= talvin2.BAR_ROOM and len(got) == talvin2.BAR_ROOM,
                  "bars(%d) hands room for %d bars (%d) and reads them all"
                  % (count, talvin2.BAR_ROOM, seen[-1]))
        answer(3, 3)
        check(len(lib.bars("EUR/USD", 1, 5)) == 3 and seen[-1] == 5, "bars(5) hands room for 5")
    finally:
        lib.HistoryKot = real
    for code, what in ((talvin2.TALVIN_TERMINAL_CLOSED, "a closed terminal's 999"),
                       (talvin2.TALVIN_NOT_FINISHED, "101, the advisor not finished"),
                       (-9, "a negative code")):
        answer(0, code)
        error = raised(lambda: lib.bars("EUR/USD", 1, 1000))
        check(error is not None and error.code == code and error.function == "HistoryKot",
              "bars() raises for %s" % what)
    answer(999, 999)
    check(len(lib.bars("EUR/USD", 1, 1000)) == 999, "bars() gives 999 bars copied as a list")
    answer(0, 0)
    check(lib.bars("EUR/USD", 1, 10) == [], "bars() without bars is an empty list")
    answer(-1, 0)


# Constants of the Python module with no counterpart in the C headers: the
# timeframes and the paper terminal's list lengths.
PYTHON_ONLY = {"TALVIN_M1", "TALVIN_M5", "TALVIN_M15", "TALVIN_M30", "TALVIN_H1", "TALVIN_H4",
               "TALVIN_D1", "TALVIN_W1", "TALVIN_MN1", "TALVIN_MAX_BARS", "TALVIN_MAX_POSITIONS"}


def ORDER_TYPE_NAMES_C(work):
    """TalvinOrderTypeName(0..5) of protocol/, compiled here."""
    src = os.path.join(work, "order_names.cpp")
    exe = os.path.join(work, "order_names")
    with open(src, "w") as f:
        f.write('#include <cstdio>\n#include "talvin2_protocol.h"\nint main() { for (int k = 0; '
                'k < TALVIN_ORDER_TYPE_COUNT; ++k) std::puts(TalvinOrderTypeName(k)); }\n')
    r = run(["g++", "-std=c++17", "-I" + INCLUDE, src, os.path.join(ROOT, "protocol", "order_types.cpp"),
             "-o", exe])
    if r.returncode != 0:
        return ["(%s)" % r.stdout[:200]]
    return run([exe]).stdout.splitlines()


# ---- pascal -----------------------------------------------------------------

# Pascal constants whose C name differs.
PASCAL_TO_C = {"TALVIN_BUY": "TALVIN_ORDER_BUY", "TALVIN_SELL": "TALVIN_ORDER_SELL",
               "TALVIN_BUY_LIMIT": "TALVIN_ORDER_BUY_LIMIT", "TALVIN_SELL_LIMIT": "TALVIN_ORDER_SELL_LIMIT",
               "TALVIN_BUY_STOP": "TALVIN_ORDER_BUY_STOP", "TALVIN_SELL_STOP": "TALVIN_ORDER_SELL_STOP",
               "TALVIN_CLOSED": "TALVIN_REASON_CLOSED", "TALVIN_STOP_LOSS": "TALVIN_REASON_STOP_LOSS",
               "TALVIN_TAKE_PROFIT": "TALVIN_REASON_TAKE_PROFIT", "TALVIN_DELETED": "TALVIN_REASON_DELETED",
               "TALVIN_STOP_OUT": "TALVIN_REASON_STOP_OUT",
               "TALVIN_PARTLY_CLOSED": "TALVIN_REASON_PARTLY_CLOSED",
               "TALVIN_CANCELLED": "TALVIN_REASON_CANCELLED"}
PASCAL_ONLY = PYTHON_ONLY | {"TALVIN_DLL"}
# Pascal field names whose C name differs (Type is reserved), and the
# fillers of the second variant, each over C fields of the first.
PASCAL_FIELD_TO_C = {"ordertype": "type"}
PASCAL_FILLERS = {"zeroint": ["posClearedInt"], "zerobytes": ["posCleared1", "posCleared2"]}
PASCAL_SIZES = {"integer": 4, "longint": 4, "cardinal": 4, "smallint": 2, "word": 2, "single": 4,
                "double": 8, "tdatetime": 8, "int64": 8, "byte": 1, "ansichar": 1}


def pascal_constants(text):
    out = {}
    interface = text.split("implementation", 1)[0]
    for block in re.findall(r"^const\b(.*?)^(?:type|var|function|procedure)\b", interface, re.S | re.M):
        block = re.sub(r"\{[^}]*\}", "", block)
        for name, value in re.findall(r"^\s*(TALVIN_\w+)\s*=\s*([^;]+);", block, re.M):
            out[name] = value.strip()
    return out


def pascal_records(text):
    """{record: [(field, offset, size, stated offset or None)]} from the
    declarations, laid out packed, each variant from the record's start."""
    records = {}
    for name, body in re.findall(r"(T\w+)\s*=\s*packed record(.*?)\n\s*end;", text, re.S):
        fields = []
        offset = 0
        for line in body.splitlines():
            if re.match(r"\s*\d+\s*:\s*\(", line):
                offset = 0
            m = re.match(r"\s*(\w+)\s*:\s*(array\s*\[\s*(\d+)\s*\.\.\s*(\d+)\s*\]\s*of\s*)?(\w+)\s*;?"
                         r"\s*(?:\{\s*(\d+)\s*:?)?", line)
            if not m or m.group(1).lower() == "case":
                continue
            size = PASCAL_SIZES.get(m.group(5).lower())
            if not check(size is not None, "%s.%s: a type of known size (%s)" % (name, m.group(1), m.group(5))):
                size = 0
            if m.group(2):
                size *= int(m.group(4)) - int(m.group(3)) + 1
            fields.append((m.group(1), offset, size, int(m.group(6)) if m.group(6) else None))
            offset += size
        records[name] = fields
    return records


def cmd_pascal(work):
    ref = c_report(work)
    with open(PASCAL_UNIT, encoding="latin-1") as f:
        text = f.read()
    macros = c_macros(work)
    consts = pascal_constants(text)
    check(len(consts) > 30, "Talvin2.pas: %d constants read" % len(consts))
    for name, value in sorted(consts.items()):
        if name in PASCAL_ONLY:
            continue
        c_name = PASCAL_TO_C.get(name, name)
        try:
            number = int(consts.get(value, value)) if not value.startswith("TALVIN_") else \
                int(consts[value])
        except (ValueError, KeyError):
            check(False, "%s = %s: not a number" % (name, value))
            continue
        check(macros.get(c_name) == number, "%s = %d (C %s: %s)" % (name, number, c_name, macros.get(c_name)))
    for name in ("TALVIN_OK", "TALVIN_TERMINAL_CLOSED", "TALVIN_STATUS_NO_ADVISOR", "TALVIN_NOT_POSTED"):
        check(name in consts, "Talvin2.pas states %s" % name)

    declared = pascal_records(text)
    records = {"TTalvinBar": "bar", "TTalvinPosition": "position", "TTalvinAccount": "account"}
    check(set(records) <= set(declared), "Talvin2.pas declares the three packed records")

    # Free Pascal's own layout, and the values it reads, against the stand-in.
    unit_dir = os.path.join(work, "fpc")
    os.makedirs(unit_dir, exist_ok=True)
    r = run(["gcc", "-std=c89", "-O0", "-fno-builtin", "-I" + INCLUDE, "-c",
             os.path.join(HERE, "stub_library.c"), "-o", os.path.join(unit_dir, "stub.o")])
    r2 = run(["ar", "rc", os.path.join(unit_dir, "libTALVIN2.dll.a"), os.path.join(unit_dir, "stub.o")])
    ppc = shutil.which("ppcx64")
    version = run([ppc, "-iV"]).stdout.strip() if ppc else ""
    rtl = "/usr/lib/x86_64-linux-gnu/fpc/%s/units/x86_64-linux" % version
    r3 = run([ppc or "ppcx64", "-n", "-vew", "-Fu" + rtl + "/rtl", "-Fu" + rtl + "/rtl-objpas",
              "-Fu" + os.path.dirname(PASCAL_UNIT), "-Fl" + unit_dir, "-FU" + unit_dir, "-FE" + unit_dir,
              os.path.join(HERE, "layout_report.dpr")]) if ppc else None
    built = r.returncode == 0 and r2.returncode == 0 and r3 is not None and r3.returncode == 0
    if not check(built, "layout_report.dpr builds natively with Talvin2.pas and no warning: %s"
                 % ("no ppcx64" if r3 is None else " | ".join(
                     l for l in r3.stdout.splitlines() if re.search("error|warn|fatal", l, re.I))[:500])):
        return
    check(not [l for l in r3.stdout.splitlines() if "Warning" in l], "Free Pascal gives no warning")
    pas = parse_report(run([os.path.join(unit_dir, "layout_report")]).stdout)
    # The list helpers on OpenPos's answers: (records written, result) ->
    # (failed, count) with the marked first record, then from the result alone.
    helpers = {(0, -10): (1, 0, 1, 0), (0, -13): (1, 0, 1, 0), (0, 999): (1, 0, 0, 999),
               (999, 999): (0, 999, 0, 999), (0, 0): (0, 0, 0, 0), (2, 2): (0, 2, 0, 2)}
    for answer, want in sorted(helpers.items()):
        got = pas["helper"].get(answer)
        check(got == want, "TalvinListFailed, TalvinListCount for %d records written, result %d: %s (want %s)"
              % (answer + (got, want)))

    for pname, record in records.items():
        check(pas["size"].get(record) == ref["size"][record], "SizeOf(%s) = %s (header %d)"
              % (pname, pas["size"].get(record), ref["size"][record]))
        fields = declared.get(pname, [])
        c_layout = {n.lower(): v for (rec, n), v in ref["layout"].items() if rec == record}
        c_names = {n.lower(): n for (rec, n) in ref["layout"] if rec == record}
        covered = set()
        for field, offset, size, stated in fields:
            where = "%s.%s" % (pname, field)
            compiled = pas["layout"].get((record, field))
            check(compiled == (offset, size), "%s: Free Pascal puts it at %s, the declaration at %s"
                  % (where, compiled, (offset, size)))
            check(stated is None or stated == offset, "%s: the comment says offset %s, it is %d"
                  % (where, stated, offset))
            key = field.lower()
            if key in PASCAL_FILLERS:
                parts = [c_layout[c.lower()] for c in PASCAL_FILLERS[key]]
                check(parts[0][0] == offset and sum(s for _, s in parts) == size,
                      "%s lies over %s" % (where, ", ".join(PASCAL_FILLERS[key])))
                continue
            key = PASCAL_FIELD_TO_C.get(key, key)
            if check(key in c_layout, "%s has a C name" % where):
                covered.add(key)
                check(c_layout[key] == (offset, size), "%s at %d, %d bytes, as C's %s %s"
                      % (where, offset, size, c_names[key], c_layout[key]))
        check(covered == set(c_layout), "%s names every field of the header (missing %s)"
              % (pname, sorted(c_names[k] for k in set(c_layout) - covered)))
        check(len(pas["layout"]) and all((record, f[0]) in pas["layout"] for f in fields),
              "layout_report.dpr reports every field of %s" % pname)

    # Values: Pascal through each name, C through its counterpart.
    bad, seen = [], 0
    for (record, k, field), value in pas["value"].items():
        key = PASCAL_FIELD_TO_C.get(field.lower(), field.lower())
        key = {"zeroint": "posclearedint"}.get(key, key)
        c_name = {n.lower(): n for (rec, n) in ref["layout"] if rec == record}.get(key)
        want = ref["value"].get((record, k, c_name))
        seen += 1
        if want is None or not same_value(value, want):
            bad.append("%s %d %s: %s / %s" % (record, k, field, value, want))
    check(seen >= 90 and not bad, "Free Pascal reads through every name what C reads "
          "(%d values; differ: %s)" % (seen, "; ".join(bad[:5])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("what", choices=["c-names", "python", "pascal"])
    parser.add_argument("--work", help="folder for the programs built (default: a temporary one)")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="talvin-bindings-")
    os.makedirs(work, exist_ok=True)
    try:
        {"c-names": cmd_c_names, "python": cmd_python, "pascal": cmd_pascal}[args.what](work)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
