#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus/<target>/seed-*.

Each seed is a scenario in the byte format the targets read (see Input and
the Make*/Advisor readers in fuzz_support.cpp, and each target's own reads
in order). The rest of each corpus folder comes from fuzzing runs, merged
with -merge=1. Run again after a change of the format; files of other
names are left alone.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
INT_MAX, INT_MIN = 2**31 - 1, -2**31


class W:
    def __init__(self):
        self.b = bytearray()

    def u8(self, v):
        self.b += struct.pack('<B', v & 0xFF)
        return self

    def u16(self, v):
        self.b += struct.pack('<H', v & 0xFFFF)
        return self

    def i32(self, v):
        self.b += struct.pack('<i', v)
        return self

    def u32(self, v):
        self.b += struct.pack('<I', v & 0xFFFFFFFF)
        return self

    def raw(self, data):
        self.b += data
        return self

    def text(self, s):
        s = s.encode('latin-1') if isinstance(s, str) else s
        return self.u8(len(s)).raw(s)

    def done(self, v):
        code = {1: 0, 0: 4, 2: 5, -1: 6}
        if v in code:
            return self.u8(code[v])
        return self.u8(7).i32(v)

    def error_code(self, v):
        if v == 0:
            return self.u8(0)
        if 0 < v < 65536:
            return self.u8(2).u16(v)
        return self.u8(3).i32(v)

    def count(self, v):
        if v == -1:
            return self.u8(0)
        if v == 0:
            return self.u8(1)
        if 0 < v < 256:
            return self.u8(2).u8(v)
        if v == INT_MAX:
            return self.u8(6).u8(1)
        if v == INT_MIN:
            return self.u8(6).u8(0)
        if -257 <= v <= -2:
            return self.u8(7).u8(-2 - v)
        return self.u8(5).i32(v)

    def double(self, v):
        if v != v or v in (float('inf'), float('-inf')):
            return self.u8(6).raw(struct.pack('<d', v))
        if v == 0.0:
            return self.u8(4)
        if float(int(v * 100)) == v * 100 and -327 < v < 327:
            return self.u8(0).u16(int(round(v * 100)) & 0xFFFF)
        return self.u8(6).raw(struct.pack('<d', v))


def machine(w, russian=False):
    w.u8(1 if russian else 0)


def control(w, busy=False, extra=0, **fields):
    """The control block: 416 + extra bytes, fields by name."""
    cb = bytearray(416 + extra)
    layout = {'command': (0, '<i'), 'status': (36, '<i'), 'done': (40, '<i'),
              'historyCount': (48, '<i'), 'barCount': (52, '<i'), 'openCount': (56, '<i'),
              'serverTime': (108, '<I'), 'errorCode': (112, '<i')}
    for name, value in fields.items():
        if name == 'errorText':
            cb[116:116 + len(value)] = value
            continue
        off, fmt = layout[name]
        struct.pack_into(fmt, cb, off, value)
    w.u8(0 if busy else 1).u8(extra).raw(cb)


def block(w, data, record, max_records, size=None):
    """A data block of exactly these bytes (None: absent)."""
    if data is None:
        w.u8(0)
        return
    size = len(data) if size is None else size
    assert size < (max_records + 1) * record
    w.u8(1).u16(size)
    w.raw(bytes(data[:size]).ljust(size, b'\0'))


def advisor(w, answers):
    w.u8(len(answers))
    for a in answers:
        flags = 0
        if a.get('count') is not None:
            flags |= 1
        text = a.get('text')
        mode = a.get('textMode', 0)
        if text is not None:
            flags |= 2 | (mode << 2)
        w.u8(flags).u8(a.get('delay', 0)).done(a.get('done', 1))
        if a.get('done', 1) == 0:
            w.u8(a.get('lateDelay', 0)).done(a.get('lateDone', 1))
        w.error_code(a.get('errorCode', 0))
        if a.get('count') is not None:
            w.count(a['count'])
        if text is not None:
            if mode == 0:
                w.text(text)
            elif mode == 1:
                w.u8(text)            # letter index: 300 bytes, no NUL
            else:
                w.raw(bytes(text).ljust(300, b'\0')[:300])


def bar(t, v, volume=100):
    return struct.pack('<I4xddddi4x', t, v, v + 0.5, v - 0.5, v + 0.1, volume)


