// tests/support/support.cc: scratch folders, program runners and the
// pseudo-terminal session. POSIX only; used by tests, never by the program.

#include "support.h"

#include <zlib.h>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace testsupport {

namespace {

// A monotonic clock keeps deadlines unaffected by changes to the wall clock.
long long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void MakeParents(const std::string& path) {
    // Every prefix that ends at a '/' is created, so "/t/a/f" makes /t and /t/a but not f. The
    // search starts at index 1 so an absolute path never calls mkdir on an empty string. Errors,
    // such as folders that already exist, are ignored.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        mkdir(path.substr(0, at).c_str(), 0755);
    }
}

// Reads a child's exit into the result.
void Decode(int status, RunResult* r) {
    // Exactly one of the two applies, so the other field keeps its default.
    if (WIFEXITED(status)) r->exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r->signal = WTERMSIG(status);
}

// Feeds stdinBytes into inFd and collects outFd and errFd until both close
// and the child has ended, or until the timeout kills it.
void Collect(pid_t pid, int inFd, int outFd, int errFd, const std::string& stdinBytes,
             int timeoutMs, RunResult* r) {
    size_t fed = 0;
    // With nothing to feed, the write end is closed at once so the child reads end-of-file instead
    // of waiting on stdin.
    if (stdinBytes.empty()) {
        close(inFd);
        inFd = -1;
    }
    const long long deadline = NowMs() + timeoutMs;
    while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
        long long left = deadline - NowMs();
        if (left <= 0) {
            r->timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        // Waiting at most 100 ms between polls keeps the deadline check regular even when no pipe
        // is ready.
        int ready = poll(fds, static_cast<nfds_t>(n), static_cast<int>(left < 100 ? left : 100));
        // An interrupted poll just goes round the loop again, while any other poll error stops
        // collecting.
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            int fd = fds[i].fd;
            if (fd == inFd) {
                // When the input pipe reports an error or hang-up without POLLOUT, w is set to -1
                // so the input end is closed and not polled again.
                ssize_t w = (fds[i].revents & POLLOUT)
                                ? write(fd, stdinBytes.data() + fed, stdinBytes.size() - fed)
                                : -1;
                if (w > 0) fed += static_cast<size_t>(w);
                if (w < 0 || fed == stdinBytes.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buffer[4096];
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) {
                (fd == outFd ? r->out : r->err).append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fd);
                (fd == outFd ? outFd : errFd) = -1;
            }
        }
    }
    // This closes whatever is still open after a timeout or a poll error.
    for (int fd : {inFd, outFd, errFd}) {
        if (fd >= 0) close(fd);
    }
    // The child may still run when its outputs are closed; wait within the
    // deadline, then kill it.
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        // If waitpid fails for a reason other than EINTR, the status is never decoded and the
        // result keeps its defaults.
        if (done < 0 && errno != EINTR) return;
        if (NowMs() >= deadline) {
            r->timedOut = true;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(2000);
    }
    Decode(status, r);
}

struct Pipes {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // O_CLOEXEC closes the original descriptors at exec. dup2 clears that flag on 0, 1 and 2, so
    // stdio survives the exec.
    bool Open() {
        return pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 &&
               pipe2(err, O_CLOEXEC) == 0;
    }
    // In the child: the pipes become 0, 1 and 2.
    void BecomeStdio(bool merge) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // When merging, stderr shares the stdout pipe, so everything arrives in out. The err pipe
        // then only reaches end-of-file.
        dup2(merge ? out[1] : err[1], 2);
        // Without an exec nothing closes the originals: the child must not
        // keep the writing end of its own input open.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            // The check guards against a pipe end that was itself given 0, 1 or 2, so the stdio
            // descriptors just set up are not closed.
            if (fd > 2) close(fd);
        }
    }
    // In the parent: keep our ends only.
    void KeepParentEnds() {
        // The parent must drop its copies of the child's write ends, or reading out and err would
        // never see end-of-file.
        close(in[0]);
        close(out[1]);
        close(err[1]);
    }
};

// Entries without '=' are skipped. The value is everything after the first '=' and replaces any
// existing variable of that name.
void ApplyEnv(const std::vector<std::string>& env) {
    for (const std::string& e : env) {
        size_t eq = e.find('=');
        if (eq != std::string::npos) setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
}

[[noreturn]] void ExecOrDie(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A bare name is looked up in PATH, and a name with a '/' is run as given.
    if (program.find('/') == std::string::npos) execvp(program.c_str(), argv.data());
    else execv(program.c_str(), argv.data());
    // Exit status 127 reports a failed exec. _exit skips the atexit handlers and the stdio buffers
    // the child inherited.
    _exit(127);
}

}  // namespace

