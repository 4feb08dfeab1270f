// The door behind a board that runs its socket doors as Synchronet for Unix
// does: the caller on a telnet connection to the board, and between the
// board and the door a socket of the node's own (Synchronet's "passthru"
// socket, a loopback TCP connection). What the caller sends reaches the door
// with telnet taken off; what the door writes reaches the caller with FFh
// doubled in binary mode, and in text mode as Synchronet's console writes
// text, its code page 437 turned into UTF-8 for the caller's UTF-8 terminal.
// In either mode the caller's screen is the headless run's, nothing of the
// door's is telnet, an FFh typed reaches the form once, and the record is
// the headless record of the same keys.
#include "pc/cp437.h"
#include "tests/support/door_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::string_literals;

enum class Mode { Binary, Text };

// The board: relays between the caller's connection and the door's socket
// until the door closes its end, as Synchronet's input thread and passthru
// do; the caller's connection stays the board's.
class PassthruBoard {
public:
    PassthruBoard(int caller, int passthru, Mode mode) : caller_(caller), passthru_(passthru), mode_(mode) {
        relay_ = std::thread([this] { Relay(); });
    }
    ~PassthruBoard() {
        stop_ = true;
        relay_.join();
        ::close(caller_);
        ::close(passthru_);
    }

    // What the door has written, as it wrote it.
    std::string FromDoor() {
        std::lock_guard<std::mutex> lock(m_);
        return fromDoor_;
    }

private:
    // The caller's telnet taken off: commands and their options dropped,
    // subnegotiations to their end, IAC IAC one FFh, CR NUL one CR.
    void FromCaller(const uint8_t* data, size_t size, std::string& out) {
        for (size_t i = 0; i < size; ++i) {
            const uint8_t b = data[i];
            switch (in_) {
            case In::Data:
                if (b == 0xFF) in_ = In::Iac;
                else out += char(b);
                if (b == '\r') in_ = In::Cr;
                break;
            case In::Cr:
                in_ = In::Data;
                if (b == 0) break;
                --i;
                break;
            case In::Iac:
                if (b == 0xFF) out += '\xff', in_ = In::Data;
                else if (b >= 0xFB) in_ = In::Option;
                else if (b == 0xFA) in_ = In::Sub;
                else in_ = In::Data;
                break;
            case In::Option: in_ = In::Data; break;
            case In::Sub: in_ = b == 0xFF ? In::SubIac : In::Sub; break;
            case In::SubIac: in_ = b == 0xF0 ? In::Data : In::Sub; break;
            }
        }
    }

    // The door's bytes for the caller: in binary mode as they are but FFh
    // doubled; in text mode code page 437 written as UTF-8.
    std::string ToCaller(const char* data, size_t size) const {
        std::string out;
        for (size_t i = 0; i < size; ++i) {
            const uint8_t b = uint8_t(data[i]);
            if (mode_ == Mode::Binary) {
                out += char(b);
                if (b == 0xFF) out += char(b);
            } else if (b >= 0x80) {
                AppendUtf8(out, UnicodeOfCp437(b));
            } else {
                out += char(b);
            }
        }
        return out;
    }

    static void WriteAll(int fd, const std::string& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += size_t(n);
        }
    }

    void Relay() {
        char buf[65536];
        while (!stop_) {
            pollfd p[2] = {{caller_, POLLIN, 0}, {passthru_, POLLIN, 0}};
            if (::poll(p, 2, 20) <= 0) continue;
            if (p[0].revents & POLLIN) {
                const ssize_t n = ::read(caller_, buf, sizeof buf);
                if (n <= 0) return;
                std::string keys;
                FromCaller(reinterpret_cast<const uint8_t*>(buf), size_t(n), keys);
                WriteAll(passthru_, keys);
            }
            if (p[1].revents & (POLLIN | POLLHUP)) {
                const ssize_t n = ::read(passthru_, buf, sizeof buf);
                if (n <= 0) return;  // the door is done: the caller is the board's again
                {
                    std::lock_guard<std::mutex> lock(m_);
                    fromDoor_.append(buf, size_t(n));
                }
                WriteAll(caller_, ToCaller(buf, size_t(n)));
            }
        }
    }

    enum class In { Data, Cr, Iac, Option, Sub, SubIac } in_ = In::Data;
    const int caller_, passthru_;
    const Mode mode_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::string fromDoor_;
    std::thread relay_;
};

// Synchronet's DOOR32.SYS for a socket door, line 4 as it writes it.
const std::string kSynchronetDoor32 =
    "2\r\n{fd}\r\n115200\r\nSynchronet BBS for Linux Version 3.21e\r\n1\r\nJohn Doe\r\nJD\r\n50\r\n30\r\n1\r\n4\r\n";