def position(ticket, symbol, kind, t1, lots, t2=0, price=1.1):
    sym = symbol.encode('latin-1')[:16].ljust(16, b'\0')
    return (struct.pack('<i4x', ticket) + sym +
            struct.pack('<h2xh2xiIdI4xddd16xdd32x', kind, 7, 1234, t1, lots, t2, price, price - 0.01,
                        price + 0.02, price + 0.001, 12.5))


def quote(symbol, bid, ask, t):
    sym = symbol.encode('latin-1')[:20].ljust(20, b'\0')
    return struct.pack('<4x', ) + sym + struct.pack('<ddI4x', bid, ask, t)


T2004 = 1088683200   # 2004-07-01 12:00:00


def bars_seeds():
    seeds = {}

    def seed(name, bars, count, wanted_sel, answers, symbol='EURUSD', choice=1, cb=None, size=None):
        w = W()
        machine(w)
        control(w, **(cb or {'barCount': -1}))
        data = b''.join(bars) if bars is not None else None
        block(w, data, 48, 64, size)
        w.u8(choice).text(symbol).i32(60)
        w.raw(wanted_sel)
        advisor(w, answers)
        seeds[name] = w.b

    five = [bar(T2004 + 60 * k, 1.0 + k) for k in range(5)]
    seed('five-bars', five, 5, bytes([5, 4]), [{'count': 5}])
    seed('zero-wanted', five, 3, bytes([0]), [{'count': 3}])
    seed('more-than-wanted', [bar(T2004 + k, 1.0) for k in range(20)], 50, bytes([5, 9]), [{'count': 50}])
    seed('count-past-block', five, 8, bytes([5, 7]), [{'count': 8}], size=5 * 48 + 30)
    seed('advisor-error', five, 0, bytes([5, 99]),
         [{'count': 0, 'errorCode': 4106, 'text': '  unknown symbol  '}])
    seed('half-then-retry', five, 2, bytes([5, 7]), [{'count': 2}, {'count': 5}])
    seed('done-two-waits', five, 5, bytes([5, 4]), [{'count': 5, 'done': 2}])
    seed('late-done', five, 5, bytes([5, 4]), [{'count': 5, 'done': 0, 'lateDelay': 20}])
    seed('negative-count', five, -5, bytes([1, 3]), [{'count': -5}])
    seed('int-max-count', five, INT_MAX, bytes([3]), [{'count': INT_MAX}])
    seed('null-symbol', five, 5, bytes([5, 4]), [{'count': 5}], choice=0)
    seed('long-symbol', five, 5, bytes([5, 4]), [{'count': 5}], symbol='abcdefghijklmnopqrstuvwxyz0123')
    seed('no-bar-block', None, 5, bytes([5, 4]), [{'count': 5}])
    seed('times-out-of-range', [bar(0, 1.0), bar(0xFFFFFFFF, 2.0), bar(315532799, 3.0), bar(4102444800, 4.0)],
         4, bytes([5, 3]), [{'count': 4}])
    seed('busy-mailbox', five, 5, bytes([5, 4]), [{'count': 0, 'delay': 5}, {'count': 5}],
         cb={'command': 5, 'barCount': -1, 'busy': True})
    return seeds


def positions_seeds():
    seeds = {}

    def seed(name, history, opened, which, answers, cb):
        w = W()
        machine(w)
        control(w, **cb)
        block(w, b''.join(history) if history is not None else None, 144, 40)
        block(w, b''.join(opened) if opened is not None else None, 144, 40)
        w.u8(which)
        advisor(w, answers)
        seeds[name] = w.b

    three = [position(100 + k, 'EURUSD', k % 2, T2004 + k, 0.1 * (k + 1)) for k in range(3)]
    two = [position(200 + k, 'GBPJPYXX_long', 1, T2004, 1.0, T2004 + 3600) for k in range(2)]
    seed('open-three', None, three, 0, [{'count': 3}], {'openCount': -1})
    seed('open-count-set', None, three, 0, [], {'openCount': 3})
    seed('history-two', two, None, 1, [{'count': 2}], {'historyCount': -1})
    seed('history-zero', two, None, 1, [{'count': 0}], {'historyCount': -1})
    seed('both', two, three, 2, [{'count': 3}, {'count': 2}], {'openCount': -1, 'historyCount': -1})
    seed('count-past-block', two, three, 2, [{'count': 9}, {'count': 40}], {'openCount': -1, 'historyCount': -1})
    seed('negative-counts', two, three, 2, [], {'openCount': -7, 'historyCount': INT_MIN})
    seed('blocks-absent', None, None, 2, [{'count': 3}, {'count': 2}], {'openCount': -1, 'historyCount': -1})
    seed('advisor-error', two, None, 1, [{'count': 0, 'errorCode': 4051, 'text': b'E' * 300, 'textMode': 2}],
         {'historyCount': -1})
    return seeds


