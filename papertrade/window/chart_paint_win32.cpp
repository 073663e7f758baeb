/*
 * Paints a list of primitives with GDI, in list order, so later items cover earlier ones.
 * PaintPrimitives makes the pen or brush an item needs, selects it, draws, and puts the old object
 * back before deleting its own. The font and background mode are set once for the whole list and
 * restored at the end. MakeChartFont supplies a font that fits the character cell the layout
 * counts with.
 */
#include "papertrade/window/chart_paint_win32.h"

namespace talvin::paper {

namespace {

// The input has red in the high byte, a COLORREF has it in the low one: 0x112233 becomes
// 0x00332211.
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

// A positive height asks for the height of the whole character cell, not of the letters alone. The
// caller owns the font and must delete it.
HFONT MakeChartFont() {
    return CreateFontA(TEXT_HEIGHT, CHAR_WIDTH, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
}

void PaintPrimitives(HDC dc, const std::vector<Primitive>& items, HFONT font) {
    // With no font the stock fixed font stands in, which needs no deleting.
    HGDIOBJ oldFont = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(ANSI_FIXED_FONT));
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    for (const Primitive& p : items) {
        const COLORREF color = ToColorRef(p.color);
        switch (p.kind) {
            case Primitive::Kind::FillRect:
            case Primitive::Kind::FrameRect: {
                RECT r{p.rect.left, p.rect.top, p.rect.right, p.rect.bottom};
                HBRUSH brush = CreateSolidBrush(color);
                if (p.kind == Primitive::Kind::FillRect) FillRect(dc, &r, brush);
                else FrameRect(dc, &r, brush);
                DeleteObject(brush);
                break;
            }
            case Primitive::Kind::Line: {
                HPEN pen = CreatePen(PenStyle(p.pen), 1, color);
                HGDIOBJ old = SelectObject(dc, pen);
                MoveToEx(dc, p.rect.left, p.rect.top, nullptr);
                // LineTo leaves out its end point; the layout means it drawn.
                const int dx = p.rect.right > p.rect.left ? 1 : p.rect.right < p.rect.left ? -1 : 0;
                const int dy = p.rect.bottom > p.rect.top ? 1 : p.rect.bottom < p.rect.top ? -1 : 0;
                if (dx == 0 || dy == 0) {
                    // When both ends are the same point, the added 1 makes a line one pixel long;
                    // otherwise nothing would be drawn.
                    LineTo(dc, p.rect.right + dx, p.rect.bottom + dy + (dx == 0 && dy == 0 ? 1 : 0));
                } else {
                    // Moving the end of a slanted line would change its slope, so the last pixel
                    // is set by itself. That is done for solid pens only, since in a dashed or
                    // dotted line the end may fall in a gap.
                    LineTo(dc, p.rect.right, p.rect.bottom);
                    if (p.pen == Primitive::Pen::Solid) SetPixelV(dc, p.rect.right, p.rect.bottom, color);
                }
                // GDI does not delete a pen that is still selected into a DC, so the old one goes
                // back first.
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
                    // Outline and inside share one colour. Polygon joins the last point to the
                    // first by itself, so the points need not repeat the first.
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

}  // namespace talvin::paper
