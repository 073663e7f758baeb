"""talvin2 - TALVIN2.dll for Python hosts, through ctypes.

    import talvin2
    lib = talvin2.load()                 # TALVIN2.dll beside this file
    lib = talvin2.load(r"C:\\robot")     # or a folder, or the DLL's full path

    if lib.Start() != talvin2.TALVIN_OK:
        print("no terminal:", lib.last_error())
    quote = lib.quote("EUR/USD")         # (bid, ask, time) or None
    for bar in lib.bars("EUR/USD", talvin2.TALVIN_H1, 5):
        print(talvin2.to_datetime(bar.time), bar.open, bar.close, bar.volume)
    for p in lib.open_positions():
        print(p.ticket, p.symbol_text, p.lots, p.openPrice, p.profit)

The library object has every export by its own name with argtypes and
restype set (lib.NewPos(b"EUR/USD", talvin2.TALVIN_ORDER_BUY, 3, 0.2, 0, 0)),
and a few helpers that take str symbols and give lists. A list the library
could not give (a negative code, or a result with no record written, such
as a closed terminal's 999) raises TalvinError with the code and the
journal's text; an empty list is an empty list. The records Bar,
Position and Account carry both the protocol names (barValue4, posValue6,
accountValue1, ...) and the names a host programmer expects (close, profit,
balance, ...) for the same bytes.

The DLL must have the width of the Python: a 32-bit Python loads the 32-bit
TALVIN2.dll (build/win32/bin), a 64-bit Python the 64-bit one
(build/win64/bin). Python 3.8 and later do not search the current folder for
a DLL, so load() takes a full path: this module's folder by default.
Importing the module loads nothing, so it imports on any system.

Texts are code page 1251 bytes; times are date-times (days since
1899-12-30, server time); to_datetime() turns one into a datetime.
"""
import ctypes
import datetime
import os
import sys
from ctypes import (POINTER, Structure, Union, byref, c_char, c_char_p, c_double,
                    c_int, c_int16, c_int32, c_uint8, sizeof)

DLL_NAME = "TALVIN2.dll"
ENCODING = "cp1251"

# Results shared by many exports.
TALVIN_OK = 0
TALVIN_TERMINAL_CLOSED = 999   # no terminal window: journalled as well
TALVIN_NOT_FINISHED = 101      # the bridge advisor did not finish in time
TALVIN_NO_TERMINAL_DAT = 1     # terminal.dat missing when the wait began

# Results of single exports.
TALVIN_START_FAILED = -1             # Start: the terminal is not ready; Finish: no window
TALVIN_NO_QUOTE = -1                 # TikKot: no quote of the symbol
TALVIN_NEWPOS_NO_TERMINAL_DAT = -1   # NewPos: terminal.dat missing, nothing posted

# Codes the library itself writes into the journal (protokol.dat).
TALVIN_JOURNAL_START_FAILED = -2
TALVIN_JOURNAL_NOT_STARTING = -3
TALVIN_JOURNAL_NO_PATH = -5
TALVIN_JOURNAL_NO_QUOTE = -6
TALVIN_JOURNAL_BAD_TYPE = -7       # NewPos: type outside 0..5, nothing posted
TALVIN_JOURNAL_BAD_SYMBOL = -8     # NewPos: symbol too long, nothing posted
TALVIN_JOURNAL_NULL_POINTER = -9   # a record or output pointer was null
TALVIN_JOURNAL_NOT_POSTED = -10    # nothing reached the advisor: a retry is safe
TALVIN_NOT_POSTED = TALVIN_JOURNAL_NOT_POSTED
TALVIN_JOURNAL_LATE_ANSWER = -11       # journal only: a late answer to an earlier command
TALVIN_JOURNAL_UNANSWERED = -12        # journal only: an earlier command given up unanswered
TALVIN_LIST_NOT_READ = -13             # OpenPos, HistoryPos: the list could not be read
TALVIN_ACCOUNT_NOT_READ = -14          # Account: command 3 sent, the account block not read
TALVIN_JOURNAL_LOCK_TIMED_OUT = -15    # journal only: the exchange went on without the lock
TALVIN_JOURNAL_LOCK_UNAVAILABLE = -16  # journal only: the lock could be neither opened nor made

