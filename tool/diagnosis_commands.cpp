/*
 * Runs the three diagnosis subcommands and turns each outcome into text and an exit code. Inspect
 * and doctor reach the machine through callbacks of the context's environment: without the block
 * reader or the doctor's system they end with EXIT_NO_LIBRARY, while a missing window or clock
 * callback only drops that part of inspect's text. Doctor passes its options to Probe, hands the
 * readings to Evaluate and renders the report once. Trace works on a file alone.
 */
#include "tool/diagnosis_commands.h"

#include <cstdio>
#include <memory>

#include "tool/command_context.h"
#include "tool/control_view.h"
#include "tool/doctor_probe.h"
#include "tool/doctor_report.h"
#include "tool/doctor_system.h"
#include "tool/results.h"
#include "tool/trace.h"
#include "talvin2_blocks.h"
#include "talvin2_protocol.h"

namespace talvin::tool {

int RunInspect(Context& c, const Subcommand&, const ParsedArgs&) {
    if (!c.env().readBlock) return EXIT_NO_LIBRARY;
    const BlockCopy control = c.env().readBlock(TALVIN_BLOCK_CONTROL, sizeof(TalvinControlBlock));
    std::string out;
    if (c.env().terminalWindow) {
        // An empty title is taken to mean that no terminal window was found.
        const std::string title = c.env().terminalWindow();
        out += title.empty() ? "terminal window: none (the library would answer " +
                                   std::to_string(TALVIN_TERMINAL_CLOSED) + ", terminal closed)\n"
                             : "terminal window: \"" + protocol::ShowBytes(title) + "\"\n";
    }
    // Has to come before the plain test for a missing block, because exists is false in both cases
    // and only openedOnly tells them apart.
    if (!control.exists && control.openedOnly) {
        out += "control block \"" TALVIN_BLOCK_CONTROL "\" exists but cannot be mapped for reading\n";
        c.Out(out);
        return EXIT_NO_CONTROL_BLOCK;
    }
    if (!control.exists) {
        out += "control block \"" TALVIN_BLOCK_CONTROL "\" does not exist: the bridge advisor is not "
               "running (or runs in another session or Wine prefix)\n";
        c.Out(out);
        return EXIT_NO_CONTROL_BLOCK;
    }
    out += "control block \"" TALVIN_BLOCK_CONTROL "\", view of " + std::to_string(control.viewBound) +
           " bytes, read only; values as they stood when copied\n\n";
    // Without a clock the time is 0, which makes DescribeControlBlock leave the clock comparison
    // out.
    const uint32_t now = c.env().nowUnix ? c.env().nowUnix() : 0;
    // The size passed is that of the bytes copied, not viewBound, because it is the limit for
    // every read of a field.
    out += RenderControlView(DescribeControlBlock(control.bytes.data(), control.bytes.size(), now));
    out += "\nother blocks:\n";
    static const struct { const char* name; const char* what; } OTHERS[] = {
        {TALVIN_BLOCK_BARS, "bars"}, {TALVIN_BLOCK_HISTORY, "history"}, {TALVIN_BLOCK_OPEN, "open positions"},
        {TALVIN_BLOCK_ACCOUNT, "account"}, {TALVIN_BLOCK_QUOTES, "quotes"},
    };
    for (const auto& o : OTHERS) {
        // Zero bytes are asked for, since only the presence and the view's size are printed for
        // these blocks.
        const BlockCopy b = c.env().readBlock(o.name, 0);
        char line[160];
        if (b.exists) {
            std::snprintf(line, sizeof line, "  %-16s %-15s present, view of %zu bytes\n", o.name, o.what, b.viewBound);
        } else {
            std::snprintf(line, sizeof line, "  %-16s %-15s %s\n", o.name, o.what,
                          b.openedOnly ? "exists, cannot be mapped" : "missing");
        }
        out += line;
    }
    c.Out(out);
    return EXIT_OK;
}

// ---- doctor ---------------------------------------------------------------------------

int RunDoctor(Context& c, const Subcommand& s, const ParsedArgs& a) {
    ProbeOptions options;
    if (a.Has("mailbox-wait")) {
        int32_t seconds = 0;
        int exit = 0;
        if (!IntArg(c, s, "--mailbox-wait", a.options.at("mailbox-wait"), seconds, exit)) return exit;
        // The range also keeps the multiplication below within 32 bits: 3600 seconds become
        // 3600000 ms. Refusing negative values first makes the unsigned cast sound.
        if (seconds < 0 || seconds > 3600) return Usage(c, s, "--mailbox-wait takes 0..3600 seconds");
        options.mailboxWaitMs = static_cast<uint32_t>(seconds) * 1000;
    }
    // Reached only after the options have been parsed, so a mistyped option is answered as a usage
    // error even where no system can be built.
    if (!c.env().doctorSystem) return EXIT_NO_LIBRARY;
    std::unique_ptr<DoctorSystem> system = c.env().doctorSystem(c.dllPath());
    if (!system) return EXIT_NO_LIBRARY;
    // Probe finishes all its readings before Evaluate judges any of them, so a verdict may draw on
    // a reading taken later than its own subject.
    const DoctorReport report = Evaluate(Probe(*system, options), options);
    if (a.Has("json")) {
        c.OutUtf8(RenderJson(report));
    } else {
        c.Out(RenderText(report));
    }
    return report.exitCode;
}

// ---- trace ----------------------------------------------------------------------------

int RunTrace(Context& c, const Subcommand& s, const ParsedArgs& a) {
    int32_t top = 3;
    int exit = 0;
    if (a.Has("top") && !IntArg(c, s, "--top", a.options.at("top"), top, exit)) return exit;
    // Negative numbers must be refused before the cast to size_t below, which would turn -1 into
    // an enormous count. Zero is allowed.
    if (top < 0 || top > 1000) return Usage(c, s, "--top takes 0..1000");
    const std::string& file = a.positionals[0];
    FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) {
        c.Err("talvin trace: cannot open " + file + "\n");
        return EXIT_USAGE;
    }
    // The file stays open until the summary is complete, because LinesOf takes its lines from it.
    const TraceSummary summary = SummariseTrace(LinesOf(in), static_cast<size_t>(top));
    std::fclose(in);
    if (a.Has("csv")) {
        c.Out(RenderTraceCsv(summary));
        // Sent to the error output, so the CSV on the normal output holds nothing but the table.
        if (summary.skipped) {
            c.Err("talvin trace: " + std::to_string(summary.skipped) + " lines skipped (the first is line " +
                  std::to_string(summary.firstSkippedLine) + ")\n");
        }
    } else {
        c.Out(RenderTraceText(summary, file));
    }
    return EXIT_OK;
}

}  // namespace talvin::tool
