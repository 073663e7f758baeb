// Results that stay true at the edges: the exchange lock made by a host of
// higher rights, lists that could not be read, a late answer followed by a
// failure, a traced call with a bad symbol pointer.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

#include "advisor_process.h"
#include "harness.h"

using namespace talvin::harness;
using advisor_run::AdvisorProcess;

namespace {

const char PLAIN_TERMINAL[] =
    "status 0\n"
    "servertime 1704189600\n"
    "quote EURUSD 1.1000 1.1002 1704189600\n";

// ---- lock-elevated-stand-in ---------------------------------------------

// The library's exchange lock, as every caller of the session names it.
const char EXCHANGE_LOCK_NAME[] = "Local\\TALVIN2.MMFSharedDataX1.Exchange";

// The mutex as a host of higher rights leaves it for one of lower rights:
// no full access (the deny comes first: Wine, like Windows, lets an owner
// of the same user open with all rights otherwise), waiting and releasing
// allowed. And one that allows nothing at all.
const char LOCK_WAIT_ONLY[] = "D:(D;;0x000D0000;;;WD)(A;;0x00100001;;;WD)";
const char LOCK_NOTHING[] = "D:";

struct Holder {
    const char* access;
    DWORD holdMs;
    HANDLE made = nullptr;
    HANDLE taken = nullptr;   // set once the holder owns the mutex
    HANDLE release = nullptr;
};

DWORD WINAPI HoldStandIn(void* p) {
    Holder& h = *static_cast<Holder*>(p);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(h.access, SDDL_REVISION_1, &descriptor, nullptr))
        return 1;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    h.made = CreateMutexA(&attributes, TRUE, EXCHANGE_LOCK_NAME);
    LocalFree(descriptor);
    SetEvent(h.taken);
    if (h.made == nullptr) return 2;
    WaitForSingleObject(h.release, h.holdMs);
    ReleaseMutex(h.made);
    return 0;
}

// Whether a plain full-access open of the lock is refused, as the library
// of before asked for it.
bool FullAccessRefused() {
    HANDLE full = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, EXCHANGE_LOCK_NAME);
    if (full == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(full);
    return false;
}

}  // namespace

// The mutex made by a host of higher rights: an exchange still waits for
// its holder (it asks only for the rights it needs); a mutex that allows
// nothing is said in the journal, never silently gone without.
TALVIN_SCENARIO(edge_lock_elevated_stand_in,
                "exchange lock made with an access list that refuses full access: ClosePos waits for its "
                "holder; one that allows nothing: ClosePos goes on at once with one journal line -16") {
    advisor_run::WriteTerminalDat();
    const TalvinExports& d = Dll();
    AdvisorProcess advisor(PLAIN_TERMINAL);
    EXPECT_EQ(0, d.ClosePos(1));   // the terminal answers
    EXPECT_EQ(0u, JournalLines().size());

    {
        Context ctx("mutex that allows waiting and releasing only");
        Holder h{LOCK_WAIT_ONLY, 1500};
        h.taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        h.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, HoldStandIn, &h, 0, nullptr);
        REQUIRE_TRUE(thread != nullptr);
        WaitForSingleObject(h.taken, 5000);
        REQUIRE_TRUE(h.made != nullptr);
        const bool enforced = FullAccessRefused();
        Log("Wine refuses a full-access open of the stand-in: %s", enforced ? "yes" : "no");
        EXPECT_TRUE(enforced);
        const double t0 = NowMs();
        EXPECT_EQ(0, d.ClosePos(2));
        const double ms = NowMs() - t0;
        Log("ClosePos beside the holder took %.0f ms (holder: 1500 ms)", ms);
        EXPECT_TRUE(ms >= 1300);   // it waited for the holder: the exchange was protected
        EXPECT_TRUE(advisor.WaitForLog("take 14 posNumber=2 ", 1));
        EXPECT_EQ(0u, JournalLines().size());
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
        CloseHandle(h.made);
        CloseHandle(h.taken);
        CloseHandle(h.release);
    }
    {
        Context ctx("mutex that allows nothing");
        Holder h{LOCK_NOTHING, 20000};
        h.taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        h.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, HoldStandIn, &h, 0, nullptr);
        REQUIRE_TRUE(thread != nullptr);
        WaitForSingleObject(h.taken, 5000);
        REQUIRE_TRUE(h.made != nullptr);
        TimeSpan span{LocalNow(), {}};
        const double t0 = NowMs();
        EXPECT_EQ(0, d.ClosePos(3));
        const double ms = NowMs() - t0;
        span.to = LocalNow();
        Log("ClosePos beside a mutex it cannot open took %.0f ms", ms);
        EXPECT_TRUE(ms < 5000);
        // "Exchange with the advisor without the lock: the lock is not available", -16.
        const std::string unavailable =
            "\xCE\xE1\xEC\xE5\xED \xF1 \xF1\xEE\xE2\xE5\xF2\xED\xE8\xEA\xEE\xEC \xE1\xE5\xE7 "
            "\xE1\xEB\xEE\xEA\xE8\xF0\xEE\xE2\xEA\xE8: \xE1\xEB\xEE\xEA\xE8\xF0\xEE\xE2\xEA\xE0 "
            "\xED\xE5\xE4\xEE\xF1\xF2\xF3\xEF\xED\xE0";
        const std::vector<std::string> lines = JournalLines();
        EXPECT_EQ(1u, lines.size());
        if (lines.size() == 1) EXPECT_JOURNAL_LINE(lines[0], unavailable, -16, span);
        SetEvent(h.release);
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
        CloseHandle(h.made);
        CloseHandle(h.taken);
        CloseHandle(h.release);
    }
}
