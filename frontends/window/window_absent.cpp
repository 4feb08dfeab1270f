// Built without SDL2: no window frontend.
#include "frontends/frontends.h"

#include <iostream>

int RunWindow(const LaunchOptions&) {
    std::cerr << "qphapply: this build has no window support (built without SDL2)\n";
    return 2;
}
