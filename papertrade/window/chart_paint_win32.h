// The last step of the window's drawing: the primitives of chart/chart_layout.h
// painted with GDI into a device context (the window's off-screen buffer,
// or the bitmap of a snapshot).
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "papertrade/chart/chart_layout.h"

namespace talvin::paper {

// Texts in `font`, which should be a fixed-pitch font CHAR_WIDTH pixels wide
// and TEXT_HEIGHT high (MakeChartFont).
void PaintPrimitives(HDC dc, const std::vector<Primitive>& items, HFONT font);
HFONT MakeChartFont();

}  // namespace talvin::paper
