// The expert's events and inputs, for the Windows side of the test
// terminal (which cannot see the expert's translation unit: MQL4 names
// clash with windows.h).
#pragma once

#include <string>

int PaperExpertInit();           // OnInit: INIT_SUCCEEDED (0) or INIT_FAILED
void PaperExpertTimer();         // OnTimer
void PaperExpertDeinit(int reason);
// An input parameter by its name in the .mq4, as the input dialog sets it.
void PaperExpertInput(const std::string& name, const std::string& value);