ScratchDir::ScratchDir() {
    std::error_code error;
    // If the system temp folder cannot be found, the scratch folder is made in the current folder
    // instead.
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    std::string pattern = (error ? std::filesystem::path(".") : base) / "vorsfx-XXXXXX";
    // mkdtemp fills in the X's in place. On failure path_ stays empty, the failure is recorded,
    // and the test carries on.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    if (path_.empty()) ADD_FAILURE() << "no scratch folder in " << base;
}

// Only a folder this object actually created is removed.
ScratchDir::~ScratchDir() {
    if (!path_.empty()) RemoveTree(path_);
}

void RemoveTree(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Folders first get their owner's permissions back, the way down, so that
    // their entries can be listed and removed.
    if (fs::is_directory(fs::symlink_status(path, error))) {
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
        // Each folder gets owner rwx when the iterator reaches it, before the next increment
        // descends into it, so folders a test made unreadable can still be listed. An iteration
        // error stops the pass, but remove_all is still tried.
        for (auto it = fs::recursive_directory_iterator(path, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            // Symlinked folders are skipped so their targets keep their permissions.
            if (it->is_directory(error) && !it->is_symlink(error))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::remove_all(path, error);
}

std::string ScratchDir::operator/(const std::string& relative) const {
    return path_ + "/" + relative;
}

// Missing parent folders are created, and the full path is returned for the caller to use.
std::string ScratchDir::Write(const std::string& relative, const std::string& bytes) const {
    std::string full = *this / relative;
    MakeParents(full);
    WriteFileBytes(full, bytes);
    return full;
}

std::string ScratchDir::Read(const std::string& relative) const {
    return ReadFileBytes(*this / relative);
}

bool ScratchDir::Exists(const std::string& relative) const {
    struct stat st;
    // lstat means a link whose target is missing still counts as existing.
    return lstat((*this / relative).c_str(), &st) == 0;
}

std::string ReadFileBytes(const std::string& path) {
    std::string data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads as empty, just like an empty file.
    if (fd < 0) return data;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        data.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return data;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    // An existing file is truncated. Partial writes are continued and EINTR is retried.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    close(fd);
    // The result is true only when every byte was written.
    return done == bytes.size();
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
    RunResult r;
    Pipes p;
    // If the pipes or the fork fail, the default RunResult is returned without any child running.
    if (!p.Open()) return r;
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        p.BecomeStdio(options.mergeStderr);
        // Status 126 from the child reports a working folder it could not enter.
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        ApplyEnv(options.env);
        ExecOrDie(program, args);
    }
    p.KeepParentEnds();
    // SIGPIPE stays ignored in the test process from then on. A write to a closed input pipe then
    // fails with EPIPE, which closes the input end.
    signal(SIGPIPE, SIG_IGN);  // a child that ends before reading all its input
    Collect(pid, p.in[1], p.out[0], p.err[0], options.stdinBytes, options.timeoutMs, &r);
    return r;
}

bool ProgramAvailable(const std::string& name) {
    const char* path = std::getenv("PATH");
    // When PATH is unset, /usr/bin and /bin are searched.
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // The <= bound lets a trailing ':' produce one last empty entry. An empty entry means the
    // current folder, so "/bin:" searches /bin and then ".".
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

RunResult RunForked(const std::function<void()>& body, const RunOptions& options) {
    RunResult r;
    Pipes p;
    if (!p.Open()) return r;
    // Flushing before the fork keeps buffered stdio output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        p.BecomeStdio(options.mergeStderr);
        if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) _exit(126);
        ApplyEnv(options.env);
        // The body runs in the forked child, which exits with 0 unless the body exits on its own.
        body();
        _exit(0);
    }
    p.KeepParentEnds();
    signal(SIGPIPE, SIG_IGN);
    Collect(pid, p.in[1], p.out[0], p.err[0], options.stdinBytes, options.timeoutMs, &r);
    return r;
}

// Kill reaps the child before the master is closed.
PtySession::~PtySession() {
    Kill();
    if (master_ >= 0) close(master_);
}

pid_t PtySession::ForkOnTerminal(const std::string& workDir, const std::vector<std::string>& env) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    std::fflush(nullptr);
    // forkpty gives the child a new session with the terminal's other side as its controlling
    // terminal and as 0, 1 and 2, sized 24 rows by 80 columns.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) return -1;
    if (pid_ == 0) {
        // The program's bytes reach the output unchanged: no LF to CR LF.
        termios t;
        if (tcgetattr(0, &t) == 0) {
            t.c_oflag &= static_cast<tcflag_t>(~OPOST);
            tcsetattr(0, TCSANOW, &t);
        }
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
        ApplyEnv(env);
        // The child returns 0 so that each Start decides whether it execs a program or runs a
        // body.
        return 0;
    }
    // The master gets close-on-exec so that programs started later by other forks do not keep this
    // terminal open.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    return pid_;
}

bool PtySession::Start(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workDir, const std::vector<std::string>& env) {
    const pid_t pid = ForkOnTerminal(workDir, env);
    if (pid == 0) ExecOrDie(program, args);
    return pid > 0;
}

