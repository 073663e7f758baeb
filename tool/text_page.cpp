#include "tool/text_page.h"

#include <cstdint>

namespace talvin::tool {

namespace {

char16_t CodePoint1251(unsigned char c) {
    // 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
    static const uint16_t HIGH[64] = {
        0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
        0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
        0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
        0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
        0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    };
    if (c < 0x80) return c;
    // Byte 0x88 reads entry 8, U+20AC, the euro sign.
    if (c < 0xC0) return HIGH[c - 0x80];
    return static_cast<char16_t>(0x0410 + (c - 0xC0));
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Three bytes are enough because CodePoint1251 returns a single char16_t: U+20AC becomes
        // E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string Utf8From1251(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) AppendUtf8(out, CodePoint1251(c));
    return out;
}

std::u16string Utf16From1251(const std::string& bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) out += CodePoint1251(c);
    return out;
}

std::u16string Utf16FromUtf8(const std::string& utf8) {
    std::u16string out;
    size_t k = 0;
    // The bound is tested before the byte is read, so a sequence cut off at the end of the string
    // is malformed and not an overrun.
    auto follow = [&](size_t at) { return at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80; };
    while (k < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[k]);
        if (c < 0x80) {
            out += c;
            k += 1;
        } else if ((c & 0xE0) == 0xC0 && follow(k + 1)) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[k + 1] & 0x3F));
            k += 2;
        } else if ((c & 0xF0) == 0xE0 && follow(k + 1) && follow(k + 2)) {
            out += static_cast<char16_t>(((c & 0x0F) << 12) | ((utf8[k + 1] & 0x3F) << 6) | (utf8[k + 2] & 0x3F));
            k += 3;
        } else {
            out += u'\uFFFD';
            // Only one byte is skipped, so decoding picks up again at the next good character: E2
            // followed by "A" gives U+FFFD and then "A".
            k += 1;
        }
    }
    return out;
}

}  // namespace talvin::tool
