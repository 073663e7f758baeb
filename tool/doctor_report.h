// What the doctor's readings mean: one line per check, each failure with
// a hint of what to do, a summary, an exit code, and the same as JSON.
#pragma once

#include <string>
#include <vector>

#include "tool/doctor_probe.h"
#include "tool/text_page.h"

namespace talvin::tool {

// Exit codes of `talvin doctor`, apart from the tool's others (9, 251..255).
enum : int {
    EXIT_DOCTOR_SYSTEM = 248,    // the terminal or the files are the problem
    EXIT_DOCTOR_ADVISOR = 249,   // the bridge advisor is the problem
};

enum class Mark { Ok, Fail, Skipped };
// Who must act on a failure: the files of the working folder, the terminal
// (its window, its settings, its connection), or the bridge advisor.
enum class Area { Files, Terminal, Advisor };

struct CheckLine {
    std::string id;          // stable name for scripts: "terminal.dat", "block X1", "status bit 2", ...
    Mark mark = Mark::Ok;
    Area area = Area::Files;
    std::string text;
    std::string hint;        // what to do, for a failure
    std::vector<std::string> details;
};

struct DoctorReport {
    std::vector<CheckLine> lines;
    int failures = 0;
    int exitCode = 0;
    std::string summary;
};

DoctorReport Evaluate(const Readings& readings, const ProbeOptions& options);
std::string RenderText(const DoctorReport& report);
std::string RenderJson(const DoctorReport& report);

}  // namespace talvin::tool
