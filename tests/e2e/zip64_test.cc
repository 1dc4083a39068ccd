// Zip64 archives made into self-extracting files: small ones from zip (to a
// pipe, from standard input, Zip64 forced), bsdtar and Python's zipfile
// (force_zip64) tested, extracted, shown and printed; and one stored member
// past 4 GiB, made from a sparse file, tested and extracted with its size
// and CRC-32 checked.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "../archive/zip_builder.h"
#include "../extract/sfx_maker.h"
#include "support.h"

namespace sfxtest {
namespace {

std::string Pseudo(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 4321;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>((i % 3 == 0) ? (x >> 24) : 'a' + (i / 11) % 7);
    }
    return s;
}

TEST(Zip64E2e, SmallZip64ArchivesOfEveryMakerInEveryMode) {
    const std::string a = "hello, world\n";
    const std::string bin = Pseudo(300000);  // past the stored-copy mapping threshold
    const std::string b = "below\n";
    struct Maker {
        const char* what;
        const char* command;  // run in src/, writes ../x.zip
        std::vector<std::string> names;
    };
    const std::vector<std::string> tree = {"a.txt", "bin.dat", "sub/b.txt"};
    const Maker kMakers[] = {
        // A Zip64 end record beside real values, local Zip64 blocks, version 4.5.
        {"zip to a pipe", "zip -q - a.txt bin.dat sub/b.txt > ../x.zip", tree},
        {"zip from standard input", "cat bin.dat | zip -q - - > ../x.zip", {"-"}},
        // Data descriptors with 8-byte sizes.
        {"zip streamed", "zip -q - a.txt bin.dat sub/b.txt | cat > ../x.zip", tree},
        // Central Zip64 blocks.
        {"zip, Zip64 forced", "zip -q -fz ../x.zip a.txt bin.dat sub/b.txt", tree},
        {"bsdtar, Zip64 forced",
         "bsdtar --format zip --options zip:zip64 -cf ../x.zip a.txt bin.dat sub/b.txt", tree},
        {"python, force_zip64, deflated and stored",
         "python3 -c \"import zipfile\n"
         "with zipfile.ZipFile('../x.zip', 'w') as z:\n"
         "    for n, m in (('a.txt', 8), ('bin.dat', 0), ('sub/b.txt', 8)):\n"
         "        i = zipfile.ZipInfo(n)\n"
         "        i.compress_type = m\n"
         "        with z.open(i, 'w', force_zip64=True) as f: f.write(open(n, 'rb').read())\"",
         tree},
    };
    for (const Maker& m : kMakers) {
        SCOPED_TRACE(m.what);
        ScratchDir d;
        d.Write("src/a.txt", a);
        d.Write("src/bin.dat", bin);
        d.Write("src/sub/b.txt", b);
        RunResult made = Sh(m.command, d / "src");
        ASSERT_EQ(0, made.exitCode) << made.err;
        MakeSfx(d / "x.zip", d / "x.exe");

        RunResult r = RunSfx(d / "x.exe", {"-test"}, d.path());
        EXPECT_EQ(0, r.exitCode) << r.out << r.err;
        EXPECT_EQ("", r.err);
        for (const std::string& name : m.names) EXPECT_TRUE(Has(r.out, name)) << r.out;

        r = RunSfx(d / "x.exe", {"-directories", "out/"}, d.path());
        EXPECT_EQ(0, r.exitCode) << r.out << r.err;
        for (const std::string& name : m.names) {
            const std::string& want = name == "a.txt" ? a : name == "sub/b.txt" ? b : bin;
            EXPECT_EQ(want, d.Read("out/" + name)) << name;
        }

        r = RunSfx(d / "x.exe", {"-console"}, d.path());
        EXPECT_EQ(0, r.exitCode) << r.err;
        if (m.names.size() > 1) {
            EXPECT_TRUE(Has(r.out, "hello, world")) << r.out.substr(0, 400);
        }
        EXPECT_GE(r.out.size(), bin.size());

        r = RunSfx(d / "x.exe", {"-print=p.out"}, d.path());
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ(m.names.size() > 1 ? a + bin + b : bin, d.Read("p.out"));
    }
}

// The member's bytes: zeros (holes in the archive) but for a few marks, one
// of them across the 4 GiB boundary.
constexpr uint64_t kBigSize = (uint64_t(1) << 32) + 123457;
struct Mark {
    uint64_t at;
    const char* text;
};
const Mark kMarks[] = {{0, "first bytes"},
                       {1 << 20, "one MiB in"},
                       {(uint64_t(1) << 32) - 5, "across 4 GiB"},
                       {kBigSize - 9, "last nine"}};

// The member's bytes from `at` into buffer (n bytes).
void MemberBytes(uint64_t at, uint8_t* buffer, size_t n) {
    std::memset(buffer, 0, n);
    for (const Mark& m : kMarks) {
        const uint64_t length = std::strlen(m.text);
        for (uint64_t i = 0; i < length; ++i) {
            if (m.at + i >= at && m.at + i < at + n) buffer[m.at + i - at] = static_cast<uint8_t>(m.text[i]);
        }
    }
}

uint32_t MemberCrc() {
    std::vector<uint8_t> buffer(1 << 20);
    uLong crc = crc32(0, nullptr, 0);
    for (uint64_t at = 0; at < kBigSize; at += buffer.size()) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), kBigSize - at));
        MemberBytes(at, buffer.data(), n);
        crc = crc32_z(crc, buffer.data(), n);
    }
    return static_cast<uint32_t>(crc);
}

