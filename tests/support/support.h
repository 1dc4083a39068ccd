// tests/support/support.h: helpers every test folder can use.
//
// - ScratchDir: a fresh folder under the system's temporary folder (TMPDIR
//   when set), removed with everything in it (read-only parts included) when
//   the object goes. Test fixtures that need a folder hold one.
// - RunProgram: starts a program with arguments, standard-input bytes, a
//   working directory and extra environment, and captures standard output,
//   standard error and the exit code.
// - RunForked: runs a piece of this test program in a forked child with the
//   same captures; for code that ends the process (fatal errors) or writes to
//   descriptors 1 and 2 directly.
// - PtySession: starts a program, or a piece of this test program in a
//   forked child, on a pseudo-terminal, waits for texts to appear, sends
//   keys, and collects the output and the exit code.
// Every wait has a timeout, after which the child is killed: a test never hangs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The programs under test (full paths, set by the build).
inline const char* VorsfxBin() { return VORSFX_BIN; }
inline const char* VorsfxSimBin() { return VORSFX_SIM_BIN; }
inline const char* MksfxBin() { return MKSFX_BIN; }
inline const char* SourceDir() { return VORSFX_SOURCE_DIR; }

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const;
    // Writes a file below the folder (parent folders are made); answers its path.
    std::string Write(const std::string& relative, const std::string& bytes) const;
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

private:
    std::string path_;
};

// Removes path and everything below it, read-only folders included, links
// themselves (never what they lead to). Nothing happens when it is absent.
void RemoveTree(const std::string& path);

// Raw Deflate (no header) of in at zlib's level 9, for hand-made archives;
// with fixedCodes, in blocks of the fixed code only.
std::string RawDeflate(const std::string& in, bool fixedCodes = false);

// Whole-file helpers; Read answers "" when the file cannot be read.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

struct RunOptions {
    std::string stdinBytes;        // then end of input
    std::string workDir;           // "" keeps the current folder
    std::vector<std::string> env;  // "NAME=value", added to the environment
    int timeoutMs = 30000;
    bool mergeStderr = false;      // standard error goes into out, in order
};

struct RunResult {
    int exitCode = -1;     // 0..255, or -1 when the child did not exit normally
    int signal = 0;        // the signal that ended the child, if one did
    bool timedOut = false;  // killed after the timeout
    std::string out;       // standard output, byte for byte
    std::string err;       // standard error, byte for byte
};

// args excludes the program itself (argv[0] is the program's path). A program
// named without a '/' is looked for in PATH.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// True when PATH holds a program of that name (for tests that need a peer
// such as zip or 7z, and skip without it).
bool ProgramAvailable(const std::string& name);

// Runs body in a forked child whose descriptors 0, 1 and 2 are pipes (0 holds
// options.stdinBytes, then end of input). When body returns, the child exits
// with code 0 after flushing nothing: callers flush their own output.
RunResult RunForked(const std::function<void()>& body, const RunOptions& options = {});

class PtySession {
public:
    PtySession() = default;
    ~PtySession();  // kills a child that is still running
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Starts program on a new 80 x 24 terminal. The terminal passes the
    // program's output unchanged (no LF to CR LF); its input side is the usual
    // one (echo, line editing) until the program changes it. False when the
    // program cannot start.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& workDir = "", const std::vector<std::string>& env = {});
    // Runs body in a forked child of this test program on a new terminal,
    // the same way; when body returns, the child exits with code 0.
    bool Start(const std::function<void()>& body);
    // Waits until text appears in the output after the end of the previous
    // match; false on timeout or when the program ended without showing it.
    // before (when given) receives what came between the two matches.
    bool WaitFor(const std::string& text, int timeoutMs = 10000, std::string* before = nullptr);
    // Sends keys to the terminal as typed.
    void Send(const std::string& keys);
    // Waits until the program reads single keys (the terminal is out of its
    // line-editing mode). A program that drops typed-ahead keys before a read
    // keeps a key sent after this: SendKey does both.
    bool WaitForKeyRead(int timeoutMs = 10000);
    bool SendKey(const std::string& key, int timeoutMs = 10000);
    // Waits for the end of the program and collects the rest of its output.
    // Answers the exit code, or -1 on a timeout (the child is then killed) or
    // when a signal ended it.
    int Wait(int timeoutMs = 10000);
    // Everything the terminal showed so far (standard output and error mixed).
    const std::string& output() const { return output_; }
    // Sends a signal to the program.
    void Signal(int signal);
    // The signal that ended the program (after Wait), 0 when it exited.
    int EndSignal() const;
    // True when the terminal echoes and edits lines, as a shell leaves it.
    bool LineMode() const;
    // The terminal's input modes as the program has set them.
    struct Modes {
        bool lineEditing;  // lines are edited before the program reads them
        bool echo;         // typed keys are shown
        bool signalKeys;   // Ctrl-C and the like raise signals
    };
    Modes InputModes() const;
    // Closes the terminal as a hang-up does: the program's reads end.
    void HangUp();
    // The program's process id (to look at it in /proc while it runs).
    pid_t pid() const { return pid_; }

private:
    // Forks onto a new terminal and, in the child, sets it, the working
    // directory and the environment up. Answers as fork does: 0 in the
    // child, the child's id in the parent, -1 on failure.
    pid_t ForkOnTerminal(const std::string& workDir, const std::vector<std::string>& env);
    // Reads what is available within waitMs: the count read, 0 when nothing
    // came, -1 once the terminal is closed.
    int Pump(int waitMs);
    void Kill();

    pid_t pid_ = -1;
    int master_ = -1;
    bool closed_ = false;
    int status_ = 0;
    bool reaped_ = false;
    size_t seen_ = 0;
    std::string output_;
};

}  // namespace testsupport
