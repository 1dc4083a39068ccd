// mksfx: joins the stub and a ZIP archive into one self-extracting file.
//
//   mksfx [--stub PATH] [--maker TEXT [--further TEXT]] ARCHIVE.zip OUTPUT
//
// OUTPUT becomes the stub followed by the archive, with the archive's stored
// positions counting from the start of OUTPUT, and is made executable. The
// archive is only read. OUTPUT is written whole or not at all: the bytes go to
// a temporary file in OUTPUT's folder, which is flushed to disk and then
// renamed over OUTPUT; on any failure the temporary file is removed and
// OUTPUT is left as it was. Holes in a sparse stub or archive stay holes.
//
// Exit status: 0 written, 1 refused or failed (reason on stderr), 2 wrong usage.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/elfimage.h"
#include "mksfx/format.h"
#include "mksfx/layout.h"

namespace {

constexpr const char* kUsage =
    "usage: mksfx [--stub PATH] [--maker TEXT [--further TEXT]] ARCHIVE.zip OUTPUT\n"
    "  --stub PATH     the stub to put in front (default: vorsfx beside mksfx)\n"
    "  --maker TEXT    mark the entries and add an authenticity record naming TEXT\n"
    "  --further TEXT  further text shown after the maker's (with --maker)\n";

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The longest path the system gives.
constexpr size_t kPathSize = 4096;
// OUTPUT's mode before the umask: executable by everyone, writable by its owner.
constexpr mode_t kOutputMode = 0755;
constexpr size_t kCopyBufferSize = 1 << 20;
// The signals that remove the temporary file before they end the program.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

int Fail(const std::string& reason) {
    std::fprintf(stderr, "mksfx: %s\n", reason.c_str());
    return kExitFailed;
}

int UsageError(const std::string& reason) {
    std::fprintf(stderr, "mksfx: %s\n%s", reason.c_str(), kUsage);
    return kExitUsage;
}

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The command line.
struct Arguments {
    std::string stubPath;
    MarkRequest mark;
    bool furtherGiven = false;
    std::string archivePath;
    std::string outputPath;
};

// Takes the option at argv[*i], its value after '=' or in the next argument
// (which *i then moves to). Answers "" or what is wrong with it.
std::string TakeOption(int argc, char** argv, int* i, Arguments* args) {
    const std::string arg = argv[*i];
    std::string name = arg;
    // The argument's own storage, kept for the texts handed on.
    const char* value = nullptr;
    const size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
        name = arg.substr(0, equals);
        value = argv[*i] + equals + 1;
    }
    if (name != "--stub" && name != "--maker" && name != "--further")
        return "unknown option " + arg;
    if (value == nullptr) {
        if (*i + 1 >= argc) return name + " needs a value";
        value = argv[++*i];
    }
    if (name == "--stub") args->stubPath = value;
    if (name == "--maker") args->mark.maker = value;
    if (name == "--further") {
        args->mark.further = value;
        args->furtherGiven = true;
    }
    return "";
}

// Reads the command line into *args. Answers -1 to go on, else the exit
// status (usage shown, or a usage error reported).
int ParseArguments(int argc, char** argv, Arguments* args) {
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitWritten;
        }
        if (arg == "--") {
            for (++i; i < argc; ++i) operands.push_back(argv[i]);
            break;
        }
        if (arg.size() <= 1 || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        const std::string wrong = TakeOption(argc, argv, &i, args);
        if (!wrong.empty()) return UsageError(wrong);
    }
    if (operands.size() != 2) return UsageError("expected ARCHIVE.zip and OUTPUT");
    if (args->furtherGiven && args->mark.maker == nullptr)
        return UsageError("--further needs --maker");
    args->archivePath = operands[0];
    args->outputPath = operands[1];
    return -1;
}

// The temporary file being written, removed if the run is interrupted. The
// signal handler can reach only a global, and a run has one such file.
char gTemporary[kPathSize];

void RemoveTemporaryAndDie(int signal) {
    if (gTemporary[0] != '\0') unlink(gTemporary);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void RemoveTemporaryOnSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : kCleanupSignals) sigaction(s, &action, nullptr);
}

