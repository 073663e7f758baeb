// The library's one way of waiting whole seconds.
#pragma once

namespace talvin {

// n seconds as n*10 pauses of 100 ms; nothing for n <= 0.
void PauseSeconds(int n);

}  // namespace talvin
