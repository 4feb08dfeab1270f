// Two machines, each with its own program, in one process: two applications
// run on two threads and take turns key by key, and each ends exactly as it
// does when it runs alone. Nothing of a run lives outside its Machine and its
// ProgramState, so neither can see the other's keys, heap, random draws,
// palette, form answers or record file.
#include "app/program.h"
#include "app/program_state.h"
#include "frontends/headless/headless.h"
#include "host/files/disk_files.h"
#include "input/key_wait.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "screen/direct_screen.h"
#include "tests/support/harness.h"
#include "video/transitions.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Whose turn it is. A run that waits for its next key hands the turn over and
// sleeps until it comes back; a run that has ended leaves the turn to the other.
struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    int turn = 0;
    bool done[2] = {false, false};
    int firstDone = -1;

    void AwaitTurn(int me) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return turn == me; });
    }
    // Whether the other run had a turn.
    bool Pass(int me) {
        std::unique_lock lock(mutex);
        if (done[1 - me]) return false;
        turn = 1 - me;
        changed.notify_all();
        changed.wait(lock, [&] { return turn == me; });
        return true;
    }
    void Finish(int me) {
        std::lock_guard lock(mutex);
        if (firstDone < 0) firstDone = me;
        done[me] = true;
        turn = 1 - me;
        changed.notify_all();
    }
};

// The headless host, passing the turn before each step of its script.
struct TurnTakingHost : HeadlessHost {
    Turns* turns = nullptr;  // none: the two runs go at once
    int me = 0;
    size_t passedAt = SIZE_MAX;
    size_t passes = 0;  // steps before which the other run had a turn

    void Advance(Machine& m, uint64_t until, bool wakeOnKey) override {
        if (turns && m.keyboard.empty() && next < steps.size() && next != passedAt) {
            passedAt = next;
            if (turns->Pass(me)) ++passes;
        }
        HeadlessHost::Advance(m, until, wakeOnKey);
    }
};

struct Applicant {
    std::string keys;
    WallClock clock;
    std::string handle;  // the first answer, the record's second line
};

// One run on this thread, as RunScript makes it, but with its own host.
struct ThreadRun {
    Machine machine;
    ProgramState program;
    TurnTakingHost host;
    std::string dir = MakeTempDir();
    TempDirOwner owner{dir};
    int exitCode = -1;
    std::string error;  // how the run stopped, when not by its own end