// Holds the cleanup signals back while it lives; the mask it found returns
// with it.
class SignalBlock {
public:
    SignalBlock() {
        sigset_t signals;
        sigemptyset(&signals);
        for (int s : kCleanupSignals) sigaddset(&signals, s);
        sigprocmask(SIG_BLOCK, &signals, &previous_);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t previous_;
};

// Closes the descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

bool WriteAll(int fd, const uint8_t* p, size_t length) {
    while (length > 0) {
        ssize_t put = write(fd, p, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

// The default stub: vorsfx in the folder that holds this program.
std::string DefaultStub() {
    char self[kPathSize];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "vorsfx";
    std::string path(self, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "vorsfx";
}

struct FdImageReader : ImageReader {
    explicit FdImageReader(int f) : fd(f) {}
    bool ReadAt(uint64_t offset, uint8_t* buffer, uint32_t count) override {
        return ::ReadAt(fd, offset, buffer, count);
    }
    int fd;
};

// An input file, open for reading.
struct Input {
    Fd file{-1};
    struct stat info {};
    uint64_t Size() const { return static_cast<uint64_t>(info.st_size); }
};

// The stub, running, looks for the archive only behind its own program image
// (the end its ELF headers give), so the archive written behind the stub's
// bytes must lie there: a stub whose image runs past its own end (a cut
// copy) is refused. A stub that is no ELF program is taken as it is.
std::string OpenStub(const std::string& path, Input* stub) {
    stub->file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (stub->file.fd < 0) return SystemError("cannot open the stub", path);
    if (fstat(stub->file.fd, &stub->info) != 0) return SystemError("cannot read the stub", path);
    if (!S_ISREG(stub->info.st_mode)) return "the stub " + path + " is not a regular file";
    if (stub->Size() == 0) return "the stub " + path + " is empty";
    FdImageReader image(stub->file.fd);
    const uint64_t imageEnd = ElfImageEnd(image);
    if (imageEnd > stub->Size())
        return "the stub " + path + " is cut short: its program image claims " +
               std::to_string(imageEnd) + " bytes, the file holds " +
               std::to_string(stub->Size());
    return "";
}

std::string OpenArchive(const std::string& path, Input* archive) {
    archive->file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (archive->file.fd < 0) return SystemError("cannot open", path);
    if (fstat(archive->file.fd, &archive->info) != 0) return SystemError("cannot read", path);
    if (!S_ISREG(archive->info.st_mode)) return path + " is not a regular file";
    return "";
}

// Renaming over the archive or the stub would destroy an input.
std::string CheckOutputIsNoInput(const std::string& output, const Input& stub,
                                 const Input& archive) {
    struct stat outputInfo {};
    if (stat(output.c_str(), &outputInfo) != 0) return "";
    auto same = [&](const Input& input) {
        return input.info.st_dev == outputInfo.st_dev && input.info.st_ino == outputInfo.st_ino;
    };
    if (same(archive)) return "the output " + output + " is the archive itself";
    if (same(stub)) return "the output " + output + " is the stub itself";
    return "";
}

// The length of the hole in `fd` at `position`, at most `length`: 0 where
// data lie there or where the file system cannot tell.
uint64_t HoleAt(int fd, uint64_t position, uint64_t length) {
    off_t data = lseek(fd, static_cast<off_t>(position), SEEK_DATA);
    if (data < 0) {
        struct stat info {};
        // ENXIO: no data from position on, a hole up to the end of the file.
        if (errno != ENXIO || fstat(fd, &info) != 0 || info.st_size <= static_cast<off_t>(position))
            return 0;
        data = info.st_size;
    }
    return std::min(static_cast<uint64_t>(data) - position, length);
}

// How many bytes of data `fd` holds from `position` on before its next hole,
// at most `length`.
uint64_t DataAt(int fd, uint64_t position, uint64_t length) {
    off_t hole = lseek(fd, static_cast<off_t>(position), SEEK_HOLE);
    if (hole <= static_cast<off_t>(position)) return length;
    return std::min(static_cast<uint64_t>(hole) - position, length);
}

// Copies `length` bytes of `in` from `position` on to `out`, at its file
// position. Holes in `in` (a sparse stub or archive) stay holes: the file
// position of `out` moves past them without a write, and the bytes written
// behind them (there always are some: the end record comes last) give the
// file its size.
std::string CopyBytes(int out, int in, uint64_t position, uint64_t length, const char* what) {
    std::vector<uint8_t> buffer(kCopyBufferSize);
    while (length > 0) {
        const uint64_t hole = HoleAt(in, position, length);
        if (hole > 0) {
            if (lseek(out, static_cast<off_t>(hole), SEEK_CUR) < 0) return std::strerror(errno);
            position += hole;
            length -= hole;
            continue;
        }
        size_t want = static_cast<size_t>(std::min<uint64_t>(DataAt(in, position, length),
                                                             buffer.size()));
        ssize_t got = pread(in, buffer.data(), want, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::string("reading the ") + what + ": " + std::strerror(errno);
        if (got == 0) return std::string("the ") + what + " became shorter while it was copied";
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) return std::strerror(errno);
        position += static_cast<uint64_t>(got);
        length -= static_cast<uint64_t>(got);
    }
    return "";
}

// Writes the output's bytes into `out`.
std::string WriteBody(int out, const Input& stub, const Input& archive, const SfxPlan& plan) {
    std::string failure = CopyBytes(out, stub.file.fd, 0, stub.Size(), "stub");
    if (failure.empty())
        failure = CopyBytes(out, archive.file.fd, plan.dataStart, plan.dataLength, "archive");
    if (!failure.empty()) return failure;
    if (!WriteAll(out, plan.directory.data(), plan.directory.size()) ||
        !WriteAll(out, plan.tail.data(), plan.tail.size()))
        return std::strerror(errno);
    // Local headers whose names marking made UTF-8 get flag bit 11 in place.
    for (uint64_t local : plan.utf8Locals) {
        uint8_t flags[2];
        if (!ReadAt(archive.file.fd, plan.dataStart + local + kLocalFlags, flags, sizeof flags))
            return "reading the archive: " + std::string(std::strerror(errno));
        StoreLe16(flags, LoadLe16(flags) | kFlagUtf8);
        const off_t at = static_cast<off_t>(stub.Size() + local + kLocalFlags);
        if (pwrite(out, flags, sizeof flags, at) != static_cast<ssize_t>(sizeof flags))
            return std::strerror(errno);
    }
    return "";
}

// A temporary file beside OUTPUT, removed unless it was renamed over OUTPUT.
// Its name is recorded for the signal handler from its creation to its
// rename or removal, with the signals held back while the two go together.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        SignalBlock block;
        if (fd_ >= 0) close(fd_);
        if (!name_.empty()) unlink(name_.c_str());
        gTemporary[0] = '\0';
    }

    // Creates the file from a mkstemp pattern; false with errno on failure.
    bool Create(const std::string& pattern) {
        SignalBlock block;  // until the name is recorded
        std::string name = pattern;
        fd_ = mkstemp(name.data());
        if (fd_ < 0) return false;
        name_ = name;
        std::memcpy(gTemporary, name_.c_str(), name_.size() + 1);
        return true;
    }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

    // Closes the file; false with errno when the close reports a write error.
    bool Close() {
        int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }
    // Renames the closed file over `target`; false with errno on failure
    // (the file is then removed with this object).
    bool RenameTo(const std::string& target) {
        SignalBlock block;  // the rename and the forgetting go together
        if (rename(name_.c_str(), target.c_str()) != 0) return false;
        name_.clear();
        gTemporary[0] = '\0';
        return true;
    }

private:
    int fd_ = -1;
    std::string name_;
};

// Writes OUTPUT through a temporary file in its folder; see the top comment.
std::string WriteOutput(const std::string& output, const Input& stub, const Input& archive,
                        const SfxPlan& plan) {
    size_t slash = output.rfind('/');
    std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
    if (base.empty()) return "the output " + output + " names a folder";
    std::string pattern = folder + (slash == std::string::npos ? "/." : ".") + base + ".XXXXXX";
    if (pattern.size() >= sizeof gTemporary) return "the output path " + output + " is too long";

    TemporaryFile temporary;
    if (!temporary.Create(pattern)) return SystemError("cannot create a temporary file in", folder);
    const std::string& name = temporary.name();
    mode_t mask = umask(0);
    umask(mask);
    std::string failure = WriteBody(temporary.fd(), stub, archive, plan);
    if (!failure.empty()) return "cannot write " + name + ": " + failure;
    if (fchmod(temporary.fd(), kOutputMode & ~mask) != 0)
        return SystemError("cannot make executable", name);
    if (fsync(temporary.fd()) != 0) return SystemError("cannot flush", name);
    if (!temporary.Close()) return SystemError("cannot write", name);
    if (!temporary.RenameTo(output)) return SystemError("cannot rename " + name + " to", output);
    // Make the rename itself durable; the file is complete either way.
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) fsync(dir.fd);
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    const int parsed = ParseArguments(argc, argv, &args);
    if (parsed >= 0) return parsed;
    if (args.stubPath.empty()) args.stubPath = DefaultStub();
    RemoveTemporaryOnSignals();

    Input stub, archive;
    std::string failure = OpenStub(args.stubPath, &stub);
    if (!failure.empty()) return Fail(failure);
    failure = OpenArchive(args.archivePath, &archive);
    if (failure.empty()) failure = CheckOutputIsNoInput(args.outputPath, stub, archive);
    if (!failure.empty()) return Fail(failure);

    SfxPlan plan;
    failure = PlanSfx(archive.file.fd, archive.Size(), stub.Size(), args.mark, &plan);
    if (!failure.empty()) return Fail(args.archivePath + ": " + failure);
    failure = WriteOutput(args.outputPath, stub, archive, plan);
    if (!failure.empty()) return Fail(failure);
    return kExitWritten;
}