// Writes the archive with the member's data as holes but for its marks: a
// stored member past 4 GiB (its sizes in Zip64 blocks) and a small member
// behind it (its offset in a Zip64 block), then a Zip64 end record for the
// directory's offset.
bool WriteBigArchive(const std::string& path, uint32_t crc, const std::string& small) {
    using namespace testzip;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    auto put = [&](uint64_t at, const std::string& bytes) {
        ok = ok && pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)) ==
                       static_cast<ssize_t>(bytes.size());
    };
    const std::string bigName = "big.bin";
    const std::string smallName = "after.txt";
    const std::string sizes = Zip64Block({kBigSize, kBigSize});
    auto local = [](uint16_t version, uint32_t crc32, uint32_t size, const std::string& name,
                    const std::string& extra) {
        std::string h;
        Put32(h, 0x04034B50);
        Put16(h, version);
        Put16(h, 0);
        Put16(h, 0);
        Put32(h, 0x2B210000);
        Put32(h, crc32);
        Put32(h, size);
        Put32(h, size);
        Put16(h, static_cast<uint32_t>(name.size()));
        Put16(h, static_cast<uint32_t>(extra.size()));
        return h + name + extra;
    };
    auto central = [](uint32_t crc32, uint32_t size, uint32_t offset, const std::string& name,
                      const std::string& extra) {
        std::string h;
        Put32(h, 0x02014B50);
        Put16(h, 45);
        Put16(h, 45);
        Put16(h, 0);
        Put16(h, 0);
        Put32(h, 0x2B210000);
        Put32(h, crc32);
        Put32(h, size);
        Put32(h, size);
        Put16(h, static_cast<uint32_t>(name.size()));
        Put16(h, static_cast<uint32_t>(extra.size()));
        Put16(h, 0);
        Put16(h, 0);
        Put16(h, 0);
        Put32(h, 0x20);
        Put32(h, offset);
        return h + name + extra;
    };
    const std::string bigLocal = local(45, crc, 0xFFFFFFFF, bigName, sizes);
    put(0, bigLocal);
    const uint64_t data = bigLocal.size();
    for (const Mark& m : kMarks) put(data + m.at, m.text);
    const uint64_t smallAt = data + kBigSize;
    const uint32_t smallCrc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(small.data()), static_cast<uInt>(small.size())));
    const uint32_t smallSize = static_cast<uint32_t>(small.size());
    const std::string smallLocal = local(20, smallCrc, smallSize, smallName, "");
    put(smallAt, smallLocal + small);
    Built b;
    b.bytes = central(crc, 0xFFFFFFFF, 0, bigName, sizes) +
              central(smallCrc, smallSize, 0xFFFFFFFF, smallName, Zip64Block({smallAt}));
    b.directoryOffset = 0;
    b.directorySize = static_cast<uint32_t>(b.bytes.size());
    b.bytes += std::string(22, '\0');  // the end record that WithZip64End replaces
    const uint64_t directoryAt = smallAt + smallLocal.size() + small.size();
    std::string tail = WithZip64End(b, {2, b.directorySize, directoryAt});
    // The locator's record position counts from the directory's start here.
    const size_t locator = tail.size() - 22 - 20;
    const uint64_t recordAt = directoryAt + b.directorySize;
    for (int i = 0; i < 8; ++i) tail[locator + 8 + i] = static_cast<char>(recordAt >> (8 * i));
    put(directoryAt, tail);
    return close(fd) == 0 && ok;
}

