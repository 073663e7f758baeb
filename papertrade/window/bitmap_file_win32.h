// A GDI bitmap written as a BMP file: the paper terminal's pictures of its
// window (tests/wine/picture.py reads them back and makes PNG).
#pragma once

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600
#endif
#include <windows.h>

#include <string>

namespace talvin::paper {

// A 24-bit bottom-up BMP of the bitmap, which must not be selected into a
// DC; `reference` is a DC of the same display. The file appears whole or
// not at all.
bool WriteBitmapFile(HDC reference, HBITMAP bitmap, int width, int height, const std::string& path);

}  // namespace talvin::paper