# Status word bits (Diagnoz).
TALVIN_STATUS_TRADE_DISABLED = 1
TALVIN_STATUS_NO_SERVER = 2
TALVIN_STATUS_DLL_DISABLED = 4
TALVIN_STATUS_LOW_BALANCE = 8
TALVIN_STATUS_LIBRARY_DENIED = 16
TALVIN_STATUS_NO_CONTROL_BLOCK = 32   # produced by the library, never stored
TALVIN_STATUS_NO_TERMINAL = 64        # produced by the library, never stored
TALVIN_STATUS_NO_ADVISOR = 128

# Order types: NewPos's type and a position's type (posWord1).
TALVIN_ORDER_BUY = 0
TALVIN_ORDER_SELL = 1
TALVIN_ORDER_BUY_LIMIT = 2
TALVIN_ORDER_SELL_LIMIT = 3
TALVIN_ORDER_BUY_STOP = 4
TALVIN_ORDER_SELL_STOP = 5
TALVIN_ORDER_TYPE_COUNT = 6
ORDER_TYPE_NAMES = ("buy", "sell", "buy limit", "sell limit", "buy stop", "sell stop")

# Why a record is in the history: its reason (posWord2), as the paper
# terminal fills it.
TALVIN_REASON_CLOSED = 0
TALVIN_REASON_STOP_LOSS = 1
TALVIN_REASON_TAKE_PROFIT = 2
TALVIN_REASON_DELETED = 3
TALVIN_REASON_STOP_OUT = 4
TALVIN_REASON_PARTLY_CLOSED = 5
TALVIN_REASON_CANCELLED = 6
TALVIN_REASON_COUNT = 7

# HistoryKot timeframes, minutes per bar; 0 is the terminal's own resolution.
TALVIN_M1, TALVIN_M5, TALVIN_M15, TALVIN_M30 = 1, 5, 15, 30
TALVIN_H1, TALVIN_H4, TALVIN_D1, TALVIN_W1, TALVIN_MN1 = 60, 240, 1440, 10080, 43200

# The longest lists the paper terminal and the reference advisor return.
TALVIN_MAX_BARS = 100000
TALVIN_MAX_POSITIONS = 10000

PAGE_BYTES = 4096
BLOCK_BAR_BYTES = 48         # one bar in the advisor's bar block
BLOCK_POSITION_BYTES = 144   # one position in the advisor's position blocks


def view_records(block_records, record_bytes):
    """How many records the library may copy from an advisor's block of
    block_records records: where it does not know the host's room (the
    lists, bars() with count <= 0) it copies the advisor's count, cut only to
    the whole records in the block's mapped view, which Windows rounds up to
    whole pages. A host's buffer must hold that many."""
    size = block_records * record_bytes
    return (size + PAGE_BYTES - 1) // PAGE_BYTES * PAGE_BYTES // record_bytes


# The room a host needs for the reference advisor's blocks (10012 positions,
# 100010 bars).
POSITION_ROOM = view_records(TALVIN_MAX_POSITIONS, BLOCK_POSITION_BYTES)
BAR_ROOM = view_records(TALVIN_MAX_BARS, BLOCK_BAR_BYTES)
TALVIN_POSITION_ROOM = POSITION_ROOM
TALVIN_BAR_ROOM = BAR_ROOM

# What a helper writes into the first record before the call; the library
# writes every field of a record it copies (posClearedInt always 0, barTime
# always a real date-time), so a mark still there means none was copied.
_POSITION_MARK = -1
_BAR_MARK = float("nan")


class TalvinError(Exception):
    """A call the library could not answer: code is its result (a negative
    code, 999 for a closed terminal, 101 when the advisor did not finish,
    or the advisor's own), text the journal's last message."""

    def __init__(self, function, code, text):
        Exception.__init__(self, "%s gave %d: %s" % (function, code, text))
        self.function = function
        self.code = code
        self.text = text


def _names(ctype, protocol, host):
    """One field by two names: a packed union, made an anonymous member of
    its record."""
    return type("_" + protocol, (Union,), {"_pack_": 1, "_fields_": [(protocol, ctype),
                                                                      (host, ctype)]})


