// TalvinBridge.mq4 itself, compiled as C++ over MQL4's built-ins on the
// paper market. The file is the one a user drops into MQL4\Experts,
// included unchanged.
#include "mt4-test-terminal/mql4_paper.h"

#include "mt4/TalvinBridge.mq4"

#include "mt4-test-terminal/mql4_expert.h"

int PaperExpertInit() { return OnInit(); }
void PaperExpertTimer() { OnTimer(); }
void PaperExpertDeinit(int reason) { OnDeinit(reason); }

void PaperExpertInput(const std::string& name, const std::string& value) {
    if (name == "TimerMs") TimerMs = std::atoi(value.c_str());
    if (name == "Slippage") Slippage = std::atoi(value.c_str());
    if (name == "PublishSymbols") PublishSymbols = value.c_str();
    if (name == "SymbolRule") SymbolRule = value.c_str();
}
