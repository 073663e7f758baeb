// The reference advisor (talvin-advisor.exe) as the benchmark programs run
// it: a child in the kit's job, with a data file of the shape they need.
#pragma once

#include <string>
#include <vector>

#include "winkit/child_process_win32.h"

namespace talvin::bench {

// The build tree's layout: the programs in <build>\bench, the library and
// the advisor in <build>\bin.
std::string DefaultDllPath();
std::string DefaultAdvisorPath();

// Started minimised with its output on a pipe, ready once it printed
// "ready". Ended by WM_CLOSE to its windows (the way the library's Finish
// ends it too), else terminated.
class Advisor {
public:
    // False (with the reason and its output) when it did not get ready
    // within readyTimeoutMs. A running one is stopped first.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               DWORD readyTimeoutMs, std::string* why);
    bool Running() const { return child_.Running(); }
    // Waits for its exit without closing it (Finish closes it).
    bool WaitForExit(DWORD timeoutMs) { return child_.WaitForEnd(timeoutMs); }
    void Stop() { child_.Stop(5000); }

private:
    winkit::ChildProcess child_;
};

// A data file for the advisor (format: advisor/data_file.h): status 0, the
// server time running from now, quotes of EURUSD and GBPUSD, a plausible
// account, `bars` minute bars of EURUSD, `open` open positions and
// `history` closed ones.
std::string AdvisorData(int bars, int open, int history);
// The account and quote values that AdvisorData serves.
constexpr double BALANCE = 10000.0;
constexpr double EURUSD_BID = 1.1000, EURUSD_ASK = 1.1002;

}  // namespace talvin::bench