class Bar(Structure):
    """One bar of HistoryKot: 48 bytes."""
    _pack_ = 1
    _fields_ = [
        ("_time", _names(c_double, "barTime", "time")),      # 0: date-time of the bar
        ("_open", _names(c_double, "barValue1", "open")),    # 8
        ("_high", _names(c_double, "barValue2", "high")),    # 16
        ("_low", _names(c_double, "barValue3", "low")),      # 24
        ("_close", _names(c_double, "barValue4", "close")),  # 32
        ("_volume", _names(c_int32, "barExtra", "volume")),  # 40: tick volume
        ("hostSpare", c_uint8 * 4),                          # 44: left as the host put it
    ]
    _anonymous_ = tuple(name for name, _ in _fields_ if name.startswith("_"))


class Position(Structure):
    """One position or pending order of OpenPos / HistoryPos: 136 bytes."""
    _pack_ = 1
    _fields_ = [
        ("_ticket", _names(c_int32, "posNumber1", "ticket")),           # 0
        ("posClearedInt", c_int32),                                     # 4: always 0
        ("_symbol", _names(c_char * 8, "posText", "symbol")),           # 8: 7 characters and NUL
        ("_type", _names(c_int16, "posWord1", "type")),                 # 16: order type
        ("_reason", _names(c_int16, "posWord2", "reason")),             # 18: advisor's word;
                                                                        #     history: how it ended
        ("_magic", _names(c_int32, "posNumber2", "magic")),             # 20
        ("_openTime", _names(c_double, "posTime1", "openTime")),        # 24
        ("_lots", _names(c_double, "posValue1", "lots")),               # 32
        ("_closeTime", _names(c_double, "posTime2", "closeTime")),      # 40
        ("_openPrice", _names(c_double, "posValue2", "openPrice")),     # 48
        ("_stopLoss", _names(c_double, "posValue3", "stopLoss")),       # 56
        ("_takeProfit", _names(c_double, "posValue4", "takeProfit")),   # 64
        ("posCleared1", c_uint8 * 8),                                   # 72: always zero
        ("posCleared2", c_uint8 * 8),                                   # 80: always zero
        ("_closePrice", _names(c_double, "posValue5", "closePrice")),   # 88: close / current price
        ("_profit", _names(c_double, "posValue6", "profit")),           # 96
        ("posTrailer", c_uint8 * 32),                                   # 104: left as the host put it
    ]
    _anonymous_ = tuple(name for name, _ in _fields_ if name.startswith("_"))

    @property
    def symbol_text(self):
        """The symbol as str (a c_char array reads as bytes up to the NUL)."""
        return self.symbol.decode(ENCODING)

    @property
    def type_name(self):
        return ORDER_TYPE_NAMES[self.type] if 0 <= self.type < len(ORDER_TYPE_NAMES) else ""


class Account(Structure):
    """The account of Account: 32 bytes."""
    _pack_ = 1
    _fields_ = [
        ("_balance", _names(c_double, "accountValue1", "balance")),        # 0
        ("_equity", _names(c_double, "accountValue2", "equity")),          # 8
        ("_margin", _names(c_double, "accountValue3", "margin")),          # 16
        ("_freeMargin", _names(c_double, "accountValue4", "freeMargin")),  # 24
    ]
    _anonymous_ = tuple(name for name, _ in _fields_ if name.startswith("_"))


# The sixteen exports: name, ordinal, restype, argtypes, as TALVIN_EXPORT_TABLE
# of talvin2.h has them. All are stdcall (WinDLL); a 64-bit DLL has the one
# x64 convention.
EXPORTS = (
    ("Start", 1, c_int, ()),
    ("Finish", 2, c_int, ()),
    ("HistoryKot", 3, c_int, (c_char_p, c_int, c_int, POINTER(Bar))),
    ("HistoryPos", 4, c_int, (POINTER(Position),)),
    ("Account", 5, c_int, (POINTER(Account),)),
    ("TikKot", 6, c_int, (c_char_p, POINTER(c_double), POINTER(c_double), POINTER(c_double))),
    ("OpenPos", 7, c_int, (POINTER(Position),)),
    ("NewPos", 8, c_int, (c_char_p, c_int, c_int, c_double, c_double, c_double)),
    ("ClosePos", 9, c_int, (c_int,)),
    ("ClosePosParam", 10, c_int, (c_int, c_int, c_double)),
    ("ClearCash", 11, c_int, ()),
    ("ModifyOrder", 12, c_int, (c_int, c_double, c_double, c_double)),
    ("LastError", 13, c_char_p, ()),
    ("DeletePos", 14, c_int, (c_int,)),
    ("Diagnoz", 15, c_int, ()),
    ("LastTime", 16, c_double, ()),
)


