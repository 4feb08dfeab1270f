/*
 * Turns a key script into steps, each holding the bytes of one key or a pause. ParseKeyScript
 * walks the text once: a run in angle brackets is tried as a wait, then as a raw hex byte, then as
 * a name in the table, while other characters go from UTF-8 to one code page 437 byte. The first
 * item it cannot read ends the parse, and the steps before it stay in the list.
 */
#include "toolkit/keys/keyscript.h"

#include "pc/cp437.h"
#include "pc/scan_codes.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

constexpr double kLongestWaitMicroseconds = 7 * 24 * 3600 * 1e6;

// The names are in lower case because the lookup goes through Lower first. The table is built on
// the first call and kept.
const std::map<std::string, std::vector<uint8_t>>& NamedKeys() {
    static const std::map<std::string, std::vector<uint8_t>> keys = [] {
        std::map<std::string, std::vector<uint8_t>> k = {
            {"enter", {13}}, {"esc", {27}},     {"tab", {9}},       {"bs", {8}},
            {"up", {0, kScanUp}},     {"down", {0, kScanDown}}, {"left", {0, kScanLeft}}, {"right", {0, kScanRight}},
            {"home", {0, kScanHome}}, {"end", {0, kScanEnd}},   {"pgup", {0, kScanPgUp}}, {"pgdn", {0, kScanPgDn}},
            {"ins", {0, kScanIns}},   {"del", {0, kScanDel}},   {"lt", {'<'}},            {"space", {' '}},
        };
        for (int i = 1; i <= 12; ++i) k[std::string("f").append(std::to_string(i))] = {0, ScanOfFunctionKey(i)};
        // c-a gives 1 and c-z gives 26, so c-m is the same byte 13 as enter.
        for (int c = 'a'; c <= 'z'; ++c) k[std::string("c-") + char(c)] = {uint8_t(c - 'a' + 1)};
        return k;
    }();
    return keys;
}

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "121s", "500ms", "2.5s" -> microseconds
bool ParseDuration(const std::string& s, uint64_t& us) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // If strtod used no characters there is no number. Infinity and NaN must be refused before the
    // conversion to an integer below, which is undefined for them.
    if (end == s.c_str() || !std::isfinite(v) || v < 0) return false;
    std::string unit = Lower(end);
    // A number without a unit matches nothing and gets -1, refused below; 2m gives 120,000,000
    // microseconds.
    double scale = unit == "ms" ? 1e3 : unit == "s" ? 1e6 : unit == "m" || unit == "min" ? 60e6 : -1;
    // At most a week: the machine counts dot clocks in 64 bits.
    if (scale < 0 || v * scale > kLongestWaitMicroseconds) return false;
    us = uint64_t(v * scale + 0.5);
    return true;
}

}  // namespace

bool ParseKeyScript(const std::string& script, std::vector<ScriptStep>& steps, std::string& error) {
    steps.clear();
    for (size_t i = 0; i < script.size();) {
        if (script[i] == '<') {
            size_t close = script.find('>', i);
            if (close == std::string::npos) {
                error = "unclosed '<' at offset " + std::to_string(i) + " (write <lt> for a '<')";
                return false;
            }
            std::string name = script.substr(i + 1, close - i - 1);
            std::string lower = Lower(name);
            ScriptStep step;
            if (lower.rfind("wait ", 0) == 0) {
                if (!ParseDuration(name.substr(5), step.waitMicroseconds)) {
                    error = "bad duration in <" + name + ">";
                    return false;
                }
            } else if (lower.size() == 4 && lower.rfind("0x", 0) == 0 && std::isxdigit(static_cast<unsigned char>(lower[2])) &&
                       std::isxdigit(static_cast<unsigned char>(lower[3]))) {
                step.bytes = {uint8_t(std::strtoul(lower.c_str() + 2, nullptr, 16))};
            } else {
                auto it = NamedKeys().find(lower);
                if (it == NamedKeys().end()) {
                    error = "unknown key <" + name + ">";
                    return false;
                }
                step.bytes = it->second;
            }
            steps.push_back(step);
            i = close + 1;
            continue;
        }
        size_t at = i;
        // DecodeUtf8 moves i past the character, so the loop has no increment of its own and `at`
        // keeps the start for the error message.
        char32_t u = DecodeUtf8(script, i);
        int b = Cp437OfUnicode(u);
        if (u == 0xFFFD || b < 0) {
            error = "character at offset " + std::to_string(at) + " has no code page 437 byte";
            return false;
        }
        if (u == '\n' || u == '\r') continue;  // line breaks in a key file only lay it out
        steps.push_back({{uint8_t(b)}, 0});
    }
    return true;
}
