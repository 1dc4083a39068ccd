// tests/support/unprivileged.h: running a program as an unprivileged user.
// Tests run as root, users mostly do not: behaviour that depends on
// permissions is shown with the program run as nobody through setpriv. The
// files it works on are made by the test and handed to that user.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support.h"

namespace testsupport {

struct Unprivileged {
    bool available = false;
    std::string why;  // when not available
    uid_t uid = 0;
    gid_t gid = 0;
};

// Whether programs can be run as nobody here; asked once.
inline const Unprivileged& Nobody() {
    static const Unprivileged user = [] {
        Unprivileged u;
        if (geteuid() != 0) {
            u.why = "the tests do not run as root";
            return u;
        }
        const struct passwd* pw = getpwnam("nobody");
        if (pw == nullptr) {
            u.why = "no user nobody";
            return u;
        }
        u.uid = pw->pw_uid;
        u.gid = pw->pw_gid;
        RunResult r = RunProgram("/bin/sh", {"-c", "setpriv --reuid=nobody --regid=nogroup "
                                                   "--clear-groups /bin/sh -c 'test $(id -u) != 0'"});
        if (r.exitCode != 0) {
            u.why = "setpriv cannot run a program as nobody: " + r.err;
            return u;
        }
        u.available = true;
        return u;
    }();
    return user;
}

// Runs program as nobody (without supplementary groups).
inline RunResult RunAsNobody(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& options = {}) {
    std::vector<std::string> all = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                    program};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("/usr/bin/setpriv", all, options);
}

// Hands path and everything below it to nobody (links themselves, not what
// they point to).
inline void GiveToNobody(const std::string& path) {
    static uid_t uid;
    static gid_t gid;
    uid = Nobody().uid;
    gid = Nobody().gid;
    nftw(path.c_str(), [](const char* p, const struct stat*, int, FTW*) {
        lchown(p, uid, gid);
        return 0;
    }, 16, FTW_PHYS);
}

}  // namespace testsupport