def to_datetime(value):
    """A date-time of the library (days since 1899-12-30) as a datetime."""
    return datetime.datetime(1899, 12, 30) + datetime.timedelta(days=value)


def _symbol(symbol):
    return symbol.encode(ENCODING) if isinstance(symbol, str) else symbol


class Library(object):
    """A loaded TALVIN2.dll: the exports as attributes, and helpers."""

    def __init__(self, dll, path=None):
        self.dll = dll
        self.path = path
        for name, _ordinal, restype, argtypes in EXPORTS:
            function = getattr(dll, name)
            function.restype = restype
            function.argtypes = list(argtypes)
            setattr(self, name, function)

    def last_error(self):
        """The journal's last message as str, without the blanks around it."""
        text = self.LastError()
        return (text or b"").decode(ENCODING).strip()

    def quote(self, symbol):
        """(bid, ask, time) of a symbol, or None when there is no quote."""
        bid, ask, when = c_double(), c_double(), c_double()
        if self.TikKot(_symbol(symbol), byref(bid), byref(ask), byref(when)) != 0:
            return None
        return bid.value, ask.value, when.value

    def _failed(self, function, code):
        raise TalvinError(function, code, self.last_error())

    def bars(self, symbol, timeframe, count):
        """Up to count bars, oldest first; an empty list when none came.
        count <= 0 asks for all the advisor has, and the buffer then holds a
        whole bar block's view (BAR_ROOM). Raises TalvinError when no bar
        was copied and the result says why (999, 101, the advisor's code)."""
        room = count if count > 0 else BAR_ROOM
        buffer = (Bar * room)()
        buffer[0].time = _BAR_MARK
        n = self.HistoryKot(_symbol(symbol), timeframe, count, buffer)
        if n < 0 or (n > 0 and buffer[0].time != buffer[0].time):   # NaN: not written
            self._failed("HistoryKot", n)
        return list(buffer[:max(0, min(n, room))])

    def _positions(self, function, name, capacity):
        buffer = (Position * capacity)()
        buffer[0].posClearedInt = _POSITION_MARK
        n = function(buffer)
        # A negative code, or a count with no record copied (999: the
        # terminal is closed), is no list; a list of 999 records is one.
        if n < 0 or (n > 0 and buffer[0].posClearedInt == _POSITION_MARK):
            self._failed(name, n)
        return list(buffer[:max(0, min(n, capacity))])

    def open_positions(self, capacity=POSITION_ROOM):
        """The open positions and pending orders (OpenPos). capacity must
        hold the advisor's whole open-positions block (view_records())."""
        return self._positions(self.OpenPos, "OpenPos", max(capacity, 1))

    def history(self, capacity=POSITION_ROOM):
        """The closed and deleted records (HistoryPos). capacity as for
        open_positions()."""
        return self._positions(self.HistoryPos, "HistoryPos", max(capacity, 1))

    def account(self):
        """The Account record, or None when the call failed."""
        record = Account()
        return record if self.Account(byref(record)) == 0 else None


def load(path=None, loader=None):
    """Loads TALVIN2.dll and returns a Library.

    path: the DLL's full path, or a folder holding TALVIN2.dll; by default
    this module's own folder. loader: the ctypes loader (ctypes.WinDLL by
    default; a test on another system passes ctypes.CDLL and a stand-in)."""
    if path is None:
        path = os.path.dirname(os.path.abspath(__file__))
    if os.path.isdir(path):
        path = os.path.join(path, DLL_NAME)
    path = os.path.abspath(path)
    if loader is None:
        if not hasattr(ctypes, "WinDLL"):
            raise OSError("TALVIN2.dll is a Windows library: load it from a Windows Python")
        loader = ctypes.WinDLL
    try:
        dll = loader(path)
    except OSError as error:
        bits = 8 * sizeof(ctypes.c_void_p)
        raise OSError("cannot load %s (%s): is it there, and the %d-bit TALVIN2.dll as this "
                      "%d-bit Python needs?" % (path, error, bits, bits)) from error
    return Library(dll, path)


if __name__ == "__main__":
    # python talvin2.py [PATH]: the terminal's state and a quote, as a check.
    lib = load(sys.argv[1] if len(sys.argv) > 1 else None)
    print("Start:", lib.Start(), lib.last_error())
    print("status word:", lib.Diagnoz())
    print("EUR/USD:", lib.quote("EUR/USD"))