def account_seeds():
    seeds = {}

    def seed(name, data, answers):
        w = W()
        machine(w)
        control(w)
        block(w, data, 8, 8)
        advisor(w, answers)
        seeds[name] = w.b

    plausible = struct.pack('<dddd', 10000.0, 10050.0, 200.0, 9850.0)
    seed('plausible', plausible, [])
    seed('zero-balance-asks', struct.pack('<dddd', 0.0, 0.0, 0.0, 0.0), [{}])
    seed('too-large-asks', struct.pack('<dddd', 3e7 + 1, 1, 1, 1), [{'errorCode': 134, 'text': 'no money'}])
    seed('nan-balance', struct.pack('<dddd', float('nan'), 1, 1, 1), [{}])
    seed('block-31-bytes', plausible[:31], [])
    seed('block-8-bytes', plausible[:8], [])
    seed('block-4-bytes', plausible[:4], [])
    seed('absent', None, [])
    return seeds


def quote_seeds():
    seeds = {}

    def seed(name, records, choice, pick=None, symbol='EURUSD', size=None, russian=False):
        w = W()
        machine(w, russian)
        control(w)
        block(w, b''.join(records) if records is not None else None, 48, 110, size)
        w.u8(choice)
        if choice % 4 >= 2:
            w.u8(pick[0]).u8(pick[1])
        else:
            w.text(symbol)
        advisor(w, [])
        seeds[name] = w.b

    book = [quote('EURUSD', 1.1, 1.1002, T2004), quote('  gbpusd ', 1.3, 1.3003, T2004 + 5),
            quote('USDJPY', 150.0, 0.0, T2004), quote('X' * 20, 1.0, 2.0, 0)]
    seed('plain', book, 1, symbol='EURUSD')
    seed('slash-lower', book, 2, pick=(0, 3))
    seed('trimmed-record', book, 1, symbol=' GBPUSD\t')
    seed('ask-zero', book, 1, symbol='USDJPY')
    seed('twenty-without-nul', book, 3, pick=(3, 4 | 8))
    seed('missing', book, 1, symbol='AUDCAD')
    seed('null-symbol', book, 0)
    seed('long-symbol', book, 1, symbol='EURUSD' * 6)
    filler = [quote('F%03d' % k, 1.0, 1.0, T2004) for k in range(100)]
    seed('record-100-ignored', filler + [quote('EURUSD', 1.0, 2.0, T2004)], 1)
    seed('record-99', filler[:99] + [quote('EURUSD', 1.0, 2.0, T2004)], 1, russian=True)
    seed('cut-record', book, 1, size=3 * 48 + 30)
    seed('absent', None, 1)
    return seeds


def control_seeds():
    seeds = {}

    def seed(name, cb, answers, ops):
        w = W()
        machine(w)
        control(w, **cb)
        advisor(w, answers)
        w.u8(len(ops) - 1)
        for op in ops:
            w.raw(op)
        seeds[name] = w.b

    diag = bytes([0])
    last_time = bytes([1])
    clear = bytes([2])
    last_error = bytes([8])
    toggle_dat = bytes([9])
    close = W().u8(3).i32(1001).b
    close_param = W().u8(4).i32(1002).i32(5).double(1.25).b
    modify = W().u8(5).i32(1003).double(1.5).double(1.0).double(2.0).b
    delete = W().u8(6).i32(1004).b

    def new_pos(symbol, kind, null=False, raw_type=False):
        how = (0 if null else 1) | (8 if raw_type else 0)
        w = W().u8(7).u8(how).text(symbol)
        w.i32(kind) if raw_type else w.u8(kind)
        return w.i32(10).double(0.1).double(1.05).double(1.2).b

    seed('status-and-time', {'status': 5, 'serverTime': T2004}, [], [diag, last_time])
    seed('time-out-of-range', {'serverTime': 100}, [], [last_time, clear])
    seed('close-error-text', {}, [{'errorCode': 4108, 'text': '  invalid ticket \r\n'}], [close, last_error])
    seed('text-without-nul', {}, [{'errorCode': 3, 'text': 4, 'textMode': 1}], [delete, last_error])
    seed('text-any-bytes', {}, [{'errorCode': -1, 'text': bytes(range(1, 256)) + b'*\n' * 22, 'textMode': 2}],
         [close_param, last_error])
    seed('modify-ok', {}, [{}], [modify, clear])
    seed('new-pos', {}, [{}], [new_pos('eur/usd', 2), last_error])
    seed('new-pos-bad-type', {}, [], [new_pos('EURUSD', 6), new_pos('EURUSD', INT_MIN, raw_type=True), last_error])
    seed('new-pos-long-symbol', {}, [], [new_pos('S' * 32, 0), new_pos('S' * 31, 1), last_error])
    seed('new-pos-null-symbol', {}, [{'errorCode': 4106, 'text': 'unknown symbol'}], [new_pos('', 0, null=True)])
    seed('no-terminal-dat', {}, [], [toggle_dat, close, new_pos('EURUSD', 0), toggle_dat])
    seed('busy-mailbox', {'command': 14, 'busy': True}, [{'delay': 9, 'errorCode': 7}, {'errorCode': 8}],
         [diag, delete])
    seed('late-done', {}, [{'done': 0, 'lateDelay': 30, 'lateDone': 2, 'errorCode': 130, 'text': 'late'}],
         [close, last_error])
    seed('error-code-left', {'errorCode': 55, 'done': 1}, [], [clear, diag])
    return seeds


