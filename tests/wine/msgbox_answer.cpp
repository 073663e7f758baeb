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
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Unescape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
            std::isxdigit(static_cast<unsigned char>(p[3]))) {
            char hex[3] = {p[2], p[3], 0};
            out += static_cast<char>(std::strtoul(hex, nullptr, 16));
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string Escape(const std::string& bytes) {
    std::string out = "\"";
    char hex[8];
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

struct Button {
    HWND window;
    int id;
    std::string text;
};

BOOL CALLBACK CollectButton(HWND w, LPARAM param) {
    char cls[64] = "";
    GetClassNameA(w, cls, sizeof cls);
    if (lstrcmpiA(cls, "Button") == 0) {
        char text[256] = "";
        GetWindowTextA(w, text, sizeof text);
        reinterpret_cast<std::vector<Button>*>(param)->push_back(Button{w, GetDlgCtrlID(w), text});
    }
    return TRUE;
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
            caption = Unescape(argv[++i]);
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
        DWORD start = GetTickCount();
        // A box exists before it is shown, while its text and buttons are
        // still being set up; it is read only once visible.
        while (!box) {
            HWND found = FindWindowA("#32770", anyCaption ? nullptr : caption.c_str());
            if (found && IsWindowVisible(found)) {
                box = found;
                break;
            }
            if (GetTickCount() - start >= timeoutMs) {
                std::printf("timeout\n");
                return 2;
            }
            Sleep(5);
        }
        char title[512] = "", text[2048] = "";
        GetWindowTextA(box, title, sizeof title);
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        std::vector<Button> buttons;
        EnumChildWindows(box, CollectButton, reinterpret_cast<LPARAM>(&buttons));
        std::printf("caption: %s\n", Escape(title).c_str());
        std::printf("text: %s\n", Escape(text).c_str());
        std::printf("buttons:");
        for (const Button& b : buttons) std::printf(" %d %s", b.id, Escape(b.text).c_str());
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
        start = GetTickCount();
        while (IsWindow(box)) {
            if (GetTickCount() - start >= timeoutMs) {
                std::printf("box stays\n");
                return 2;
            }
            Sleep(2);
        }
        if (result) return result;
    }
    return result;
}