    void Go(const Applicant& a, Turns* turns, int me) {
        try {
            std::string problem;
            if (!ParseKeyScript(a.keys, host.steps, problem)) throw std::invalid_argument(problem);
            host.turns = turns;
            host.me = me;
            machine.files = MakePosixFileLayer(dir);
            if (turns) turns->AwaitTurn(me);
            exitCode = RunProgramOn(machine, program, host, MachineType::Vga, a.clock);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (turns) turns->Finish(me);
    }

    std::string Record() const {
        RunResult view;
        view.dir = dir;
        return view.File("APPLIED.QPH");
    }
};

// A leaves the screen saver running in a field (random cells blank and the
// clock jumps about), B reads the info file first; both apply.
const Applicant kApplicants[2] = {
    {"<Down><Enter>Alice<Enter>Ringers<Enter><wait 130s>Street 1<Esc>yYes<Enter>Nest<Esc>yx<Esc>",
     WallClock{1997, 2, 16, 15, 32, 28}, "Alice"},
    {"<Enter><PgDn><Up><Esc><Down><Enter>Bob<Down><Down>Robert<Esc>nby<Enter><Esc>yNo<Enter><Esc>yx<Up><Enter>",
     WallClock{1998, 7, 3, 23, 59, 50}, "Bobby"},
};

void ExpectSameAsAlone(const ThreadRun& run, const Applicant& a) {
    ASSERT_EQ(run.error, "");
    EXPECT_FALSE(run.host.ranOut) << "the key script ran out";
    HarnessOptions o;
    o.clock = a.clock;
    RunResult alone = RunScript(a.keys, std::move(o));
    ASSERT_FALSE(alone.ranOut);
    EXPECT_EQ(run.exitCode, alone.exitCode);
    EXPECT_EQ(run.exitCode, 0);

    const std::string record = run.Record();
    EXPECT_EQ(record, alone.File("APPLIED.QPH"));
    EXPECT_EQ(record.substr(record.find("\r\n") + 2, a.handle.size() + 2), a.handle + "\r\n");

    EXPECT_EQ(run.machine.text, alone.machine->text) << "the exit screens differ";
    EXPECT_EQ(run.machine.vga.dac, alone.machine->vga.dac);
    EXPECT_EQ(run.machine.clock, alone.machine->clock);
    EXPECT_EQ(run.machine.dos.randSeed, alone.machine->dos.randSeed);
    EXPECT_EQ(run.host.framesPresented, alone.frames);
    EXPECT_TRUE(run.program.shell.HasApplied);
    EXPECT_EQ(run.program.form.FormAnswers, alone.program->form.FormAnswers);
}

TEST(TwoRuns, TakingTurnsKeyByKeyEachEndsAsItDoesAlone) {
    Turns turns;
    ThreadRun runs[2];
    std::thread a([&] { runs[0].Go(kApplicants[0], &turns, 0); });
    std::thread b([&] { runs[1].Go(kApplicants[1], &turns, 1); });
    a.join();
    b.join();
    // The run that ended first gave the other a turn before every step of
    // its script, and the other took one between each two of them.
    ASSERT_GE(turns.firstDone, 0);
    const TurnTakingHost& first = runs[turns.firstDone].host;
    const TurnTakingHost& second = runs[1 - turns.firstDone].host;
    EXPECT_GT(first.steps.size(), 10u);
    EXPECT_EQ(first.passes, first.steps.size());
    EXPECT_GE(second.passes + 1, first.passes);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(kApplicants[k].handle);
        ExpectSameAsAlone(runs[k], kApplicants[k]);
    }
}

// A finished run leaves the thread with no machine and no program, so that
// nothing reaches into a result that is gone.
TEST(TwoRuns, AnEndedRunLeavesTheThreadNothingOfIt) {
    RunScript("<Esc>");
    EXPECT_THROW(PC(), std::logic_error);
    EXPECT_THROW(Program(), std::logic_error);
}

// A run inside another (a test's probe, a benchmark's menu) gives the outer
// one back as it was: its machine, its program and each module's part.
TEST(TwoRuns, ARunInsideARunGivesTheOuterOneBack) {
    Machine m;
    ProgramState program;
    PowerOn(m, MachineType::Vga, {});
    const RunContext outer(m, program);
    RunScript("<Down><Enter>inner<Esc>y<Esc>y<Enter><Esc>");
    EXPECT_EQ(&PC(), &m);
    EXPECT_EQ(&Program(), &program);
    // Each module works on the outer run's part again.
    m.vga.dac[7] = {1, 2, 3};
    SavePalette();
    EXPECT_EQ(program.transitions.SavedPalette[7], (std::array<uint8_t, 3>{1, 2, 3}));
    InitDirectScreen();
    EXPECT_EQ(program.directScreen.VideoSegment, 0xB800);
    InitFieldInput();
    EXPECT_EQ(program.keyWait.IdleTimeout, 120);
}

TEST(TwoRuns, AtOnceOnTwoThreadsEachEndsAsItDoesAlone) {
    ThreadRun runs[2];
    std::thread a([&] { runs[0].Go(kApplicants[0], nullptr, 0); });
    std::thread b([&] { runs[1].Go(kApplicants[1], nullptr, 1); });
    a.join();
    b.join();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(kApplicants[k].handle);
        ExpectSameAsAlone(runs[k], kApplicants[k]);
    }
}

}  // namespace