def journal_seeds():
    seeds = {}

    def seed(name, data, present=True):
        w = W()
        machine(w)
        w.u8(1 if present else 0)
        w.raw(data)
        seeds[name] = w.b

    # A library entry in 1251 bytes: "Terminal closed (error: 999)".
    entry = '1/2/2024 10:00:00 AM * \xd2\xe5\xf0\xec\xe8\xed\xe0\xeb \xe7\xe0\xea\xf0\xfb\xf2 (\xee\xf8\xe8\xe1\xea\xe0: 999) \r\n'
    seed('absent', b'', present=False)
    seed('empty', b'')
    seed('two-entries', (entry + 'd * second (e: 1) \r\n').encode('latin-1'))
    seed('no-final-break', (entry + 'd * partial').encode('latin-1'))
    seed('long-line', b'd * ' + b'a' * 195 + b'b' * 199 + b'c*tail\r\n')
    seed('very-long-text', b'd *' + b'z' * 150 + b'\r\n')
    seed('nul-and-lone-breaks', b'a*b\0c\rd*e\nf*\r\r\n\0*x\r\n')
    seed('asterisk-at-end', b'x * y\r\nabc*\r\n')
    seed('only-breaks', b'\r\n\n\r\n\n')
    return seeds


# ---- the advisor's side: fuzz_bridge and fuzz_advisor read scripts -----------

def bridge_text(w, s, most):
    s = s.encode('latin-1')
    return w.u8(len(s) % (most + 1)).raw(s)


def bridge_post(w, code, symbol='EURUSD', r=(0.0, 0.0, 0.0), int_param=0, pos=0):
    w.u8(0)
    bridge_text(w, symbol, 12)
    w.count(60).count(10).count(int_param).count(pos)
    for v in r:
        w.double(v)
    w.i32(123456)
    return w.u8(1).i32(code)      # raw code


def bridge_step(w, answer_how=1, permissions=0, balance=10000.0, error=0):
    """answer_how: 0 later, 1 now, 2 not in this step."""
    w.u8(3).u8(answer_how)
    w.u8(permissions).i32(1704189600)
    for v in (balance, balance, 0.0, balance):
        w.double(v)
    w.u8(1)                        # one quote
    w.u8(2)                        # index 0
    bridge_text(w, 'EURUSD', 24)
    w.double(1.1).double(1.1002).i32(1704189599).u8(0)
    w.u8(1)                        # one order in the pool
    w.i32(3).u8(4).double(0.1).double(1.1).double(0.0).double(0.0)
    w.u8(1).i32(3)                 # history: 1 record, last ticket 3
    w.count(1)                     # quoteCount
    # Records of a list or bars handed in, then the answer when now.
    w.u8(1)
    w.i32(3)
    bridge_text(w, 'EURUSD', 24)
    w.u8(5).i32(0).i32(0).i32(0).double(0.1).double(1.1).double(1.0).double(0.0).double(0.0)
    bridge_text(w, '', 40)
    if answer_how == 1:
        w.error_code(error)
        bridge_text(w, '', 40)
    return w


