// What every fuzz target shares: a reader over the input bytes, a fresh
// simulated machine per input, an advisor that answers from the input,
// host buffers with guard bytes, and the checks that abort on a violation
// so that libFuzzer (or the corpus replay) reports it with the input.
//
// The targets drive the real exports through the simulated platform; the
// advisor here is deliberately small and quick, because every input must
// cost only microseconds for a run of ten million.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "talvin2.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::fuzz {

// ---- input ------------------------------------------------------------------

// Takes values from the front of the input; past its end every value is 0,
// so any input, even an empty one, is a complete scenario.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    double F64();
    // The next n bytes (zeros past the end).
    void Bytes(void* out, size_t n);
    // A length byte (at most maxLength) and that many bytes; NUL may be among them.
    std::string Text(size_t maxLength);
    size_t Left() const { return size_ - pos_; }

    // Values that reach the library's edge cases often and any value now and then.
    int32_t Count();      // -1, 0, small, a raw int32, INT32_MIN/MAX
    int32_t Done();       // mostly 1; 0, 2, -1, raw
    int32_t ErrorCode();  // mostly 0; small codes, raw
    double Double();      // ordinary values, 0, negative, NaN, infinities, raw bits

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// ---- failures -----------------------------------------------------------------

[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// With TALVIN_FUZZ_TRACE set, what each export gave, for reading a corpus
// file or a finding by hand.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
#define FUZZ_CHECK(cond, ...)                                   \
    do {                                                        \
        if (!(cond)) ::talvin::fuzz::Fail(__VA_ARGS__);         \
    } while (0)

// ---- the machine ------------------------------------------------------------------

#define TALVIN_FUZZ_FOLDER "C:\\work"
inline constexpr char FOLDER[] = TALVIN_FUZZ_FOLDER;
inline constexpr char JOURNAL_PATH[] = TALVIN_FUZZ_FOLDER "\\" TALVIN_PROTOKOL_DAT;
inline constexpr char TERMINAL_DAT_PATH[] = TALVIN_FUZZ_FOLDER "\\" TALVIN_TERMINAL_DAT;

// sim::Reset, a freshly loaded library, the working folder, a terminal
// window and terminal.dat; English or Russian formats by one input bit.
void FreshMachine(Input& in);

// The control block: 416 to 416+255 bytes (a smaller one is never mapped;
// unit tests cover it), every byte from the input, command 0 unless the
// input asks for a busy mailbox.
TalvinControlBlock* MakeControlBlock(Input& in);

// A block of the advisor's: absent, or of a size from the input below
// (maxRecords + 1) records, so that sizes off the record grid and records
// cut by the end occur; its bytes come from the input. The snapshot is what
// the library must leave there.
struct DataBlock {
    const char* name = nullptr;
    uint8_t* bytes = nullptr;   // null: absent
    size_t size = 0;
    std::vector<uint8_t> snapshot;
    size_t Records(size_t recordSize) const { return size / recordSize; }
};
DataBlock MakeDataBlock(Input& in, const char* name, size_t recordSize, size_t maxRecords);
void CheckBlockUnchanged(const DataBlock& block);

// ---- the advisor ------------------------------------------------------------------

// One answer to one command. The advisor takes every command at the first
// step it sees it (command back to 0), waits `delay` steps, then writes the
// count (when `writeCount`), errorCode, the error text (when `writeText`)
// and done last. A done of 0 is followed after `lateDelay` more steps by
// `lateDone` (never 0), so that no completion wait runs its full 10000
// accesses: the long waits are covered by the unit tests, and here they
// would cost a thousand inputs each.
struct Answer {
    uint8_t delay = 0;
    int32_t done = 1;
    uint8_t lateDelay = 0;
    int32_t lateDone = 1;
    int32_t errorCode = 0;
    bool writeCount = false;
    int32_t count = 0;
    bool writeText = false;
    uint8_t text[300] = {};
};

class Advisor {
public:
    // Reads up to `maxAnswers` answers from the input; later commands get
    // done 1 and errorCode 0.
    Advisor(Input& in, TalvinControlBlock* control, size_t maxAnswers);
    ~Advisor();
    Advisor(const Advisor&) = delete;
    Advisor& operator=(const Advisor&) = delete;

    // The largest value a count field can come to hold: its first value
    // or any answer's count; at least 0.
    int32_t MaxCount(int32_t initial) const;
    // Whether `value` is a code the control block held or an answer gave.
    bool MayReportCode(int32_t value) const;

    struct Applied {
        int32_t command;
        size_t answer;   // index into answers(); SIZE_MAX for the default one
    };
    const std::vector<Applied>& applied() const { return applied_; }
    const std::vector<Answer>& answers() const { return answers_; }
    void ClearApplied() { applied_.clear(); }
    // A command in hand, or a done still to come: a command posted now may
    // be finished by the answer to the earlier one, as the protocol has it.
    bool Busy() const { return pending_ != 0 || late_; }

    // The bytes nobody but the advisor writes (status, reserved, serverTime,
    // errorText and everything past 416) are as the advisor left them.
    void CheckAdvisorFieldsKept(const char* what) const;

private:
    void Step();

    TalvinControlBlock* control_;
    size_t controlSize_;
    std::vector<uint8_t> shadow_;   // the control block's bytes as the advisor wrote them
    int32_t initialErrorCode_;
    std::vector<Answer> answers_;
    size_t next_ = 0;
    // the command in hand
    int32_t pending_ = 0;
    const Answer* answer_ = nullptr;
    int waitSteps_ = 0;
    bool late_ = false;
    std::vector<Applied> applied_;
};

// ---- host memory --------------------------------------------------------------------

inline constexpr uint8_t HOST_BYTE = 0xA5;
inline constexpr size_t GUARD_BYTES = 64;

// `count` records of T between two guards; every byte starts as HOST_BYTE.
template <class T>
class HostArray {
public:
    explicit HostArray(size_t count)
        : count_(count), bytes_(GUARD_BYTES * 2 + count * sizeof(T), HOST_BYTE) {}
    T* data() { return reinterpret_cast<T*>(bytes_.data() + GUARD_BYTES); }
    size_t size() const { return count_; }
    const uint8_t* RecordBytes(size_t k) const { return bytes_.data() + GUARD_BYTES + k * sizeof(T); }
    bool RecordUntouched(size_t k) const { return Untouched(RecordBytes(k), sizeof(T)); }
    void CheckGuards(const char* what) const {
        FUZZ_CHECK(Untouched(bytes_.data(), GUARD_BYTES), "%s: wrote before the host's buffer", what);
        FUZZ_CHECK(Untouched(bytes_.data() + GUARD_BYTES + count_ * sizeof(T), GUARD_BYTES),
                   "%s: wrote past the host's %zu records", what, count_);
    }
    static bool Untouched(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != HOST_BYTE) return false;
        return true;
    }

private:
    size_t count_;
    std::vector<uint8_t> bytes_;
};

