/*
 * Runs the whole program headless on a scripted string of keys and keeps the machine afterwards,
 * so that tests can read its screen, clock and files. RunScript works in a fresh temporary
 * directory unless the caller names one, and fills a RunResult. The result's readers then take
 * cells from the final video memory and files from that directory.
 */
#include "tests/harness.h"

#include "pc/cp437.h"
#include "frontends/frontends.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

std::string MakeTempDir() {
    char tmpl[] = "/tmp/qphtest.XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    return tmpl;
}

TempDirOwner::~TempDirOwner() {
    std::error_code ignored;
    // The error code overload keeps a failed removal from throwing out of a destructor, which
    // would end the process.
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
    HeadlessHost host;
    std::string error;
    if (!ParseKeyScript(keys, host.steps, error)) throw std::invalid_argument(error);
    host.onFrame = options.onFrame;
    r.machine = std::make_unique<Machine>();
    if (options.files) r.machine->files = std::move(options.files);

    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd failed");
    // The working directory belongs to the whole process, so scripts cannot run side by side in
    // threads.
    if (chdir(r.dir.c_str()) != 0) throw std::runtime_error("chdir failed");
    try {
        r.exitCode = RunProgramOn(*r.machine, host, options.machine, options.clock);
    } catch (const ScriptExhausted&) {
        r.ranOut = true;
        // Running out of keys is a normal end for a test that looks at a waiting screen.
        r.exitCode = 124;
    }
    if (chdir(cwd) != 0) throw std::runtime_error("chdir back failed");
    r.frames = host.framesPresented;
    return r;
}

// Columns and rows count from 1, cells from 0: column 27, row 16 is cell 15 * 80 + 26 = 1226.
uint8_t RunResult::Char(int column, int row) const { return CellChar(*machine, (row - 1) * 80 + column - 1); }
uint8_t RunResult::Attr(int column, int row) const { return CellAttr(*machine, (row - 1) * 80 + column - 1); }

std::string RunResult::RowBytes(int row) const {
    std::string s;
    for (int c = 1; c <= 80; ++c) s += char(Char(c, row));
    return s;
}

std::string RunResult::Row(int row) const {
    std::string s = Utf8FromCp437(RowBytes(row));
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
    // lstat does not follow links, so a dangling link counts as existing.
    return ::lstat((dir + "/" + name).c_str(), &st) == 0;
}

double RunResult::Seconds() const { return double(machine->clock) / double(kDotClockHz); }

// Gives 0 unless exactly one of rows 16 to 19 has 0x50 and the others 0x0F; 0x50 on row 17 alone
// gives 2.
int HighlightedMenuEntry(const RunResult& r) {
    int found = 0;
    for (int k = 1; k <= 4; ++k) {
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
