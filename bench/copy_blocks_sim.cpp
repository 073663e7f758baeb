/*
 * Forwards the benchmark's block creation and locale choice to the simulated platform, holding no
 * state of its own.
 */
#include "copy_blocks.h"

#include "platform/sim/sim.h"

namespace talvin::bench {

const char* PlatformName() { return "native, simulated platform"; }

uint8_t* CreateNamedBlock(const char* name, size_t size) {
    return talvin::sim::CreateBlock(name, size);
}

std::vector<std::string> LocaleChoices() { return {"en-US", "ru-RU"}; }

void SelectLocale(size_t index) {
    // Indexes follow the order of LocaleChoices: 1 is ru-RU, while 0 and any out-of-range value
    // select English.
    talvin::sim::SetLocale(index == 1 ? talvin::sim::RussianLocale()
                                      : talvin::sim::EnglishLocale());
}

}  // namespace talvin::bench
