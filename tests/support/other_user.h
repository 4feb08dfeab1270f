// For tests that run the program as another user: root may write anywhere,
// so a test of a refusal runs it as nobody when the suite runs as root (as
// boards run doors). Such a user can reach only what every user may, and the
// build and source trees may lie under a home of mode 0700 (/root, Debian's
// homes), so the program and what it reads go to a directory of mode 0755.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

// `path` copied into `dir` with `mode`, `dir` made mode 0755: the copy's
// path, or "" with the reason in `why`.
inline std::string ReachableCopy(const std::string& path, const std::string& dir, mode_t mode, std::string& why) {
    const std::string copy = dir + path.substr(path.rfind('/'));
    if (::chmod(dir.c_str(), 0755) != 0) {
        why = "cannot open " + dir + " to other users";
        return "";
    }
    const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = from < 0 ? -1 : ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool whole = to >= 0;
    char buf[65536];
    for (ssize_t n; whole && (n = ::read(from, buf, sizeof buf)) != 0;)
        whole = n > 0 && ::write(to, buf, size_t(n)) == n;
    whole = whole && ::fchmod(to, mode) == 0;
    if (from >= 0) ::close(from);
    if (to >= 0 && ::close(to) != 0) whole = false;
    if (!whole) {
        why = "cannot copy " + path + " into " + dir;
        return "";
    }
    return copy;
}

// The user a test becomes: nobody when this is root, else this user.
struct OtherUser {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    bool found = true;

    OtherUser() {
        if (uid != 0) return;
        const passwd* nobody = ::getpwnam("nobody");
        found = nobody != nullptr;
        if (found) uid = nobody->pw_uid, gid = nobody->pw_gid;
    }

    // In a forked child (nothing here but system calls): becomes the user,
    // with none of root's groups, for good. False when it cannot.
    bool Become() const {
        if (::geteuid() != 0) return true;
        return found && ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 && ::setuid(0) != 0;
    }
};
