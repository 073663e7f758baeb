// TalvinBridge.mq4 itself, compiled as C++ over MQL4's built-ins on the
// paper market, once for each chart (its globals are the chart's own). The
// file is the one a user drops into MQL4\Experts, included unchanged.
#include "mt4-test-terminal/mql4_paper.h"

#include <cstdlib>

#include "mt4-test-terminal/mql4_expert.h"

namespace chart_expert_0 {
#include "mt4-test-terminal/mql4_imports.h"
#include "mt4/TalvinBridge.mq4"
}  // namespace chart_expert_0

namespace chart_expert_1 {
#include "mt4-test-terminal/mql4_imports.h"
#include "mt4/TalvinBridge.mq4"
}  // namespace chart_expert_1

namespace {

// Runs `f` as chart `chart`'s expert: the built-ins answer for that chart.
template <typename F>
auto AsChart(size_t chart, F f) {
    PaperTerminal& t = Paper();
    size_t before = t.current;
    t.current = chart;
    struct Back {
        PaperTerminal& t;
        size_t before;
        ~Back() { t.current = before; }
    } back{t, before};
    return f();
}

}  // namespace

int PaperExpertInit(size_t chart) {
    return AsChart(chart, [&] { return chart == 0 ? chart_expert_0::OnInit() : chart_expert_1::OnInit(); });
}
void PaperExpertTimer(size_t chart) {
    AsChart(chart, [&] { chart == 0 ? chart_expert_0::OnTimer() : chart_expert_1::OnTimer(); });
}
void PaperExpertDeinit(size_t chart, int reason) {
    AsChart(chart, [&] { chart == 0 ? chart_expert_0::OnDeinit(reason) : chart_expert_1::OnDeinit(reason); });
}

#define TALVIN_PAPER_INPUTS(ns)                                                  \
    if (name == "TimerMs") ns::TimerMs = std::atoi(value.c_str());              \
    if (name == "Slippage") ns::Slippage = std::atoi(value.c_str());            \
    if (name == "PublishSymbols") ns::PublishSymbols = value.c_str();           \
    if (name == "SymbolRule") ns::SymbolRule = value.c_str();

void PaperExpertInput(const std::string& name, const std::string& value) {
    TALVIN_PAPER_INPUTS(chart_expert_0)
    TALVIN_PAPER_INPUTS(chart_expert_1)
}
