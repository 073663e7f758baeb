/*
 * Draws a list of layout primitives on a GDI device context and saves a bitmap as a 24-bit BMP
 * file. Items are painted in list order, so a later one covers an earlier one. The font and the
 * background mode are set once around the loop and put back at the end, while pens and brushes are
 * made, selected, deselected and deleted within each item. Coordinates are used as the layout
 * gives them, apart from line ends, which are adjusted to GDI's habit of leaving out the last
 * pixel.
 */
#include "papertrade/chart_paint_win32.h"

#include <cstdio>

namespace talvin::paper {

namespace {

// The input holds red in the high byte, a COLORREF holds it in the low one: 0xFF8000 becomes
// 0x000080FF.
COLORREF ToColorRef(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

int PenStyle(Primitive::Pen pen) {
    switch (pen) {
        case Primitive::Pen::Dash: return PS_DASH;
        case Primitive::Pen::Dot: return PS_DOT;
        default: return PS_SOLID;
    }
}

std::vector<POINT> ToPoints(const std::vector<PixelPoint>& in) {
    std::vector<POINT> out;
    out.reserve(in.size());
    for (const PixelPoint& p : in) out.push_back(POINT{p.x, p.y});
    return out;
}

}  // namespace

HFONT MakeChartFont() {
    // The caller owns the font and must delete it. If creation fails the result is null, which
    // PaintPrimitives accepts.
    return CreateFontA(TEXT_HEIGHT, CHAR_WIDTH, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
}

void PaintPrimitives(HDC dc, const std::vector<Primitive>& items, HFONT font) {
    HGDIOBJ oldFont = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(ANSI_FIXED_FONT));
    // Applies to the gaps of dashed and dotted pens as well as to text: what lies beneath stays
    // visible.
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    for (const Primitive& p : items) {
        const COLORREF color = ToColorRef(p.color);
        switch (p.kind) {
            case Primitive::Kind::FillRect:
            case Primitive::Kind::FrameRect: {
                RECT r{p.rect.left, p.rect.top, p.rect.right, p.rect.bottom};
                HBRUSH brush = CreateSolidBrush(color);
                // Both calls leave out the right and bottom edges: a rectangle from 0 to 10 covers
                // pixels 0 to 9.
                if (p.kind == Primitive::Kind::FillRect) FillRect(dc, &r, brush);
                else FrameRect(dc, &r, brush);
                DeleteObject(brush);
                break;
            }
            case Primitive::Kind::Line: {
                // The width must stay 1, because CreatePen draws dashes and dots only at that
                // width.
                HPEN pen = CreatePen(PenStyle(p.pen), 1, color);
                HGDIOBJ old = SelectObject(dc, pen);
                MoveToEx(dc, p.rect.left, p.rect.top, nullptr);
                // LineTo leaves out its end point; the layout means it drawn.
                const int dx = p.rect.right > p.rect.left ? 1 : p.rect.right < p.rect.left ? -1 : 0;
                const int dy = p.rect.bottom > p.rect.top ? 1 : p.rect.bottom < p.rect.top ? -1 : 0;
                if (dx == 0 || dy == 0) {
                    // Going one pixel further draws the end point: from x 10 to 20 the target is
                    // 21, so pixels 10 to 20 are set. A line of no length has no direction, so it
                    // gets one step down and shows as a single dot.
                    LineTo(dc, p.rect.right + dx, p.rect.bottom + dy + (dx == 0 && dy == 0 ? 1 : 0));
                } else {
                    // On a slanted line one more pixel each way would alter the slope, so the line
                    // keeps its true end and the last pixel is set by itself. Dashed and dotted
                    // lines go without it, as their pattern may have a gap there.
                    LineTo(dc, p.rect.right, p.rect.bottom);
                    if (p.pen == Primitive::Pen::Solid) SetPixelV(dc, p.rect.right, p.rect.bottom, color);
                }
                // GDI does not delete a pen that is still selected, so the old one goes back
                // first.
                SelectObject(dc, old);
                DeleteObject(pen);
                break;
            }
            case Primitive::Kind::Polyline:
            case Primitive::Kind::Polygon: {
                if (p.points.size() < 2) break;
                const std::vector<POINT> pts = ToPoints(p.points);
                HPEN pen = CreatePen(PS_SOLID, 1, color);
                HGDIOBJ oldPen = SelectObject(dc, pen);
                if (p.kind == Primitive::Kind::Polyline) {
                    Polyline(dc, pts.data(), static_cast<int>(pts.size()));
                } else {
                    // Polygon closes the shape and fills it with the selected brush; brush and pen
                    // share one color, so no separate outline shows.
                    HBRUSH brush = CreateSolidBrush(color);
                    HGDIOBJ oldBrush = SelectObject(dc, brush);
                    Polygon(dc, pts.data(), static_cast<int>(pts.size()));
                    SelectObject(dc, oldBrush);
                    DeleteObject(brush);
                }
                SelectObject(dc, oldPen);
                DeleteObject(pen);
                break;
            }
            case Primitive::Kind::Text:
                SetTextColor(dc, color);
                TextOutA(dc, p.rect.left, p.rect.top, p.text.c_str(), static_cast<int>(p.text.size()));
                break;
        }
    }
    SetBkMode(dc, oldMode);
    SelectObject(dc, oldFont);
}

bool WriteBitmapFile(HDC reference, HBITMAP bitmap, int width, int height, const std::string& path) {
    if (width <= 0 || height <= 0) return false;
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;   // bottom-up, as BMP files keep it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // GetDIBits returns the number of rows copied, so anything short of the full height counts as
    // a failure.
    if (GetDIBits(reference, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS) != height) return false;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;   // "BM"
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    // For 5 by 2 pixels: 14 + 40 bytes of headers and 2 rows of 16 make 86.
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels.size());
    // Written under another name first, so that a reader never sees half a picture.
    const std::string partial = path + ".part";
    // Binary mode matters: text mode would put a carriage return before each pixel byte of value
    // 10.
    FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 &&
              std::fwrite(&info.bmiHeader, sizeof(BITMAPINFOHEADER), 1, f) == 1 &&
              std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    // fclose stands first so that it runs even after a failed write; it can also report an error
    // in flushing the last bytes.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        DeleteFileA(partial.c_str());
        return false;
    }
    return MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace talvin::paper
