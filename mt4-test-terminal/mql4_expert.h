// The experts' events and inputs, for the Windows side of the test
// terminal (which cannot see the experts' translation unit: MQL4 names
// clash with windows.h). Chart `chart` (0 or 1) is Paper().charts[chart];
// each has its own copy of the expert, as each chart of MetaTrader 4 has.
#pragma once

#include <cstddef>
#include <string>

const size_t PAPER_EXPERTS = 2;  // charts with an expert the test terminal can run
int PaperExpertInit(size_t chart);  // OnInit: INIT_SUCCEEDED (0) or INIT_FAILED
void PaperExpertTimer(size_t chart);
void PaperExpertDeinit(size_t chart, int reason);
// An input parameter by its name in the .mq4, as the input dialog sets it
// (for every chart's expert).
void PaperExpertInput(const std::string& name, const std::string& value);