// Runs the file in the folder; reading 4 GiB takes a while on a busy machine.
RunResult RunLong(const std::string& sfx, const std::vector<std::string>& args,
                  const std::string& workDir) {
    RunOptions options;
    options.workDir = workDir;
    options.timeoutMs = 600000;
    return testsupport::RunProgram(sfx, args, options);
}

// Whether the folder's file system keeps holes: a file of `size` with one
// byte at its end takes next to no blocks.
bool KeepsHoles(const std::string& dir) {
    const std::string probe = dir + "/holes";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool written = pwrite(fd, "x", 1, static_cast<off_t>(kBigSize)) == 1;
    struct stat st {};
    const bool sparse = written && fstat(fd, &st) == 0 && st.st_blocks < 1024;
    close(fd);
    unlink(probe.c_str());
    return sparse;
}

uint64_t FreeBytes(const std::string& dir) {
    struct statvfs fs {};
    if (statvfs(dir.c_str(), &fs) != 0) return 0;
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// A stored member of 4 GiB and more, behind a member whose offset is past
// 4 GiB: -test reads it all and passes, and extraction writes a file of its
// size and CRC-32. The archive is sparse; the extracted file is not, so that
// part needs the member's size free on the disk.
TEST(Zip64E2e, StoredMemberPast4GiB) {
    ScratchDir d;
    if (!KeepsHoles(d.path())) GTEST_SKIP() << "the file system of " << d.path() << " keeps no holes";
    const std::string small = "the member behind the big one\n";
    const uint32_t crc = MemberCrc();
    ASSERT_TRUE(WriteBigArchive(d / "x.zip", crc, small));
    MakeSfx(d / "x.zip", d / "x.exe");

    RunResult r = RunLong(d / "x.exe", {"-test"}, d.path());
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(Has(r.out, "big.bin")) << r.out;
    EXPECT_TRUE(Has(r.out, "after.txt")) << r.out;

    const uint64_t needed = kBigSize + (uint64_t(512) << 20);
    if (FreeBytes(d.path()) < needed) {
        GTEST_SKIP() << "extraction needs " << (needed >> 20) << " MiB free in " << d.path();
    }
    d.Write("out/.keep", "");
    r = RunLong(d / "x.exe", {"out/"}, d.path());
    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ(small, d.Read("out/after.txt"));
    struct stat st {};
    ASSERT_EQ(0, stat((d / "out/big.bin").c_str(), &st));
    EXPECT_EQ(kBigSize, static_cast<uint64_t>(st.st_size));
    const int fd = open((d / "out/big.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> buffer(1 << 20);
    uLong got = crc32(0, nullptr, 0);
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0) break;
        got = crc32_z(got, buffer.data(), static_cast<size_t>(n));
    }
    close(fd);
    EXPECT_EQ(crc, static_cast<uint32_t>(got));
    unlink((d / "out/big.bin").c_str());
}

}  // namespace
}  // namespace sfxtest
