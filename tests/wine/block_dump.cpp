// talvin_block_dump.exe: what a terminal's six blocks hold right now, as
// plain lines for a script to compare with what the library handed a host.
//
// It only reads (OpenFileMappingA/MapViewOfFile with FILE_MAP_READ), never
// loads the library and never posts a command, so it does not disturb the
// state it reports. The terminal rewrites its blocks on every step: the dump
// is taken from two copies in a row that agree byte for byte, so that a
// record is never reported half old and half new.
//
// Output, one item a line, fields split by single blanks, reals with 17
// significant digits (they read back to the same double), times as the
// Unix seconds the block holds:
//
//   block NAME present VIEWBYTES | block NAME missing
//   control command C status S done D error E open_count N history_count N bar_count N server_time T
//   quote K SYMBOL BID ASK TIME                         (records with a symbol)
//   account BALANCE EQUITY MARGIN FREE
//   open K TICKET SYMBOL TYPE WORD2 TAG OPENTIME LOTS CLOSETIME OPENPRICE SL TP PRICE PROFIT
//   history K ...the same fields...
//   bar K TIME OPEN HIGH LOW CLOSE VOLUME
//   error_text TEXT                                     (control bytes as \xNN)
//   process PID EXE                                     (every process of this Wine prefix)
//   stable TRIES                                        (copies taken until two agreed)
//
// Exit: 0 the control block exists, 1 it does not (no terminal runs),
// 2 the copies never agreed.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "talvin2_blocks.h"

namespace {

struct Copy {
    bool exists = false;
    size_t view = 0;
    std::vector<unsigned char> bytes;
    bool operator==(const Copy& o) const { return exists == o.exists && view == o.view && bytes == o.bytes; }
};

// Copies at most `want` bytes of a block, never beyond its view.
Copy ReadBlock(const char* name, size_t want) {
    Copy c;
    HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (!h) return c;
    const void* view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
    if (view) {
        MEMORY_BASIC_INFORMATION info = {};
        if (VirtualQuery(view, &info, sizeof info) == sizeof info) c.view = info.RegionSize;
        c.exists = true;
        const size_t n = want < c.view ? want : c.view;
        c.bytes.assign(static_cast<const unsigned char*>(view), static_cast<const unsigned char*>(view) + n);
        UnmapViewOfFile(view);
    }
    CloseHandle(h);
    return c;
}

// A count from the control block as a number of records a view can hold.
size_t Records(int32_t count, size_t recordSize, const Copy& block) {
    if (count <= 0 || !block.exists) return 0;
    const size_t fit = block.view / recordSize;
    return static_cast<size_t>(count) < fit ? static_cast<size_t>(count) : fit;
}

struct Snapshot {
    Copy control, bars, history, open, account, quotes;
    bool operator==(const Snapshot& o) const {
        return control == o.control && bars == o.bars && history == o.history && open == o.open &&
               account == o.account && quotes == o.quotes;
    }
};

Snapshot Take() {
    Snapshot s;
    s.control = ReadBlock(TALVIN_BLOCK_CONTROL, sizeof(TalvinControlBlock));
    TalvinControlBlock cb = {};
    if (s.control.bytes.size() >= sizeof cb) std::memcpy(&cb, s.control.bytes.data(), sizeof cb);
    // The counts decide how much of the lists to copy; a second read of
    // each block just tells its view.
    s.open = ReadBlock(TALVIN_BLOCK_OPEN, 0);
    s.open = ReadBlock(TALVIN_BLOCK_OPEN, Records(cb.openCount, sizeof(TalvinBlockPosition), s.open) *
                                              sizeof(TalvinBlockPosition));
    s.history = ReadBlock(TALVIN_BLOCK_HISTORY, 0);
    s.history = ReadBlock(TALVIN_BLOCK_HISTORY, Records(cb.historyCount, sizeof(TalvinBlockPosition), s.history) *
                                                    sizeof(TalvinBlockPosition));
    s.bars = ReadBlock(TALVIN_BLOCK_BARS, 0);
    s.bars = ReadBlock(TALVIN_BLOCK_BARS, Records(cb.barCount, sizeof(TalvinBlockBar), s.bars) * sizeof(TalvinBlockBar));
    s.account = ReadBlock(TALVIN_BLOCK_ACCOUNT, sizeof(TalvinAccount));
    s.quotes = ReadBlock(TALVIN_BLOCK_QUOTES, sizeof(TalvinBlockQuote) * TALVIN_QUOTE_RECORDS);
    return s;
}

// A text field up to its NUL or its end; blanks and control bytes escaped
// so that a field never splits the line.
std::string Field(const char* bytes, size_t capacity) {
    std::string r;
    for (size_t i = 0; i < capacity && bytes[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c <= 0x20 || c == 0x7F || c == '\\') {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            r += b;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r.empty() ? "-" : r;
}

void PrintPositions(const char* label, const Copy& block) {
    const size_t n = block.bytes.size() / sizeof(TalvinBlockPosition);
    for (size_t k = 0; k < n; ++k) {
        TalvinBlockPosition p;
        std::memcpy(&p, block.bytes.data() + k * sizeof p, sizeof p);
        std::printf("%s %u %d %s %d %d %d %u %.17g %u %.17g %.17g %.17g %.17g %.17g\n", label,
                    static_cast<unsigned>(k), static_cast<int>(p.posNumber1), Field(p.posText, sizeof p.posText).c_str(),
                    static_cast<int>(p.posWord1), static_cast<int>(p.posWord2), static_cast<int>(p.posNumber2),
                    static_cast<unsigned>(p.posUnixTime1), p.posValue1, static_cast<unsigned>(p.posUnixTime2),
                    p.posValue2, p.posValue3, p.posValue4, p.posValue5, p.posValue6);
    }
}

void PrintProcesses() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32 e;
    e.dwSize = sizeof e;
    for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e)) {
        std::printf("process %lu %s\n", static_cast<unsigned long>(e.th32ProcessID),
                    Field(e.szExeFile, sizeof e.szExeFile).c_str());
    }
    CloseHandle(snap);
}

}  // namespace

