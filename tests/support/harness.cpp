/*
 * Plays a key script through the whole program on an emulated machine and keeps the outcome for a
 * test to inspect. RunScript chooses the directory, parses the keys, runs the program to its end
 * and copies the host's findings into the result, which owns the machine. The screen accessors
 * read that machine and the file ones the run's directory, so they are of use only after the run.
 * A directory made here goes with its last owner, or else at process exit.
 */
#include "tests/support/harness.h"

#include "app/program_state.h"
#include "frontends/frontends.h"
#include "host/files/disk_files.h"
#include "pc/pc.h"
#include "toolkit/files/run_error_log.h"
#include "toolkit/picture/screen_text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The directories this process made, removed when it ends, so that a test
// that keeps its directory to the end (a run's workDir) leaves none behind.
// A child forked by a test ends without taking its parent's.
struct MadeDirs {
    // Taken when the static object is built, so a child forked later inherits a number that
    // differs from its own getpid().
    pid_t maker = ::getpid();
    std::vector<std::string> paths;
    ~MadeDirs() {
        if (::getpid() != maker) return;
        std::error_code ignored;
        for (const std::string& p : paths) std::filesystem::remove_all(p, ignored);
    }
};
MadeDirs madeDirs;

}  // namespace

std::string MakeTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qphtest.XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so tmpl then holds the real path.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + tmpl);
    madeDirs.paths.push_back(tmpl);
    return tmpl;
}

TempDirOwner::~TempDirOwner() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

RunResult RunScript(const std::string& keys, HarnessOptions options) {
    RunResult r;
    if (options.workDir.empty()) {
        r.dir = MakeTempDir();
        r.ownedDir = std::make_shared<TempDirOwner>();
        r.ownedDir->path = r.dir;
    } else {
        r.dir = options.workDir;
    }
    // The run-time error's line is kept for the test rather than printed.
    struct KeepingHost : HeadlessHost {
        std::string runError;
        void RunErrorStop(const Machine&, const RunErrorReport& e) override { runError = RunErrorText(e); }
    } host;
    std::string error;
    // A bad script throws before anything runs; unwinding `r` then removes a directory made above,
    // but leaves a given workDir.
    if (!ParseKeyScript(keys, host.steps, error)) throw std::invalid_argument(error);
    host.onFrame = options.onFrame;
    r.machine = std::make_unique<Machine>();
    r.program = std::make_unique<ProgramState>();
    r.machine->files = MakePosixFileLayer(r.dir);
    if (options.files) r.machine->files = options.files(std::move(r.machine->files));

    r.exitCode = RunProgramOn(*r.machine, *r.program, host, options.machine, options.clock);
    r.ranOut = host.ranOut;
    r.runError = host.runError;
    r.frames = host.framesPresented;
    return r;
}

// Column 27 of row 16 is cell 15 * 80 + 26 = 1226; neither argument is checked against the screen.
uint8_t RunResult::Char(int column, int row) const { return CellChar(*machine, (row - 1) * 80 + column - 1); }
uint8_t RunResult::Attr(int column, int row) const { return CellAttr(*machine, (row - 1) * 80 + column - 1); }

std::string RunResult::RowBytes(int row) const { return ScreenRowBytes(*machine, row - 1); }

std::string RunResult::Row(int row) const {
    std::string s = ScreenRowText(*machine, row - 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string RunResult::File(const std::string& name) const {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool RunResult::FileExists(const std::string& name) const {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat((dir + "/" + name).c_str(), &st) == 0;
}

double RunResult::Seconds() const { return double(machine->clock) / double(kDotClockHz); }

int HighlightedMenuEntry(const RunResult& r) {
    int found = 0;
    for (int k = 1; k <= 4; ++k) {
        // Entries 1 to 4 are judged by column 27 of rows 16 to 19 alone.
        const uint8_t a = r.Attr(27, 15 + k);
        if (a == 0x50) {
            if (found) return 0;
            found = k;
        } else if (a != 0x0F) {
            return 0;
        }
    }
    return found;
}