// Another board's name on line 4: the environment alone says Synchronet.
const std::string kNamelessDoor32 =
    "2\r\n{fd}\r\n115200\r\nThe Board\r\n1\r\nJohn Doe\r\nJD\r\n50\r\n30\r\n1\r\n4\r\n";

struct Case {
    const char* name;
    Mode mode;
    const std::string* drop;
    const char* environment;  // set for the door, or nullptr
};

TEST(DoorSynchronet, BinaryAndTextModesGiveTheCallerTheHeadlessScreensAndRecord) {
    const Case cases[] = {
        {"binary mode", Mode::Binary, &kSynchronetDoor32, nullptr},
        {"text mode", Mode::Text, &kSynchronetDoor32, nullptr},
        {"text mode, Synchronet known by SBBSNNUM", Mode::Text, &kNamelessDoor32, "SBBSNNUM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool binary = c.mode == Mode::Binary;
        int doorEnd = -1, boardEnd = -1, callerLine[2];
        ASSERT_TRUE(TcpPair(doorEnd, boardEnd));
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, callerLine), 0);
        // The board's ends are the board's alone.
        ::fcntl(boardEnd, F_SETFD, FD_CLOEXEC);
        ::fcntl(callerLine[1], F_SETFD, FD_CLOEXEC);
        DoorRun door;
        if (c.environment) ::setenv(c.environment, "4", 1);
        door.StartOn(doorEnd, callerLine[0], "DOOR32.SYS", *c.drop, false, {"--door-esc-ms", "100"});
        if (c.environment) ::unsetenv(c.environment);
        PassthruBoard board(callerLine[1], boardEnd, c.mode);

        // The caller's client speaks telnet to the board: a keep-alive, a
        // window size, CR NUL, and FFh as IAC IAC.
        ASSERT_TRUE(door.WaitForText("Quit Da Crap!", binary, binary));
        door.Send("\xff\xf1\x1b[B\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0\r\0"s);
        ASSERT_TRUE(door.WaitForText("Press ESC When Ready", binary, binary));
        door.Send("Z\xff\xff" "d\r" + std::string(binary ? "\x82" : "\xc3\xa9") + "\x1b");
        ASSERT_TRUE(door.WaitForText("Did You Fill Out", binary, binary));
        const std::string page1 = "<Down><Enter>Z<0xFF>d<Enter><0x82><Esc>";
        std::string text, diff = door.SettleTo(RunScript(page1), text, binary);
        EXPECT_EQ(diff, "") << text;
        door.Send("y");
        ASSERT_TRUE(door.WaitForText("S T U F F", binary, binary));
        door.Send("Yes\x1b");
        ASSERT_TRUE(door.WaitForText("Did You Fill Out", binary, binary));
        door.Send("y");
        ASSERT_TRUE(door.WaitForText("Thanks For Applying", binary, binary));
        door.Send("\r");
        ASSERT_TRUE(door.WaitForText("Quit Da Crap!", binary, binary));
        door.Send("\x1b");
        ASSERT_TRUE(door.WaitForText("Press a key to return to the board.", binary, binary));
        door.ExpectHeldUntilAKey();

        // Nothing of the door's is telnet: no command, and its FFh once.
        const std::string fromDoor = board.FromDoor();
        for (const char* command : {"\xff\xfb", "\xff\xfc", "\xff\xfd", "\xff\xfe", "\xff\xfa", "\xff\xff"})
            EXPECT_EQ(fromDoor.find(command), std::string::npos) << "the door sent telnet's " << int(uint8_t(command[1]));
        EXPECT_NE(fromDoor.find("Z\xff" "d"), std::string::npos) << "the typed FFh is not echoed once";
        if (!binary) {
            EXPECT_EQ(door.received.find('\xff'), std::string::npos) << "FFh on a UTF-8 caller's screen";
        }

        // The record: the headless one of the same keys, after its stamp line.
        std::string record;
        for (const std::string& f : FilesIn(door.dir.path))
            if (f.rfind("APPLIED-4-", 0) == 0) record = ReadFile(door.dir.path + "/" + f);
        const std::string want = RunScript(page1 + "yYes<Esc>y<Enter><Esc>").File("APPLIED.QPH");
        ASSERT_NE(record.find("\r\n"), std::string::npos) << "no record";
        EXPECT_EQ(record.substr(record.find("\r\n")), want.substr(want.find("\r\n")));
    }
}

}  // namespace
