// Key scripts of headless runs: text stands for its own keys, <Name> for a
// named key, <wait 5s> for a pause.
//
//   <Enter> <Esc> <Tab> <BS> <Up> <Down> <Left> <Right> <Home> <End> <PgUp>
//   <PgDn> <Ins> <Del> <F1>..<F12> <C-a>..<C-z> <0xNN> (one raw key byte)
//   <lt> (a '<')  <wait 121s> <wait 500ms>
// Characters are UTF-8 and are typed as their code page 437 bytes; those
// that code page 437 lacks are an error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptStep {
    std::vector<uint8_t> bytes;  // one key: its code, or 0 and the scan code
    uint64_t waitMicroseconds = 0;  // a pause instead of a key
};

// Parses a script; on error returns false and says why in `error`.
bool ParseKeyScript(const std::string& script, std::vector<ScriptStep>& steps, std::string& error);
