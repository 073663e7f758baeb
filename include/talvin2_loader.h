/*
 * talvin2_loader.h - loads TALVIN2.dll at run time and resolves its sixteen
 * exports, for hosts that do not link the import library.
 *
 *     TalvinExports dll;
 *     char why[300];
 *     if (!TalvinLoadExports(&dll, "TALVIN2.dll", why, sizeof why)) {
 *         fprintf(stderr, "%s\n", why);   // names the file or the missing export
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

/* LoadLibraryA(path) (NULL or "" for "TALVIN2.dll" by the system's search
 * order), then every export by name. Returns 1 on success. On failure
 * returns 0, leaves nothing loaded and writes the reason into `why`: the
 * file that could not be loaded with Windows' error number, or the
 * missing exports. */
TALVIN_LOADER_API int TalvinLoadExports(TalvinExports* out, const char* path, char* why, size_t whyCapacity) {
    const char* file = (path && path[0]) ? path : "TALVIN2.dll";
    HMODULE module = LoadLibraryA(file);
    memset(out, 0, sizeof *out);
    if (!module) {
        if (why && whyCapacity)
            snprintf(why, whyCapacity, "cannot load %s (Windows error %lu)", file,
                     (unsigned long)GetLastError());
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
