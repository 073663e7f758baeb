// The library's entry point. Loading never fails; the only work is to note
// the folder the host started in, so that the journal has a place even
// before the first export is called, and, when the host unloads the library
// (not when its process ends), to free the per-thread slot of LastError's
// texts, whose callback would otherwise outlive the library.
#include "common/last_error.h"
#include "common/working_folder.h"

extern "C" int __stdcall DllMain(void* module, unsigned long reason, void* reserved) {
    (void)module;
    if (reason == 1 /* DLL_PROCESS_ATTACH */) talvin::RefreshWorkingFolder();
    if (reason == 0 /* DLL_PROCESS_DETACH */ && reserved == nullptr) talvin::EndLastErrorTexts();
    return 1;
}