// ---- checks -------------------------------------------------------------------------

// No handle open, no view mapped, no file open.
void CheckNoLeaks(const char* what);

// Control block fields the library may store into, as a mask of bits by
// field offset / 4 (0..28); the text areas by a flag.
enum StoreField : uint32_t {
    ST_COMMAND = 1u << 0, ST_SYMBOL = 1u << 1, ST_DONE = 1u << 10, ST_SPARE = 1u << 11,
    ST_HISTORY_COUNT = 1u << 12, ST_BAR_COUNT = 1u << 13, ST_OPEN_COUNT = 1u << 14,
    ST_INT_PARAM = 1u << 15, ST_POS_NUMBER = 1u << 16, ST_REAL1 = 1u << 18,
    ST_REAL2 = 1u << 20, ST_REAL3 = 1u << 22, ST_TIMEFRAME = 1u << 24,
    ST_BARS_WANTED = 1u << 25, ST_RANDOM_TAG = 1u << 26, ST_ERROR_CODE = 1u << 28,
};
// Every store the library made since the last sim::ClearStores went into
// the control block, whole, into one of the fields in `allowed`.
void CheckStores(uint32_t allowed, const char* what);

// A Unix time as the library must hand it over: 1970-01-01 outside
// 1980..2100, else the instant to well under a millisecond (the user's
// formats of both locales used here keep the seconds).
void CheckDateTime(double value, uint32_t unixTime, const char* what);

// The journal file as it stands (empty when absent).
std::string JournalBytes();
// The bytes one journal entry adds after its date-time: the protocol's one
// writer's line (" * ", the message with CR, LF and Ctrl-Z as blanks,
// " (error: <code>) ") and CR LF, as a text-mode write leaves it.
std::string JournalEntryTail(const std::string& message, int code);
// What LastError gives for that entry read whole: all after the asterisk,
// the break one LF.
std::string JournalEntryAfterStar(const std::string& message, int code);
// `added` is one whole entry of `message` and `code`: it ends with the
// entry's tail, and the protocol's parser reads it back to a date-time
// without asterisk or line break and to the same code.
void CheckJournalEntry(const std::string& added, const std::string& message, int code, const char* what);
// The bytes the journal gained since `before`; aborts when it was not
// only appended to.
std::string JournalAdded(const std::string& before);

// A host symbol in block form as the host may rely on it: blanks and
// control bytes cut from both ends, ASCII upper case, and a text with a
// slash read as its characters 0..2 and 4..6 ("eur/usd" is EURUSD).
std::string BlockSymbol(const char* hostSymbol);
// Bytes 0..32 cut from both ends, ASCII upper case.
std::string TrimmedUpper(std::string text);

}  // namespace talvin::fuzz
