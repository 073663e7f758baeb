/*
 * Turns fuzz input into a simulated machine and a scripted advisor, then judges what the library
 * did to them. FreshMachine comes first because it resets the simulator; the control block must be
 * made and filled before an Advisor, whose constructor copies its bytes as the reference for later
 * comparison. During a library call the simulator runs Advisor::Step, which takes commands from
 * the control block and writes answers into it. Afterwards the checks compare stores, blocks,
 * handles and journal text with what was allowed, and a mismatch ends in Fail. Exhausted input
 * reads as zeros, so even an empty input gives a complete run.
 */
#include "fuzz_support.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "frame/library_state.h"
#include "common/working_folder.h"
#include "talvin2_protocol.h"

namespace talvin::fuzz {

// ---- input ------------------------------------------------------------------

uint8_t Input::U8() { return pos_ < size_ ? data_[pos_++] : 0; }

// The low byte is read in its own statement because the two operands of | may be evaluated in
// either order. Bytes 34 12 give 0x1234.
uint16_t Input::U16() {
    uint16_t lo = U8();
    return static_cast<uint16_t>(lo | (U8() << 8));
}

uint32_t Input::U32() {
    uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
}

// Takes any 64 bits as a double, so NaN payloads and denormals occur too.
double Input::F64() {
    uint64_t bits = U32();
    bits |= static_cast<uint64_t>(U32()) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// Fills all n bytes: what the input cannot supply becomes zero, and pos_ moves only by what was
// really read.
void Input::Bytes(void* out, size_t n) {
    auto* o = static_cast<uint8_t*>(out);
    size_t have = n < Left() ? n : Left();
    // With nothing left, memcpy is skipped, since it may not be given a null pointer even for zero
    // bytes.
    if (have) std::memcpy(o, data_ + pos_, have);
    if (n > have) std::memset(o + have, 0, n - have);
    pos_ += have;
}

// One byte picks the length, so the result has at most 255 characters even for a larger maxLength.
// The text may hold NULs, and those past the end of the input are NUL.
std::string Input::Text(size_t maxLength) {
    size_t n = U8() % (maxLength + 1);
    std::string s(n, '\0');
    Bytes(s.data(), n);
    return s;
}

// Weighted towards edges: three of eight choices give 0..255, the others -1, 0, any 32 bits, the
// two extremes or -2..-257. Bytes 7, 5 give -7.
int32_t Input::Count() {
    switch (U8() % 8) {
        case 0: return -1;
        case 1: return 0;
        case 2: case 3: case 4: return U8();
        case 5: return I32();
        case 6: return (U8() & 1) ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
        default: return -2 - U8();
    }
}

// Half of the choices, and exhausted input, give 1. A 0 makes the Advisor hold back its signal and
// send it later.
int32_t Input::Done() {
    switch (U8() % 8) {
        case 4: return 0;
        case 5: return 2;
        case 6: return -1;
        case 7: return I32();
        default: return 1;
    }
}

// Two of four choices give 0; the others are a 16-bit code or any 32-bit value, negative ones
// included.
int32_t Input::ErrorCode() {
    switch (U8() % 4) {
        case 2: return U16();
        case 3: return I32();
        default: return 0;
    }
}

double Input::Double() {
    switch (U8() % 8) {
        // Hundredths from -327.68 to 327.67: the bits 0xFF9C are -100 and give -1.0.
        case 0: case 1: case 2: case 3: return static_cast<int16_t>(U16()) / 100.0;
        case 4: return 0.0;
        case 5: {
            // 1e39 and -1e39 are finite as doubles but beyond the range of a float, so a detour
            // through float would show.
            const double oddValues[] = {std::numeric_limits<double>::quiet_NaN(),
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::denorm_min(), -0.0, 1e39, -1e39};
            return oddValues[U8() % 8];
        }
        default: return F64();
    }
}

// ---- failures -----------------------------------------------------------------

void Fail(const char* format, ...) {
    std::fprintf(stderr, "fuzz check failed: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    // abort need not flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

void Trace(const char* format, ...) {
    // The environment is read once per process, and the variable's presence is enough, even with
    // an empty value.
    static const bool on = std::getenv("TALVIN_FUZZ_TRACE") != nullptr;
    if (!on) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
}

// ---- the machine ------------------------------------------------------------------

void FreshMachine(Input& in) {
    // Many inputs run in one process; without both resets a result could depend on the input
    // before it and would not reproduce alone.
    sim::Reset();
    ResetLibraryState();
    sim::SetCurrentDirectory(FOLDER);
    sim::AddWindowTop({"MetaTrader 4 - Demo", false});
    sim::PutFile(TERMINAL_DAT_PATH, "C:\\mt4\\terminal.exe\n");
    if (in.U8() & 1) sim::SetLocale(sim::RussianLocale());
}

TalvinControlBlock* MakeControlBlock(Input& in) {
    const uint8_t flags = in.U8();
    // Up to 255 bytes beyond the minimum; CheckAdvisorFieldsKept watches those extra bytes too.
    const size_t size = TALVIN_CONTROL_BLOCK_MIN_SIZE + in.U8();
    uint8_t* bytes = sim::CreateBlock(TALVIN_BLOCK_CONTROL, size);
    in.Bytes(bytes, size);
    // In seven of eight flag values the command is cleared. One left in place is picked up by
    // Advisor::Step like a request and uses up an answer.
    auto* cb = reinterpret_cast<TalvinControlBlock*>(bytes);
    // A busy mailbox now and then; most inputs start with it free.
    if ((flags & 7) != 0) cb->command = 0;
    return cb;
}

DataBlock MakeDataBlock(Input& in, const char* name, size_t recordSize, size_t maxRecords) {
    DataBlock b;
    b.name = name;
    if ((in.U8() & 0xF) == 0) return b;   // absent
    // The size need not be a multiple of the record: with 10-byte records and maxRecords 2 it is
    // 0..29, so up to two whole records and a cut one.
    b.size = in.U16() % ((maxRecords + 1) * recordSize);
    b.bytes = sim::CreateBlock(name, b.size);
    in.Bytes(b.bytes, b.size);
    // The copy is what CheckBlockUnchanged compares with, and what callers read expected records
    // from.
    b.snapshot.assign(b.bytes, b.bytes + b.size);
    return b;
}

void CheckBlockUnchanged(const DataBlock& block) {
    if (!block.bytes || block.size == 0) return;
    // The address is compared first, because the byte comparison below reads through the pointer
    // kept from creation.
    FUZZ_CHECK(sim::BlockBytes(block.name) == block.bytes, "block %s replaced", block.name);
    FUZZ_CHECK(std::memcmp(block.bytes, block.snapshot.data(), block.size) == 0,
               "the library wrote into the advisor's block %s", block.name);
}

// ---- the advisor ------------------------------------------------------------------

namespace {
// Used by Step once the scripted answers run out. It has static storage because answer_ keeps a
// pointer to it between steps.
const Answer DEFAULT_ANSWER{};
}

Advisor::Advisor(Input& in, TalvinControlBlock* control, size_t maxAnswers)
    : control_(control),
      controlSize_(sim::BlockSize(TALVIN_BLOCK_CONTROL)),
      initialErrorCode_(control->errorCode) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(control);
    // Whole block, including fields the library may write; CheckAdvisorFieldsKept picks the ranges
    // that must match.
    shadow_.assign(bytes, bytes + controlSize_);
    const size_t n = in.U8() % (maxAnswers + 1);
    answers_.resize(n);
    for (Answer& a : answers_) {
        // Bit 0 asks for a count, bit 1 for a text, bits 2 and 3 choose the kind of text. Flags 7
        // mean a count and a text without a NUL.
        const uint8_t flags = in.U8();
        a.delay = in.U8() % 16;
        a.done = in.Done();
        if (a.done == 0) {
            a.lateDelay = in.U8() % 32;
            a.lateDone = in.Done();
            // A late signal of 0 would leave the command without a completion, so it is turned
            // into 1.
            if (a.lateDone == 0) a.lateDone = 1;
        }
        a.errorCode = in.ErrorCode();
        a.writeCount = flags & 1;
        if (a.writeCount) a.count = in.Count();
        a.writeText = (flags & 2) != 0;
        if (a.writeText) {
            switch ((flags >> 2) & 3) {
                case 0: {   // a text with its NUL
                    std::string t = in.Text(299);
                    std::memcpy(a.text, t.data(), t.size());
                    break;
                }
                case 1:     // 300 bytes with no NUL at all
                    std::memset(a.text, 'A' + in.U8() % 26, sizeof a.text);
                    break;
                default:    // any 300 bytes
                    in.Bytes(a.text, sizeof a.text);
                    break;
            }
        }
    }
    // The callback holds this object's address, so the Advisor must stay in place until its
    // destructor removes the callback.
    sim::SetPeer([this](uint64_t) { Step(); });
}

Advisor::~Advisor() { sim::SetPeer(nullptr); }

// The largest count the control block can show during the run, whichever list it is for and
// whether or not the answer is used. Negative becomes 0, so callers can size an array with it:
// initial -1 with answers 12 and -5 gives 12.
int32_t Advisor::MaxCount(int32_t initial) const {
    int32_t m = initial;
    for (const Answer& a : answers_)
        if (a.writeCount && a.count > m) m = a.count;
    return m < 0 ? 0 : m;
}

// Accepts the code of any scripted answer, applied or not, so it tells what is possible rather
// than what is current.
bool Advisor::MayReportCode(int32_t value) const {
    if (value == initialErrorCode_) return true;
    for (const Answer& a : answers_)
        if (a.errorCode == value) return true;
    return false;
}

// One turn of the advisor: finish a late signal, or pick up a command, wait, and answer it. Only
// one command is in hand at a time.
void Advisor::Step() {
    TalvinControlBlock* cb = control_;
    if (late_) {
        // No new command is taken while a late signal is due. With lateDelay 0 it goes out on the
        // step after the answer.
        if (waitSteps_-- > 0) return;
        cb->done = answer_->lateDone;
        late_ = false;
        return;
    }
    if (pending_ == 0 && cb->command != 0) {
        pending_ = cb->command;
        // Clearing the command frees the mailbox at pick-up, possibly many steps before done is
        // set.
        cb->command = 0;
        const size_t index = next_ < answers_.size() ? next_ : SIZE_MAX;
        answer_ = index == SIZE_MAX ? &DEFAULT_ANSWER : &answers_[index];
        if (next_ < answers_.size()) ++next_;
        waitSteps_ = answer_->delay;
        applied_.push_back(Applied{pending_, index});
    }
    if (pending_ == 0) return;
    // The pick-up step counts as well: delay 0 answers at once, delay 2 on the third step.
    if (waitSteps_-- > 0) return;
    const Answer& a = *answer_;
    // The count goes only to the field of the list that was asked for; for other commands it is
    // dropped.
    if (a.writeCount) {
        if (pending_ == TALVIN_CMD_HISTORY) cb->historyCount = a.count;
        if (pending_ == TALVIN_CMD_OPEN) cb->openCount = a.count;
        if (pending_ == TALVIN_CMD_BARS) cb->barCount = a.count;
    }
    cb->errorCode = a.errorCode;
    if (a.writeText) {
        std::memcpy(cb->errorText, a.text, sizeof a.text);
        // The advisor's own text goes into the shadow too, or CheckAdvisorFieldsKept would blame
        // the library for it.
        std::memcpy(shadow_.data() + offsetof(TalvinControlBlock, errorText), a.text, sizeof a.text);
    }
    cb->done = a.done;
    pending_ = 0;
    // Count, code and text are already in place here, but done still reads 0 until the late branch
    // sets it.
    if (a.done == 0) {
        late_ = true;
        waitSteps_ = a.lateDelay;
    }
}

void Advisor::CheckAdvisorFieldsKept(const char* what) const {
    const uint8_t* now = reinterpret_cast<const uint8_t*>(control_);
    struct Range { size_t begin, end; const char* name; };
    // Half-open ranges that rely on the order of the fields in the block. The gaps between them
    // are fields that the library or the advisor may change. Bytes are compared, so a NaN equals
    // itself.
    const Range kept[] = {
        {offsetof(TalvinControlBlock, status), offsetof(TalvinControlBlock, done), "status"},
        {offsetof(TalvinControlBlock, reserved), offsetof(TalvinControlBlock, realParam1), "reserved"},
        {offsetof(TalvinControlBlock, serverTime), offsetof(TalvinControlBlock, errorCode), "serverTime"},
        {offsetof(TalvinControlBlock, errorText), controlSize_, "errorText and beyond"},
    };
    for (const Range& r : kept)
        FUZZ_CHECK(std::memcmp(now + r.begin, shadow_.data() + r.begin, r.end - r.begin) == 0,
                   "%s: the library changed the advisor's %s", what, r.name);
}

// ---- checks -------------------------------------------------------------------------

void CheckNoLeaks(const char* what) {
    FUZZ_CHECK(sim::OpenMappings() == 0, "%s: %d mapping handle(s) left open", what, sim::OpenMappings());
    FUZZ_CHECK(sim::MappedViews() == 0, "%s: %d view(s) left mapped", what, sim::MappedViews());
    FUZZ_CHECK(sim::OpenFiles() == 0, "%s: %d file(s) left open", what, sim::OpenFiles());
}

// Judges the stores recorded since the last sim::ClearStores. Bit k of allowed permits the field
// at offset 4k, so offset 12 needs bit 3; with allowed 0 no store passes.
void CheckStores(uint32_t allowed, const char* what) {
    for (const sim::Store& s : sim::Stores()) {
        FUZZ_CHECK(s.block == TALVIN_BLOCK_CONTROL, "%s: stored into %s", what, s.block.c_str());
        // The symbol is handled apart: it may be stored in pieces of any size and alignment, as
        // long as none crosses the end of the field.
        if (s.offset >= offsetof(TalvinControlBlock, symbol) &&
            s.offset < offsetof(TalvinControlBlock, status)) {
            FUZZ_CHECK(allowed & ST_SYMBOL, "%s: stored a symbol", what);
            FUZZ_CHECK(s.offset + s.size <= offsetof(TalvinControlBlock, status),
                       "%s: symbol store of %zu bytes at %zu runs past the field", what, s.size, s.offset);
            continue;
        }
        FUZZ_CHECK(s.offset % 4 == 0 && s.offset < offsetof(TalvinControlBlock, errorText),
                   "%s: store at offset %zu", what, s.offset);
        const bool isDouble = s.offset == offsetof(TalvinControlBlock, realParam1) ||
                              s.offset == offsetof(TalvinControlBlock, realParam2) ||
                              s.offset == offsetof(TalvinControlBlock, realParam3);
        // A field must be stored whole: a double in one store of 8 bytes, any other field in one
        // of 4.
        FUZZ_CHECK(s.size == (isDouble ? 8u : 4u), "%s: store of %zu bytes at %zu", what, s.size, s.offset);
        FUZZ_CHECK(allowed & (1u << (s.offset / 4)), "%s: stored into the field at offset %zu", what, s.offset);
    }
}

// The expected value counts days, with 25569 for Unix time 0: 946684800 is 10957 days later and
// gives 36526. Both bounds are inside the range; beyond them the result must be exactly 25569.
void CheckDateTime(double value, uint32_t unixTime, const char* what) {
    const bool inRange = unixTime >= 315532800u && unixTime <= 4102444800u;
    if (!inRange) {
        FUZZ_CHECK(value == 25569.0, "%s: Unix time %u outside 1980..2100 gave %.17g", what, unixTime, value);
        return;
    }
    const double expected = 25569.0 + unixTime / 86400.0;
    // The tolerance is under a millisecond: it forgives rounding, but not an error of one second.
    FUZZ_CHECK(std::fabs(value - expected) < 1e-8, "%s: Unix time %u gave %.17g, not %.17g", what,
               unixTime, value, expected);
}

std::string JournalBytes() { return sim::FileBytes(JOURNAL_PATH); }

namespace {

// The one writer's line for an empty date-time, as text mode reads it back
// (the break one LF). A line break or Ctrl-Z in a message is written as a
// blank: each entry stays one line.
std::string EntryAfterDateTime(const std::string& message, int code) {
    std::string oneLine;
    // Replaced one for one, so CR LF becomes two blanks and the length stays the same.
    for (char c : message) oneLine += (c == '\r' || c == '\n' || c == '\x1A') ? ' ' : c;
    return protocol::FormatJournalLine("", oneLine, code);
}

}  // namespace

// The entry's ending as raw file bytes, with CR LF. The date-time is left empty because the test
// does not predict the clock; a real entry must end with this text.
std::string JournalEntryTail(const std::string& message, int code) {
    std::string onDisk = EntryAfterDateTime(message, code);
    if (!onDisk.empty() && onDisk.back() == '\n') onDisk.insert(onDisk.size() - 1, "\r");
    return onDisk;
}

std::string JournalEntryAfterStar(const std::string& message, int code) {
    const std::string entry = EntryAfterDateTime(message, code);
    // With an empty date-time, the first asterisk is the separator even when the message contains
    // others.
    const size_t star = entry.find('*');
    return star == std::string::npos ? entry : entry.substr(star + 1);
}

void CheckJournalEntry(const std::string& added, const std::string& message, int code, const char* what) {
    const std::string tail = JournalEntryTail(message, code);
    // Strictly longer than the tail, so an entry without a date-time fails.
    FUZZ_CHECK(added.size() > tail.size() && added.compare(added.size() - tail.size(), tail.size(), tail) == 0,
               "%s: journalled \"%s\" for code %d", what, added.c_str(), code);
    // Read back by the one parser: the date-time before the first " * ",
    // the message and the code as written.
    protocol::JournalLine line;
    FUZZ_CHECK(protocol::ParseJournalLine(added, &line), "%s: journal line \"%s\" not of the journal's shape",
               what, added.c_str());
    // The date-time must fill exactly what precedes the tail, with no asterisk or line break, so a
    // second entry in front is caught.
    FUZZ_CHECK(line.when.size() == added.size() - tail.size() && line.when.find_first_of("*\r\n") == std::string::npos,
               "%s: journal date-time \"%s\"", what, line.when.c_str());
    FUZZ_CHECK(line.code == code, "%s: journal code %d read back, %d written", what, line.code, code);
}

// The caller takes before with JournalBytes ahead of the call; the old bytes must still be an
// exact prefix.
std::string JournalAdded(const std::string& before) {
    const std::string now = JournalBytes();
    FUZZ_CHECK(now.size() >= before.size() && now.compare(0, before.size(), before) == 0,
               "the journal was rewritten, not appended to");
    return now.substr(before.size());
}

std::string TrimmedUpper(std::string s) {
    // The cast keeps bytes from 0x80 up, negative where char is signed, from counting as blanks.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    s = s.substr(b, e - b);
    // Only ASCII letters change, so the result does not depend on the locale FreshMachine chose.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A null symbol gives the same key as an empty one. With a slash anywhere, the fourth character is
// dropped and at most three are kept on each side: " eur/usd" gives EURUSD.
std::string BlockSymbol(const char* hostSymbol) {
    std::string s = TrimmedUpper(hostSymbol ? std::string(hostSymbol) : std::string());
    if (s.find('/') == std::string::npos) return s;
    std::string out = s.substr(0, 3);
    // substr throws when it starts past the end, so short texts such as "A/" keep only their first
    // part.
    if (s.size() > 4) out += s.substr(4, 3);
    return out;
}

}  // namespace talvin::fuzz
