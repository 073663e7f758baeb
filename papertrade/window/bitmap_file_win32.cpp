/*
 * Copies a GDI bitmap into memory as 24-bit pixels and writes it with its two headers to a
 * temporary file, which then takes the final name.
 */
#include "papertrade/window/bitmap_file_win32.h"

#include <cstdio>
#include <vector>

namespace talvin::paper {

bool WriteBitmapFile(HDC reference, HBITMAP bitmap, int width, int height, const std::string& path) {
    if (width <= 0 || height <= 0) return false;
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16, a
    // width of 4 stays at 12.
    const int stride = (width * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;   // bottom-up, as BMP files keep it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    if (GetDIBits(reference, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS) != height) return false;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;   // "BM"
    // The pixels follow the headers directly, as a 24-bit picture has no colour table.
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels.size());
    // Written under another name first, so that a reader never sees half a picture.
    const std::string partial = path + ".part";
    FILE* f = std::fopen(partial.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(&file, sizeof file, 1, f) == 1 &&
              std::fwrite(&info.bmiHeader, sizeof(BITMAPINFOHEADER), 1, f) == 1 &&
              std::fwrite(pixels.data(), 1, pixels.size(), f) == pixels.size();
    // fclose stands first so that it runs even after a failed write; it can itself fail when
    // buffered data is flushed.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        DeleteFileA(partial.c_str());
        return false;
    }
    return MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace talvin::paper
