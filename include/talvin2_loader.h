/*
 * talvin2_loader.h - loads TALVIN2.dll at run time and resolves its sixteen
 * exports, for hosts that do not link the import library.
 *
 *     TalvinExports dll;
 *     char why[300];
 *     if (!TalvinLoadExports(&dll, "TALVIN2.dll", why, sizeof why)) {
 *         fprintf(stderr, "%s\n", why);   // the file and why, or the missing exports
 *         return 1;
 *     }
 *     int status = dll.Diagnoz();
 *     ...
 *     TalvinUnloadExports(&dll);
 *
 * Header only, plain C (usable from C++), Windows only: the functions are
 * static, so each program that includes this gets its own copy.
 */
#ifndef TALVIN2_LOADER_H
#define TALVIN2_LOADER_H

#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "talvin2.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One member per export, named as the export; `module` is the loaded DLL
 * (NULL when the table was filled from a module the caller owns). */
typedef struct TalvinExports {
#define TALVIN_EXPORT_MEMBER_(name, ordinal, bytes, result, params) Talvin##name##Fn name;
    TALVIN_EXPORT_TABLE(TALVIN_EXPORT_MEMBER_)
#undef TALVIN_EXPORT_MEMBER_
    HMODULE module;
} TalvinExports;

/* The table's rows as data: row i is ordinal i + 1 and the i-th member of
 * TalvinExports. */
typedef struct TalvinExportInfo {
    const char* name;
    int ordinal;
    int argumentBytes;   /* the @N of the 32-bit stdcall decoration */
} TalvinExportInfo;

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#  define TALVIN_LOADER_API static inline
#else
#  define TALVIN_LOADER_API static __inline
#endif

/* TALVIN_EXPORT_COUNT rows, in ordinal order. */
TALVIN_LOADER_API const TalvinExportInfo* TalvinExportInfoTable(void) {
    static const TalvinExportInfo rows[TALVIN_EXPORT_COUNT] = {
#define TALVIN_EXPORT_INFO_ROW_(name, ordinal, bytes, result, params) {#name, ordinal, bytes},
        TALVIN_EXPORT_TABLE(TALVIN_EXPORT_INFO_ROW_)
#undef TALVIN_EXPORT_INFO_ROW_
    };
    return rows;
}

/* GetProcAddress's generic pointer turned into one of the table's types. */
#ifdef __cplusplus
#  define TALVIN_CAST_EXPORT_(type, p) reinterpret_cast<type>(reinterpret_cast<void (*)(void)>(p))
#else
#  define TALVIN_CAST_EXPORT_(type, p) ((type)(void (*)(void))(p))
#endif

/* Fills `out` from a module already loaded, every export by its name.
 * Returns 1 when all sixteen were found; otherwise 0, the members that were
 * found set and the others NULL, and `why` (when not NULL) names the
 * missing ones. */
TALVIN_LOADER_API int TalvinResolveExports(HMODULE module, TalvinExports* out, char* why, size_t whyCapacity) {
    char missing[256] = "";
    int ok = 1;
    memset(out, 0, sizeof *out);
#define TALVIN_RESOLVE_ROW_(name, ordinal, bytes, result, params)                        \
    out->name = TALVIN_CAST_EXPORT_(Talvin##name##Fn, GetProcAddress(module, #name));    \
    if (!out->name) {                                                                    \
        ok = 0;                                                                          \
        if (strlen(missing) + sizeof #name + 2 < sizeof missing) {                       \
            if (missing[0]) strcat(missing, ", ");                                       \
            strcat(missing, #name);                                                      \
        }                                                                                \
    }
    TALVIN_EXPORT_TABLE(TALVIN_RESOLVE_ROW_)
#undef TALVIN_RESOLVE_ROW_
    if (!ok && why && whyCapacity)
        snprintf(why, whyCapacity, "the library lacks the export(s) %s; is it a TALVIN2.dll?", missing);
    return ok;
}

/* Why LoadLibraryA(file) failed with `error`, in the words a host's user
 * acts on: "cannot load TALVIN2.dll: not found beside the program or on
 * PATH (Windows error 126)". */
TALVIN_LOADER_API void TalvinDescribeLoadFailure(const char* file, unsigned long error, char* why,
                                                 size_t whyCapacity) {
    /* A name without a folder is looked for beside the program, in the
     * system's folders, the current one and along PATH; a path only there. */
    int bare = !strchr(file, '\\') && !strchr(file, '/') && !strchr(file, ':');
    const char* hint = "";
    if (!why || !whyCapacity) return;
    if (error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        hint = bare ? ": not found beside the program or on PATH" : ": no such file";
    else if (error == ERROR_BAD_EXE_FORMAT)
        /* The width of the program is the width of this code. */
        hint = sizeof(void*) == 4 ? ": wrong width: a 32-bit program needs the 32-bit library"
                                  : ": wrong width: a 64-bit program needs the 64-bit library";
    snprintf(why, whyCapacity, "cannot load %s%s (Windows error %lu)", file, hint, error);
}

/* LoadLibraryA(path) (NULL or "" for "TALVIN2.dll" by the system's search
 * order), then every export by name. Returns 1 on success. On failure
 * returns 0, leaves nothing loaded and writes the reason into `why`: the
 * file that could not be loaded, why as far as Windows' error number tells
 * (not found, or a library of the other width) and that number; or the
 * missing exports. */
TALVIN_LOADER_API int TalvinLoadExports(TalvinExports* out, const char* path, char* why, size_t whyCapacity) {
    const char* file = (path && path[0]) ? path : "TALVIN2.dll";
    HMODULE module = LoadLibraryA(file);
    memset(out, 0, sizeof *out);
    if (!module) {
        TalvinDescribeLoadFailure(file, (unsigned long)GetLastError(), why, whyCapacity);
        return 0;
    }
    if (!TalvinResolveExports(module, out, why, whyCapacity)) {
        char reason[300];
        snprintf(reason, sizeof reason, "%s", why && whyCapacity ? why : "");
        if (why && whyCapacity) snprintf(why, whyCapacity, "%s: %s", file, reason);
        FreeLibrary(module);
        memset(out, 0, sizeof *out);
        return 0;
    }
    out->module = module;
    return 1;
}

/* Frees the module TalvinLoadExports loaded and clears the table. */
TALVIN_LOADER_API void TalvinUnloadExports(TalvinExports* exports) {
    if (exports->module) FreeLibrary(exports->module);
    memset(exports, 0, sizeof *exports);
}

#ifdef __cplusplus
}
#endif

#endif /* TALVIN2_LOADER_H */
