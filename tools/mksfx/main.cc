// mksfx: joins the stub and a ZIP archive into one self-extracting file.
//
//   mksfx [--stub PATH] [--maker TEXT [--further TEXT]] ARCHIVE.zip OUTPUT
//
// OUTPUT becomes the stub followed by the archive, with the archive's stored
// positions counting from the start of OUTPUT, and is made executable. The
// archive is only read. OUTPUT is written whole or not at all: the bytes go to
// a temporary file in OUTPUT's folder, which is flushed to disk and then
// renamed over OUTPUT; on any failure the temporary file is removed and
// OUTPUT is left as it was.
//
// Exit status: 0 written, 1 refused or failed (reason on stderr), 2 wrong usage.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/elfimage.h"
#include "mksfx/layout.h"

namespace {

constexpr const char* kUsage =
    "usage: mksfx [--stub PATH] [--maker TEXT [--further TEXT]] ARCHIVE.zip OUTPUT\n"
    "  --stub PATH     the stub to put in front (default: vorsfx beside mksfx)\n"
    "  --maker TEXT    mark the entries and add an authenticity record naming TEXT\n"
    "  --further TEXT  further text shown after the maker's (with --maker)\n";

int Fail(const std::string& reason) {
    std::fprintf(stderr, "mksfx: %s\n", reason.c_str());
    return 1;
}

int UsageError(const std::string& reason) {
    std::fprintf(stderr, "mksfx: %s\n%s", reason.c_str(), kUsage);
    return 2;
}

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// The temporary file being written, removed if the run is interrupted.
char gTemporary[4096];

void RemoveTemporaryAndDie(int signal) {
    if (gTemporary[0] != '\0') unlink(gTemporary);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void RemoveTemporaryOnSignals() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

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
    char self[4096];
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

// The stub, running, looks for the archive only behind its own program image
// (the end its ELF headers give), so the archive written behind the stub's
// bytes must lie there: a stub whose image runs past its own end (a cut
// copy) is refused. A stub that is no ELF program is taken as it is.
std::string OpenStub(const std::string& path, int* fd, struct stat* info) {
    *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (*fd < 0) return SystemError("cannot open the stub", path);
    if (fstat(*fd, info) != 0) return SystemError("cannot read the stub", path);
    if (!S_ISREG(info->st_mode)) return "the stub " + path + " is not a regular file";
    if (info->st_size == 0) return "the stub " + path + " is empty";
    FdImageReader image(*fd);
    const uint64_t imageEnd = ElfImageEnd(image);
    if (imageEnd > static_cast<uint64_t>(info->st_size))
        return "the stub " + path + " is cut short: its program image claims " +
               std::to_string(imageEnd) + " bytes, the file holds " +
               std::to_string(info->st_size);
    return "";
}

// Copies `length` bytes of `in` from `position` on to `out`.
std::string CopyBytes(int out, int in, uint64_t position, uint64_t length, const char* what) {
    std::vector<uint8_t> buffer(1 << 20);
    while (length > 0) {
        size_t want = length < buffer.size() ? static_cast<size_t>(length) : buffer.size();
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
std::string WriteBody(int out, int stub, uint64_t stubSize, int in, const SfxPlan& plan) {
    std::string failure = CopyBytes(out, stub, 0, stubSize, "stub");
    if (failure.empty()) failure = CopyBytes(out, in, plan.dataStart, plan.dataLength, "archive");
    if (!failure.empty()) return failure;
    if (!WriteAll(out, plan.directory.data(), plan.directory.size()) ||
        !WriteAll(out, plan.tail.data(), plan.tail.size()))
        return std::strerror(errno);
    return "";
}

// Writes OUTPUT through a temporary file in its folder; see the top comment.
std::string WriteOutput(const std::string& output, int stub, uint64_t stubSize, int in,
                        const SfxPlan& plan) {
    size_t slash = output.rfind('/');
    std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
    if (base.empty()) return "the output " + output + " names a folder";
    std::string temporary = folder + (slash == std::string::npos ? "/." : ".") + base + ".XXXXXX";
    if (temporary.size() >= sizeof gTemporary) return "the output path " + output + " is too long";

    sigset_t signals, previous;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    sigprocmask(SIG_BLOCK, &signals, &previous);  // until the name is recorded
    int out = mkstemp(temporary.data());
    if (out >= 0) std::memcpy(gTemporary, temporary.c_str(), temporary.size() + 1);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (out < 0) return SystemError("cannot create a temporary file in", folder);
    mode_t mask = umask(0);
    umask(mask);
    std::string failure = WriteBody(out, stub, stubSize, in, plan);
    if (!failure.empty()) {
        failure = "cannot write " + temporary + ": " + failure;
    } else if (fchmod(out, 0755 & ~mask) != 0) {
        failure = SystemError("cannot make executable", temporary);
    } else if (fsync(out) != 0) {
        failure = SystemError("cannot flush", temporary);
    }
    if (close(out) != 0 && failure.empty()) failure = SystemError("cannot write", temporary);
    sigprocmask(SIG_BLOCK, &signals, nullptr);  // the rename and the forgetting go together
    if (failure.empty() && rename(temporary.c_str(), output.c_str()) != 0)
        failure = SystemError("cannot rename " + temporary + " to", output);
    if (!failure.empty()) unlink(temporary.c_str());
    gTemporary[0] = '\0';
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (!failure.empty()) return failure;
    // Make the rename itself durable; the file is complete either way.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::string stubPath;
    MarkRequest mark;
    bool furtherGiven = false;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--") {
            for (++i; i < argc; ++i) operands.push_back(argv[i]);
            break;
        }
        if (arg.size() > 1 && arg[0] == '-') {
            std::string name = arg, value;
            bool inlineValue = false;
            size_t equals = arg.find('=');
            if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
                name = arg.substr(0, equals);
                value = arg.substr(equals + 1);
                inlineValue = true;
            }
            if (name != "--stub" && name != "--maker" && name != "--further")
                return UsageError("unknown option " + arg);
            if (!inlineValue) {
                if (i + 1 >= argc) return UsageError(name + " needs a value");
                value = argv[++i];
            }
            // Keep the argument's own storage for the texts handed on.
            const char* text = inlineValue ? argv[i] + equals + 1 : argv[i];
            if (name == "--stub") stubPath = value;
            if (name == "--maker") mark.maker = text;
            if (name == "--further") {
                mark.further = text;
                furtherGiven = true;
            }
            continue;
        }
        operands.push_back(arg);
    }
    if (operands.size() != 2) return UsageError("expected ARCHIVE.zip and OUTPUT");
    if (furtherGiven && mark.maker == nullptr) return UsageError("--further needs --maker");
    const std::string& archivePath = operands[0];
    const std::string& outputPath = operands[1];
    if (stubPath.empty()) stubPath = DefaultStub();
    RemoveTemporaryOnSignals();

    Fd stub(-1);
    struct stat stubInfo {};
    std::string failure = OpenStub(stubPath, &stub.fd, &stubInfo);
    if (!failure.empty()) return Fail(failure);
    const uint64_t stubSize = static_cast<uint64_t>(stubInfo.st_size);

    Fd in(open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat archiveInfo {};
    if (in.fd < 0) return Fail(SystemError("cannot open", archivePath));
    if (fstat(in.fd, &archiveInfo) != 0) return Fail(SystemError("cannot read", archivePath));
    if (!S_ISREG(archiveInfo.st_mode)) return Fail(archivePath + " is not a regular file");

    // Renaming over the archive or the stub would destroy an input.
    struct stat outputInfo {};
    if (stat(outputPath.c_str(), &outputInfo) == 0) {
        auto same = [&](const struct stat& s) {
            return s.st_dev == outputInfo.st_dev && s.st_ino == outputInfo.st_ino;
        };
        if (same(archiveInfo)) return Fail("the output " + outputPath + " is the archive itself");
        if (same(stubInfo)) return Fail("the output " + outputPath + " is the stub itself");
    }

    SfxPlan plan;
    failure = PlanSfx(in.fd, static_cast<uint64_t>(archiveInfo.st_size), stubSize, mark, &plan);
    if (!failure.empty()) return Fail(archivePath + ": " + failure);
    failure = WriteOutput(outputPath, stub.fd, stubSize, in.fd, plan);
    if (!failure.empty()) return Fail(failure);
    return 0;
}