int main() {
    Snapshot s = Take();
    int tries = 1;
    for (;; ++tries) {
        if (tries > 200) {
            std::printf("stable none\n");
            return 2;
        }
        Snapshot again = Take();
        if (again == s) break;
        s = again;
        Sleep(2);
    }

    const struct { const char* name; const Copy* copy; } blocks[] = {
        {TALVIN_BLOCK_CONTROL, &s.control}, {TALVIN_BLOCK_BARS, &s.bars},       {TALVIN_BLOCK_HISTORY, &s.history},
        {TALVIN_BLOCK_OPEN, &s.open},       {TALVIN_BLOCK_ACCOUNT, &s.account}, {TALVIN_BLOCK_QUOTES, &s.quotes},
    };
    for (const auto& b : blocks) {
        if (b.copy->exists) {
            std::printf("block %s present %lu\n", b.name, static_cast<unsigned long>(b.copy->view));
        } else {
            std::printf("block %s missing\n", b.name);
        }
    }

    if (s.control.bytes.size() >= sizeof(TalvinControlBlock)) {
        TalvinControlBlock cb;
        std::memcpy(&cb, s.control.bytes.data(), sizeof cb);
        std::printf("control command %d status %d done %d error %d open_count %d history_count %d bar_count %d "
                    "server_time %u\n",
                    static_cast<int>(cb.command), static_cast<int>(cb.status), static_cast<int>(cb.done),
                    static_cast<int>(cb.errorCode), static_cast<int>(cb.openCount), static_cast<int>(cb.historyCount),
                    static_cast<int>(cb.barCount), static_cast<unsigned>(cb.serverTime));
        std::printf("error_text %s\n", Field(cb.errorText, sizeof cb.errorText).c_str());
    }
    const size_t quotes = s.quotes.bytes.size() / sizeof(TalvinBlockQuote);
    for (size_t k = 0; k < quotes; ++k) {
        TalvinBlockQuote q;
        std::memcpy(&q, s.quotes.bytes.data() + k * sizeof q, sizeof q);
        if (!q.quoteSymbol[0]) continue;
        std::printf("quote %u %s %.17g %.17g %u\n", static_cast<unsigned>(k),
                    Field(q.quoteSymbol, sizeof q.quoteSymbol).c_str(), q.quoteValue1, q.quoteValue2,
                    static_cast<unsigned>(q.quoteUnixTime));
    }
    if (s.account.bytes.size() >= sizeof(TalvinAccount)) {
        TalvinAccount a;
        std::memcpy(&a, s.account.bytes.data(), sizeof a);
        std::printf("account %.17g %.17g %.17g %.17g\n", a.accountValue1, a.accountValue2, a.accountValue3,
                    a.accountValue4);
    }
    PrintPositions("open", s.open);
    PrintPositions("history", s.history);
    const size_t bars = s.bars.bytes.size() / sizeof(TalvinBlockBar);
    for (size_t k = 0; k < bars; ++k) {
        TalvinBlockBar b;
        std::memcpy(&b, s.bars.bytes.data() + k * sizeof b, sizeof b);
        std::printf("bar %u %u %.17g %.17g %.17g %.17g %d\n", static_cast<unsigned>(k),
                    static_cast<unsigned>(b.barUnixTime), b.barValue1, b.barValue2, b.barValue3, b.barValue4,
                    static_cast<int>(b.barExtra));
    }
    PrintProcesses();
    std::printf("stable %d\n", tries);
    std::fflush(stdout);
    return s.control.exists ? 0 : 1;
}