bool PtySession::Start(const std::function<void()>& body) {
    const pid_t pid = ForkOnTerminal("", {});
    if (pid == 0) {
        body();
        _exit(0);
    }
    return pid > 0;
}

int PtySession::Pump(int waitMs) {
    if (closed_ || master_ < 0) return -1;
    pollfd fd{master_, POLLIN, 0};
    // It returns 0 when nothing arrives within waitMs, the byte count after a read, and -1 once
    // the terminal has closed.
    if (poll(&fd, 1, waitMs) <= 0) return 0;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
        output_.append(buffer, static_cast<size_t>(got));
        return static_cast<int>(got);
    }
    if (got < 0 && errno == EINTR) return 0;
    closed_ = true;  // EIO: every holder of the child's side has closed it
    return -1;
}

bool PtySession::WaitFor(const std::string& text, int timeoutMs, std::string* before) {
    const long long deadline = NowMs() + timeoutMs;
    // Matches are searched only past seen_, so each match consumes output. With output "abcPROMPT"
    // and seen_ at 0, waiting for "PROMPT" gives before "abc" and moves seen_ to 9.
    const size_t from = seen_;
    for (;;) {
        size_t at = output_.find(text, seen_);
        if (at == std::string::npos) {
            long long left = deadline - NowMs();
            // Pumping goes in 50 ms steps up to the deadline and stops early once Pump reports the
            // terminal closed.
            if (left > 0 && Pump(static_cast<int>(left < 50 ? left : 50)) >= 0) continue;
            // One last look: the text may have come with the final bytes.
            at = output_.find(text, seen_);
            if (at == std::string::npos) return false;
        }
        if (before != nullptr) *before = output_.substr(from, at - from);
        seen_ = at + text.size();
        return true;
    }
}

// Writing stops quietly on an error or once the master is gone.
void PtySession::Send(const std::string& keys) {
    size_t done = 0;
    while (master_ >= 0 && done < keys.size()) {
        ssize_t w = write(master_, keys.data() + done, keys.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
}

bool PtySession::WaitForKeyRead(int timeoutMs) {
    const long long deadline = NowMs() + timeoutMs;
    for (;;) {
        termios t;
        // The child turning off canonical mode on its terminal is taken as the sign it reads
        // single keys. Pumping in the meantime keeps its output from filling the terminal and
        // blocking it.
        if (master_ >= 0 && tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) == 0) return true;
        if (NowMs() >= deadline || Pump(5) < 0) return false;
    }
}

bool PtySession::SendKey(const std::string& key, int timeoutMs) {
    if (!WaitForKeyRead(timeoutMs)) return false;
    Send(key);
    return true;
}

int PtySession::Wait(int timeoutMs) {
    if (pid_ <= 0) return -1;
    const long long deadline = NowMs() + timeoutMs;
    // Output is pumped while waiting, so a child that writes a lot does not stall before it exits.
    // On a timeout the child is killed and -1 is returned. A second call skips this loop.
    while (!reaped_) {
        Pump(20);
        pid_t done = waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            break;
        }
        if (NowMs() >= deadline) {
            Kill();
            return -1;
        }
    }
    while (Pump(50) > 0) {  // what the program wrote just before it ended
    }
    // A child ended by a signal gives -1, and EndSignal then names the signal.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void PtySession::Signal(int signal) {
    // Once reaped, the pid is never signalled again, since it may already belong to another
    // process.
    if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

int PtySession::EndSignal() const {
    // Kill leaves status_ at -1, so a child killed that way reports 0 here.
    return reaped_ && status_ != -1 && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
}

bool PtySession::LineMode() const {
    const Modes m = InputModes();
    return m.lineEditing && m.echo;
}

// The modes are read through the master descriptor. The third field reflects ISIG.
PtySession::Modes PtySession::InputModes() const {
    termios t;
    if (master_ < 0 || tcgetattr(master_, &t) != 0) return {false, false, false};
    return {(t.c_lflag & ICANON) != 0, (t.c_lflag & ECHO) != 0, (t.c_lflag & ISIG) != 0};
}

// After this, Pump answers -1 and Send writes nothing.
void PtySession::HangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
    closed_ = true;
}

// The child is killed and reaped at once. status_ set to -1 marks the end as forced.
void PtySession::Kill() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        reaped_ = true;
        status_ = -1;
    }
}

std::string RawDeflate(const std::string& in, bool fixedCodes) {
    z_stream z{};
    // A window of -15 makes raw deflate data with no zlib header or checksum. Z_FIXED forces the
    // fixed Huffman codes.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, fixedCodes ? Z_FIXED : Z_DEFAULT_STRATEGY);
    std::string out(in.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // The buffer is cut down to the bytes deflate produced in its single Z_FINISH call.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace testsupport
