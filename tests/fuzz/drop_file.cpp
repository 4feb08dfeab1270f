// Fuzz target: the drop-file parser on any text under each name it knows.
// A parse either succeeds with values in their ranges (a caller that agrees
// with its handle, a node of 0-65535, a time left of 0 or more or none, an
// emulation of 0-4, no speed or one of 300 or more, telnet off only on a
// socket) and no error, each note naming a line of the file, or fails with
// an error that names a line of the file (or the one after its end); the
// same text parses the same way twice.
//
// Input: a byte choosing the name (DOOR32.SYS, door.sys, DORINFO3.DEF,
// chain.txt, BBSDEV.DRP, another name), then the file's text.
#include "frontends/door/door.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "drop file: %s\n", what);
    std::abort();
}

bool Same(const DropFile& a, const DropFile& b) {
    return a.format == b.format && a.caller == b.caller && a.handle == b.handle && a.realName == b.realName &&
           a.alias == b.alias && a.secondsLeft == b.secondsLeft && a.emulation == b.emulation && a.node == b.node &&
           a.telnet == b.telnet && a.baud == b.baud && a.synchronet == b.synchronet && a.utf8 == b.utf8 &&
           a.notes == b.notes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kNames[] = {"DOOR32.SYS", "door.sys", "DORINFO3.DEF", "chain.txt", "BBSDEV.DRP",
                                         "node1.drop"};
    const std::string name = kNames[data[0] % 6];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    DropFile d, again;
    std::string error, errorAgain;
    const bool ok = ParseDropFile(name, text, d, error);
    if (ParseDropFile(name, text, again, errorAgain) != ok || error != errorAgain || (ok && !Same(d, again)))
        Fail("the same text parsed two ways");
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    lines += !text.empty() && text.back() != '\n';
    const auto namesALine = [&](const std::string& said, size_t last) {
        if (said.rfind("line ", 0) != 0) return false;
        const long line = std::strtol(said.c_str() + 5, nullptr, 10);
        return line >= 1 && size_t(line) <= last;
    };
    if (!ok) {
        if (!namesALine(error, lines + 1)) Fail("an error naming no line of the file");
        return 0;
    }
    for (const std::string& note : d.notes)
        if (!namesALine(note, lines)) Fail("a note naming no line of the file");
    if (!error.empty()) Fail("an error with a parse that succeeded");
    if (d.node < 0 || d.node > 65535) Fail("a node out of range");
    if (d.secondsLeft < -1) Fail("a negative time left");
    if (d.baud != 0 && d.baud < 300) Fail("a speed under 300");
    if (!d.telnet && d.caller != CallerKind::Socket) Fail("no telnet on what is no socket");
    if (d.emulation < 0 || d.emulation > 4) Fail("an emulation out of range");
    const bool noHandle =
        d.caller == CallerKind::Stdio || (d.format != DropFormat::Door32 && d.caller == CallerKind::Local);
    if ((d.handle < 0) != noHandle) Fail("a caller that does not agree with its handle");
    if (d.alias.empty() && !d.realName.empty()) Fail("no alias where a real name is");
    return 0;
}
