// The library's entry point. Loading never fails; the only work is to note
// the folder the host started in, so that the journal has a place even
// before the first export is called.
#include "common/working_folder.h"

extern "C" int __stdcall DllMain(void* module, unsigned long reason, void* reserved) {
    (void)module;
    (void)reserved;
    if (reason == 1 /* DLL_PROCESS_ATTACH */) talvin::RefreshWorkingFolder();
    return 1;
}