def bridge_script(sizes=(0, 4, 4, 0, 4, 32, 100), rule=0):
    w = W()
    for v in sizes:
        w.u8(v)
    return w.u8(rule)


def bridge_seeds():
    seeds = {}
    w = bridge_script()
    bridge_post(w, -1)
    bridge_step(w)
    bridge_post(w, 2)
    bridge_step(w)
    seeds['negative-command-then-open'] = w.b
    for name, code in (('int-min', INT_MIN), ('code-four', 4), ('code-sixteen', 16)):
        w = bridge_script()
        bridge_post(w, code)
        bridge_step(w)
        seeds[name] = w.b
    w = bridge_script()
    bridge_post(w, 6, r=(float('nan'), 0.0, 0.0))
    bridge_step(w)
    bridge_post(w, 13, r=(float('inf'), 0.0, 0.0), pos=3)
    bridge_step(w)
    seeds['trades-with-no-numbers'] = w.b
    w = bridge_script()
    bridge_post(w, 8, r=(0.1, 1.05, 1.2), int_param=109500)
    bridge_step(w, answer_how=0)
    bridge_step(w, answer_how=1)
    w.u8(5).error_code(146)
    bridge_text(w, 'busy', 40)
    seeds['trade-answered-later'] = w.b
    w = bridge_script()
    bridge_post(w, 2)
    bridge_step(w)
    w.u8(6).u8(200).u8(0)          # time passes, the exchange lock held
    bridge_step(w)
    w.u8(6).u8(10).u8(1)
    bridge_step(w)
    seeds['list-kept-while-read'] = w.b
    w = bridge_script()
    bridge_post(w, 14, pos=3)
    bridge_step(w, permissions=1 | 4)
    bridge_post(w, 12, r=(1.1, 0.0, 0.0), pos=3)
    bridge_step(w, permissions=8)
    seeds['trades-without-permission'] = w.b
    w = bridge_script()
    bridge_post(w, 7, r=(0.1, 0.0, 0.0))
    bridge_step(w, answer_how=0)
    w.u8(7).u8(0)                  # the expert leaves
    seeds['leave-with-a-trade-unanswered'] = w.b
    w = bridge_script()
    bridge_post(w, 1)
    w.u8(2).u16(0).u8(4).i32(-1)   # someone writes -1 into command
    bridge_step(w, balance=float('nan'))
    seeds['scribbled-command'] = w.b
    return seeds


def advisor_seeds():
    seeds = {}
    def script(bits, ops):
        w = W()
        w.u8(1).u8(0)                # control block of 416 bytes
        for _ in range(5):
            w.u8(3).u8(1)            # three records and a byte (account: 3 bytes)
        w.u8(bits)
        if bits & 8:
            w.u8(20)
        if bits & 16:
            w.u8(30)
        w.u8(1)                      # every code
        w.raw(ops)
        return w.b

    def post(code):
        w = W().u8(0).u8(6).raw(b'EURUSD').count(60).count(3).count(0).count(0).double(0.1)
        return w.u8(1).count(code).b if code in (-1, 0, INT_MAX, INT_MIN) else w.u8(0).u8(code + 2).b

    def step(ms):
        return W().u8(3).u8(ms).b

    answer = W().u8(5).error_code(0).u8(0).u8(2).raw(bytes(288)).u8(0).u8(0).b
    for name, bits in (('direct', 0), ('deferred', 1), ('delays', 8 | 16), ('leave-command', 128 | 2)):
        ops = b''
        for code in (-1, 2, 5, 6, INT_MIN, 16):
            ops += post(code) + step(1) + answer + step(40)
        seeds[name] = script(bits, ops)
    return seeds


def main():
    groups = {'fuzz_bars': bars_seeds, 'fuzz_positions': positions_seeds, 'fuzz_account': account_seeds,
              'fuzz_quote': quote_seeds, 'fuzz_control': control_seeds, 'fuzz_journal': journal_seeds,
              'fuzz_bridge': bridge_seeds, 'fuzz_advisor': advisor_seeds}
    for target, make in groups.items():
        folder = os.path.join(HERE, 'corpus', target)
        os.makedirs(folder, exist_ok=True)
        for name in os.listdir(folder):
            if name.startswith('seed-'):
                os.remove(os.path.join(folder, name))
        for name, data in make().items():
            with open(os.path.join(folder, 'seed-' + name), 'wb') as f:
                f.write(bytes(data))
    return 0


if __name__ == '__main__':
    sys.exit(main())
