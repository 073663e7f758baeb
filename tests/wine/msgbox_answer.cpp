// talvin_msgbox_answer.exe: answers message boxes of another process.
//
//   talvin_msgbox_answer.exe [--caption TEXT] --button ID [--count N] [--timeout MS]
//
// Waits for a visible top-level window of class "#32770" whose title equals
// TEXT (any title without --caption), prints
//     caption: "..."
//     text: "..."
//     buttons: 6 "&Yes" 7 "&No"
// then presses button ID with WM_COMMAND (WM_CLOSE would give IDCANCEL under
// Wine) and waits for the box to go; repeats for N boxes (default 1). TEXT
// may hold \xNN escapes; printed texts escape every byte outside ASCII.
// Exit code: 0 all answered, 2 no box within MS (default 10000) of the
// previous step, 3 the box has no button ID (it is answered with its first
// button so that its owner does not hang).
// Boxes are found and read as UTF-16, TEXT being 1251 bytes: the printed
// caption and texts are their 1251 bytes ('?' for a character 1251 has
// not), and two more lines give caption and text as UTF-16:
//     ucaption: ...
//     utext: ...
// with every code unit outside printable ASCII as \uXXXX.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "winkit/clock_win32.h"
#include "winkit/text_escape.h"
#include "winkit/windows_win32.h"
#include "wide_text.h"

namespace {

using talvin::winkit::CLiteral;
namespace wide = talvin::harness::wide;

struct Button {
    HWND window;
    int id;
    std::string text;
};

std::vector<Button> ButtonsOf(HWND box) {
    std::vector<Button> buttons;
    for (HWND w : talvin::winkit::ChildWindows(box))
        if (lstrcmpiA(talvin::winkit::ClassName(w).c_str(), "Button") == 0)
            buttons.push_back(Button{w, GetDlgCtrlID(w), wide::To1251(wide::WindowTextW(w))});
    return buttons;
}

}  // namespace

int main(int argc, char** argv) {
    bool anyCaption = true;
    std::string caption;
    int button = -1;
    int count = 1;
    DWORD timeoutMs = 10000;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--caption" && i + 1 < argc) {
            caption = talvin::winkit::UnescapeHex(argv[++i]);
            anyCaption = false;
        } else if (a == "--button" && i + 1 < argc) {
            button = std::atoi(argv[++i]);
        } else if (a == "--count" && i + 1 < argc) {
            count = std::atoi(argv[++i]);
        } else if (a == "--timeout" && i + 1 < argc) {
            timeoutMs = static_cast<DWORD>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (button < 0) {
        std::fprintf(stderr, "usage: talvin_msgbox_answer.exe [--caption TEXT] --button ID "
                             "[--count N] [--timeout MS]\n");
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    int result = 0;
    for (int n = 0; n < count; ++n) {
        HWND box = nullptr;
        double start = talvin::winkit::NowMs();
        // A box exists before it is shown, while its text and buttons are
        // still being set up; it is read only once visible.
        while (!box) {
            const std::wstring wanted = wide::From1251(caption);
            HWND found = FindWindowW(L"#32770", anyCaption ? nullptr : wanted.c_str());
            if (found && IsWindowVisible(found)) {
                box = found;
                break;
            }
            if (talvin::winkit::NowMs() - start >= timeoutMs) {
                std::printf("timeout\n");
                return 2;
            }
            Sleep(5);
        }
        wchar_t text[2048] = L"";
        GetDlgItemTextW(box, 0xFFFF, text, sizeof text / sizeof text[0]);
        const std::wstring boxCaption = wide::WindowTextW(box);
        const std::vector<Button> buttons = ButtonsOf(box);
        std::printf("caption: %s\n", CLiteral(wide::To1251(boxCaption)).c_str());
        std::printf("text: %s\n", CLiteral(wide::To1251(text)).c_str());
        std::printf("ucaption: %s\n", wide::Escaped(boxCaption).c_str());
        std::printf("utext: %s\n", wide::Escaped(text).c_str());
        std::printf("buttons:");
        for (const Button& b : buttons) std::printf(" %d %s", b.id, CLiteral(b.text).c_str());
        std::printf("\n");

        const Button* press = nullptr;
        for (const Button& b : buttons)
            if (b.id == button) press = &b;
        if (!press) {
            std::printf("no button %d\n", button);
            result = 3;
            if (buttons.empty()) return result;
            press = &buttons.front();
        }
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(press->id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(press->window));
        std::printf("answered %d\n", press->id);
        start = talvin::winkit::NowMs();
        while (IsWindow(box)) {
            if (talvin::winkit::NowMs() - start >= timeoutMs) {
                std::printf("box stays\n");
                return 2;
            }
            Sleep(2);
        }
        if (result) return result;
    }
    return result;
}
