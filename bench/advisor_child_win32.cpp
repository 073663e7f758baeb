/*
 * Starts the advisor as a child process and writes the data file text it can serve. Start returns
 * true once the child has printed "ready"; AdvisorData builds its text from the counts and the
 * current time.
 */
#include "advisor_child_win32.h"

#include <cstdio>
#include <ctime>

#include "winkit/program_paths_win32.h"

namespace talvin::bench {

std::string DefaultDllPath() { return winkit::ProgramFolder() + "..\\bin\\TALVIN2.dll"; }
std::string DefaultAdvisorPath() { return winkit::ProgramFolder() + "..\\bin\\talvin-advisor.exe"; }

bool Advisor::Start(const std::string& program, const std::vector<std::string>& arguments,
                    DWORD readyTimeoutMs, std::string* why) {
    // Minimised, as a terminal's advisor runs beside it.
    if (!child_.Start(program, arguments, why, SW_SHOWMINNOACTIVE)) return false;
    if (child_.WaitForLine("ready", readyTimeoutMs)) return true;
    *why = "the advisor did not get ready; its output: " + child_.Output();
    // Stopped after its output went into the reason, so a failed start leaves no child running.
    Stop();
    return false;
}

std::string AdvisorData(int bars, int open, int history) {
    // Read once, so that all times in the text relate to the same moment.
    const unsigned now = static_cast<unsigned>(std::time(nullptr));
    std::string out;
    out.reserve(static_cast<size_t>(bars) * 60 + static_cast<size_t>(open + history) * 90 + 256);
    char line[256];
    out += "status 0\nservertime now\n";
    std::snprintf(line, sizeof line, "quote EURUSD %.4f %.4f %u\nquote GBPUSD 1.2700 1.2703 %u\n",
                  EURUSD_BID, EURUSD_ASK, now, now);
    out += line;
    std::snprintf(line, sizeof line, "account %.0f 10050 200 9850\n", BALANCE);
    out += line;
    // Rounded down to the minute, so the last bar begins one minute before the current one: now =
    // 1000 with 3 bars gives 780, 840 and 900.
    const unsigned firstBar = now / 60 * 60 - 60u * static_cast<unsigned>(bars);
    for (int k = 0; k < bars; ++k) {
        // Repeats every 1000 bars, which keeps the price between 1.1 and 1.10999 for any count.
        const double v = 1.1 + (k % 1000) * 1e-5;
        std::snprintf(line, sizeof line, "bar EURUSD %u %.5f %.5f %.5f %.5f %d\n",
                      firstBar + 60u * static_cast<unsigned>(k), v, v + 0.0005, v - 0.0005,
                      v + 0.0001, 100 + k % 1000);
        out += line;
    }
    for (int k = 0; k < open; ++k) {
        std::snprintf(line, sizeof line, "open %d EURUSD %d 0 777 %u 0.1 0 1.1 0 0 1.1002 2.5\n",
                      1000000 + k, k % 2, now - 3600u - static_cast<unsigned>(k));
        out += line;
    }
    // Numbers start at 900000 and stay apart from the open positions' up to 100000 records. The
    // first time is at least a day back, before the second, two hours back.
    for (int k = 0; k < history; ++k) {
        std::snprintf(line, sizeof line,
                      "history %d GBPUSD 1 0 0 %u 1.0 %u 1.2700 0 0 1.2650 50\n", 900000 + k,
                      now - 86400u - static_cast<unsigned>(k), now - 7200u);
        out += line;
    }
    return out;
}

}  // namespace talvin::bench
