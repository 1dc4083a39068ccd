// The password given on the command line: it does not stay readable in the
// running process's argument list, and a wrong one writes nothing.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

// A child whose standard input and output are pipes held by the test, so it
// can be watched while it runs. Standard error goes to /dev/null.
class Child {
public:
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& workDir) {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            if (chdir(workDir.c_str()) != 0) _exit(126);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        return pid_ > 0;
    }

    // Reads standard output until text has appeared; false after timeoutMs
    // or at the end of the output.
    bool WaitFor(const std::string& text, int timeoutMs = 10000) {
        for (int waited = 0; output_.find(text) == std::string::npos; waited += 50) {
            if (waited >= timeoutMs) return false;
            pollfd p{fromChild_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t n = read(fromChild_, buffer, sizeof buffer);
            if (n <= 0) return false;
            output_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    std::string ProcFile(const char* name) const {
        return testsupport::ReadFileBytes("/proc/" + std::to_string(pid_) + "/" + name);
    }

    void Send(const std::string& keys) {
        EXPECT_EQ(static_cast<ssize_t>(keys.size()), write(toChild_, keys.data(), keys.size()));
    }

    // Closes the pipes and answers the exit code (-1 when killed after 10 s).
    int Wait() {
        close(toChild_);
        close(fromChild_);
        toChild_ = fromChild_ = -1;
        for (int waited = 0; waited < 10000; waited += 20) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(20000);
        }
        return -1;
    }

    ~Child() {
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string output_;
};

// Members encrypted by zip with the password SECRET.
void MakeEncrypted(const ScratchDir& d) {
    for (int i = 1; i <= 8; ++i) d.Write("src/f" + std::to_string(i) + ".txt", "member text\n");
    RunResult r = Sh("zip -q -P SECRET ../x.zip f1.txt f2.txt f3.txt f4.txt f5.txt f6.txt f7.txt "
                     "f8.txt", d / "src");
    ASSERT_EQ(0, r.exitCode) << r.err;
    MakeSfx(d / "x.zip", d / "x.exe");
}

TEST(SecretsRun, PasswordIsGoneFromTheArgumentListWhileTheRunGoesOn) {
    ScratchDir d;
    MakeEncrypted(d);
    // Paging every ten lines stops the run at the More prompt once a few
    // members have been decrypted and tested; no key is typed until then.
    Child child;
    ASSERT_TRUE(child.Start(d / "x.exe", {"-test", "-more=10", "-password=SECRET"}, d.path()));
    ASSERT_TRUE(child.WaitFor("More")) << child.output();
    EXPECT_TRUE(Has(child.output(), "f1.txt")) << child.output();
    const std::string cmdline = child.ProcFile("cmdline");
    EXPECT_TRUE(Has(cmdline, "-more=10")) << cmdline;  // the list is readable at all
    EXPECT_FALSE(Has(cmdline, "SECRET")) << cmdline;
    EXPECT_FALSE(Has(cmdline, "ECRET")) << cmdline;
    child.Send("\x1b");  // Esc at the More prompt ends the run quietly
    EXPECT_EQ(0, child.Wait());
}

TEST(SecretsRun, WrongPasswordWritesNothing) {
    ScratchDir d;
    d.Write("src/f1.txt", "member text\n");
    RunResult z = Sh("zip -q -P SECRET ../x.zip f1.txt", d / "src");
    ASSERT_EQ(0, z.exitCode) << z.err;
    MakeSfx(d / "x.zip", d / "x.exe");
    d.Write("out/.keep", "");
    const std::string wrong = WrongPassword(d / "x.zip", "WRONG");
    RunResult r = RunSfx(d / "x.exe", {"-password=" + wrong, "out/"}, d.path());
    EXPECT_EQ(9, r.exitCode) << r.err;  // no member done
    EXPECT_TRUE(Has(r.err, "(W20) Warning! Incorrect password for file: f1.txt")) << r.err;
    RunResult listing = Sh("ls -A out", d.path());
    EXPECT_EQ(".keep\n", listing.out);
}

}  // namespace
}  // namespace sfxtest
