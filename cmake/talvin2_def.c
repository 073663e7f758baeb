/* talvin2_def: the module-definition files of TALVIN2.dll, written from
 * TALVIN_EXPORT_TABLE of talvin2.h, so that the sixteen names, ordinals and
 * @bytes are stated in one place only (as winebuild makes a .def from the
 * one list of a DLL's entry points). A program of the build machine, compiled by its own compiler in
 * the native and the cross trees alike (cmake/export_defs.cmake).
 *
 *     talvin2_def FOLDER
 *
 * writes into FOLDER
 *   talvin2.def         links the 32-bit DLL: each plain name bound to the
 *                       stdcall symbol the compiler made (Name=Name@bytes)
 *   talvin2_implib.def  the 32-bit import libraries (dlltool -k): the
 *                       decorated names a host's compiler asks for
 *   talvin2_win64.def   the 64-bit DLL and its import libraries: no
 *                       decoration on x64
 * Exit code 0, or 1 when a file could not be written. */
#include <stdarg.h>
#include <stdio.h>

#include "talvin2.h"

enum { TEXT_MAX = 4096 };

typedef struct {
    char text[TEXT_MAX];
    size_t length;
    int overflow;
} Text;

static void Append(Text* t, const char* format, ...) {
    va_list args;
    int n;
    if (t->overflow) return;
    va_start(args, format);
    n = vsnprintf(t->text + t->length, TEXT_MAX - t->length, format, args);
    va_end(args);
    if (n < 0 || (size_t)n >= TEXT_MAX - t->length)
        t->overflow = 1;
    else
        t->length += (size_t)n;
}

static int Write(const char* folder, const char* name, const Text* t) {
    char path[1024];
    FILE* f;
    int written;
    if (t->overflow) {
        fprintf(stderr, "talvin2_def: %s would exceed %d bytes\n", name, TEXT_MAX);
        return 0;
    }
    if (snprintf(path, sizeof path, "%s/%s", folder, name) >= (int)sizeof path) {
        fprintf(stderr, "talvin2_def: path too long: %s/%s\n", folder, name);
        return 0;
    }
    f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "talvin2_def: cannot write %s\n", path);
        return 0;
    }
    written = fwrite(t->text, 1, t->length, f) == t->length;
    if (fclose(f) != 0 || !written) {
        fprintf(stderr, "talvin2_def: cannot write %s\n", path);
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    static Text dll, implib, win64;
    int ok = 1;
    if (argc != 2) {
        fprintf(stderr, "usage: talvin2_def FOLDER\n");
        return 2;
    }

    Append(&dll, "%s", "LIBRARY TALVIN2.dll\nEXPORTS\n");
    Append(&implib, "%s",
           "; Import library for hosts that link TALVIN2.dll at load time. The\n"
           "; symbols keep the stdcall decoration a compiler gives the declarations of\n"
           "; talvin2.h (_Name@bytes); dlltool -k binds each to the plain exported name.\n"
           "; The ordinals match talvin2.def, which builds the DLL itself.\n"
           "LIBRARY TALVIN2.dll\nEXPORTS\n");
    Append(&win64, "%s",
           "; Exports of the 64-bit TALVIN2.dll. x64 has one calling convention and no\n"
           "; stdcall decoration, so each plain name is the symbol itself; the ordinals\n"
           "; are those of talvin2.def.\n"
           "LIBRARY TALVIN2.dll\nEXPORTS\n");

#define TALVIN_DEF_ROW_(name, ordinal, bytes, result, params)          \
    Append(&dll, "  %s=%s@%d @%d\n", #name, #name, bytes, ordinal);    \
    Append(&implib, "  %s@%d @%d\n", #name, bytes, ordinal);           \
    Append(&win64, "  %s @%d\n", #name, ordinal);
    TALVIN_EXPORT_TABLE(TALVIN_DEF_ROW_)
#undef TALVIN_DEF_ROW_

    ok &= Write(argv[1], "talvin2.def", &dll);
    ok &= Write(argv[1], "talvin2_implib.def", &implib);
    ok &= Write(argv[1], "talvin2_win64.def", &win64);
    return ok ? 0 : 1;
}
