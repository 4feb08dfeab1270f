// The text of the screen, for hosts that show or read it as text.
#pragma once

#include "pc/machine.h"

#include <string>

// The screen rows as UTF-8, one line a row, trailing spaces kept.
std::string ScreenText(const Machine& m);
