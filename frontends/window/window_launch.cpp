// --window in the program that links no window library: the window is drawn
// by qphapply-window, its own executable (and package), so that a server
// running the terminal, headless or door program needs none of SDL's display
// and sound libraries. The command line goes over to it unchanged.
//
// It is looked for beside this executable (the build tree) and where the
// install rules put it relative to this one (QPH_WINDOW_DIR, relative to the
// directory of bin/qphapply); never on PATH, so no environment picks it.
#include "frontends/frontends.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::string OwnDirectory() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

int RunWindow(const LaunchOptions& o) {
    const std::string dir = OwnDirectory();
    if (dir.empty()) {
        std::cerr << "qphapply: cannot read /proc/self/exe to find qphapply-window\n";
        return 2;
    }
    std::vector<char*> argv;
    std::string name = "qphapply-window";
    argv.push_back(name.data());
    std::vector<std::string> args = o.commandLine;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string places[] = {dir + "/qphapply-window", dir + "/" QPH_WINDOW_DIR "/qphapply-window"};
    int error = ENOENT;
    for (const std::string& path : places) {
        execv(path.c_str(), argv.data());
        if (errno != ENOENT) error = errno;
    }
    if (error == ENOENT)
        std::cerr << "qphapply: --window needs qphapply-window, found neither beside qphapply nor in " << dir
                  << "/" QPH_WINDOW_DIR " (install the qphapply-window package)\n";
    else
        std::cerr << "qphapply: cannot start qphapply-window: " << std::strerror(error) << "\n";
    return 2;
}
