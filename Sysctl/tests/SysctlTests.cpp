/*
 * Checks the sysctl lookups in two ways: against the running machine, by comparing with direct
 * system calls, and against small file trees with known contents. A guard object points the
 * library at a temporary directory for the length of a scope and then clears the setting, so tests
 * without a guard see the real system. The cases cover key paths, value widths, name checking,
 * fall-back order and broken UTF-8.
 */
#include "Sysctl/Sysctl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

#include <sys/utsname.h>
#include <unistd.h>

namespace {

// A fixture tree standing in for "/", with only the files a test writes.
class FixtureRoot {
public:
    // The directory member exists before this body runs, and the destructor's body resets the root
    // before the directory is removed, so the library is not left pointing at a deleted tree.
    FixtureRoot() { Sysctl::setFileSystemRootForTesting(m_dir.path()); }
    ~FixtureRoot() { Sysctl::setFileSystemRootForTesting(QString()); }
    // Creates missing parent directories and replaces an existing file. ASSERT_TRUE returns only
    // from this helper, so a failed open marks the test as failed but the test goes on.
    void write(const QString& path, const QByteArray& bytes) {
        const QString full = m_dir.path() + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

utsname realUname() {
    utsname u{};
    ::uname(&u);
    return u;
}

} // namespace

TEST(SysctlTest, FixedPropertiesOnThisMachine) {
    const utsname u = realUname();
    EXPECT_EQ(Sysctl::osType(), QString::fromUtf8(u.sysname));
    EXPECT_EQ(Sysctl::osRelease(), QString::fromUtf8(u.release));
    EXPECT_EQ(Sysctl::machine(), QString::fromUtf8(u.machine));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(Sysctl::hostName(), QString::fromUtf8(host));
    EXPECT_EQ(Sysctl::activeCPUs(), int32_t(::sysconf(_SC_NPROCESSORS_ONLN)));
    // 16 << 20 is 16777216 bytes, a floor of 16 MiB.
    EXPECT_GT(Sysctl::memSize(), int64_t(16) << 20);
    EXPECT_GT(Sysctl::osRevision(), 0);
    EXPECT_FALSE(Sysctl::version().isEmpty());
    EXPECT_NE(Sysctl::version(), "?");
    // These depend on the machine (containers often lack them); they never stop the program.
    EXPECT_FALSE(Sysctl::model().isEmpty());
    // The terminating NUL belongs to the raw bytes and must not show up in the decoded text.
    EXPECT_FALSE(Sysctl::model().contains(QChar(0)));
    EXPECT_FALSE(Sysctl::osVersion().isEmpty());
    EXPECT_FALSE(Sysctl::cpuBrandString().isEmpty());
    EXPECT_GE(Sysctl::cpuFrequency(), 0);
}

TEST(SysctlTest, KeyPathsAndSizes) {
    EXPECT_EQ(*Sysctl::keys("kern.hostname"), (Sysctl::KeyPath{1, 10}));
    EXPECT_EQ(*Sysctl::keys("hw.model"), (Sysctl::KeyPath{6, 2}));
    EXPECT_EQ(*Sysctl::keys("hw.memsize"), (Sysctl::KeyPath{6, 24}));

    const auto unknownName = Sysctl::keys("no.such.entry");
    ASSERT_FALSE(unknownName.ok());
    EXPECT_EQ(unknownName.error(), Sysctl::Error::posix(ENOENT));

    // A 4-byte value read as a 64-bit type, and the other way round.
    EXPECT_EQ(Sysctl::value<int64_t>({6, 25}).error().kind, Sysctl::Error::invalidSize);
    EXPECT_EQ(Sysctl::value<int32_t>({6, 24}).error().kind, Sysctl::Error::invalidSize);
    EXPECT_EQ(*Sysctl::value<int32_t>({6, 25}), Sysctl::activeCPUs());
    EXPECT_EQ(*Sysctl::value<int64_t>("hw.memsize"), Sysctl::memSize());

    EXPECT_EQ(Sysctl::data({99, 1}).error(), Sysctl::Error::posix(ENOENT));
    // The empty path is refused before any lookup, hence EINVAL here and ENOENT for the
    // well-formed but unknown path above.
    EXPECT_EQ(Sysctl::data(Sysctl::KeyPath{}).error(), Sysctl::Error::posix(EINVAL));

    // Strings carry one terminating NUL in their bytes, none in their text.
    const auto bytes = Sysctl::data({1, 1});
    ASSERT_TRUE(bytes.ok());
    EXPECT_TRUE(bytes->endsWith('\0'));
    EXPECT_EQ(*Sysctl::string({1, 1}), Sysctl::osType());
}

TEST(SysctlTest, ProcSysByName) {
    // This name has no table row, so it is read from /proc/sys/kernel/ostype; "kern.ostype" would
    // ask uname.
    EXPECT_EQ(*Sysctl::string("kernel.ostype"), "Linux");
    const auto pidMax = Sysctl::value<int32_t>("kernel.pid_max");
    ASSERT_TRUE(pidMax.ok());
    EXPECT_GE(*pidMax, 301);
    // The value is at least 301 by the check above and so cannot fit int8_t, whose maximum is 127.
    // The next line fails for another reason: the text is no integer.
    EXPECT_EQ(Sysctl::value<int8_t>("kernel.pid_max").error().kind, Sysctl::Error::invalidSize);
    EXPECT_EQ(Sysctl::value<int32_t>("kernel.ostype").error().kind, Sysctl::Error::invalidSize);
    // It exists, but Linux gives it no key path.
    EXPECT_EQ(Sysctl::keys("kernel.pid_max").error(), Sysctl::Error::posix(EOPNOTSUPP));
}

// Each name breaks the component pattern through a slash, a space or an empty part. Checking
// keys() as well shows that a bad name is not even tested for existence, which could give
// EOPNOTSUPP.
TEST(SysctlTest, NamesNeverLeaveProcSys) {
    for (const char* name : {"..", "kernel/../../etc/passwd", "kernel..ostype", ".kernel", "kernel.", "", "a b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Sysctl::data(QString::fromUtf8(name)).error(), Sysctl::Error::posix(ENOENT));
        EXPECT_EQ(Sysctl::keys(QString::fromUtf8(name)).error(), Sysctl::Error::posix(ENOENT));
    }
}

TEST(SysctlTest, ValuesFromFixtureFiles) {
    FixtureRoot root;
    root.write("/sys/class/dmi/id/product_name", "ThinkPad X1 Carbon\n");
    root.write("/etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    root.write("/proc/cpuinfo", "processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz\ncpu MHz\t\t: 2999.998\n");
    root.write("/proc/version", "Linux version 6.1.0-test (builder) #1 SMP\n");

    EXPECT_EQ(Sysctl::model(), "ThinkPad X1 Carbon");
    // 18 characters plus the literal's own NUL make 19 bytes.
    EXPECT_EQ(*Sysctl::data({6, 2}), QByteArray("ThinkPad X1 Carbon", 19)); // one NUL, no newline
    EXPECT_EQ(Sysctl::osVersion(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(Sysctl::cpuBrandString(), "Example CPU @ 3.00GHz");
    // There is no cpufreq file yet, so the value comes from /proc/cpuinfo: 2999.998 MHz times 1e6
    // is 2999998000 Hz.
    EXPECT_EQ(Sysctl::cpuFrequency(), int64_t(2999998000));
    EXPECT_EQ(Sysctl::version(), "Linux version 6.1.0-test (builder) #1 SMP");

    // Once this file exists it takes precedence, at 3500000 kHz times 1000. The changed answer
    // also shows that nothing is cached between calls.
    root.write("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3500000\n");
    EXPECT_EQ(Sysctl::cpuFrequency(), int64_t(3500000000));
}

TEST(SysctlTest, FallbacksAndMissingFiles) {
    {
        FixtureRoot root;
        // The length 31 covers 30 characters and the written NUL, as in a device-tree file. The
        // model must come out without it.
        root.write("/proc/device-tree/model", QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31));
        root.write("/usr/lib/os-release", "NAME=Alpine\nVERSION_ID=3.19\n");
        EXPECT_EQ(Sysctl::model(), "Raspberry Pi 4 Model B Rev 1.4");
        EXPECT_EQ(Sysctl::osVersion(), "Alpine 3.19");
    }
    // The first guard has to be gone by now, hence the inner block: its destructor would otherwise
    // clear the root while this one is in use.
    FixtureRoot empty;
    EXPECT_EQ(Sysctl::model(), "?");
    EXPECT_EQ(Sysctl::osVersion(), "?");
    EXPECT_EQ(Sysctl::cpuBrandString(), "?");
    EXPECT_EQ(Sysctl::cpuFrequency(), 0);
    EXPECT_EQ(Sysctl::string({6, 2}).error(), Sysctl::Error::posix(ENOENT));
    // These have system calls behind their files.
    EXPECT_NE(Sysctl::hostName(), "?");
    // With no /proc/version in the tree, the text is built from uname and starts with the system
    // name.
    EXPECT_TRUE(Sysctl::version().startsWith(Sysctl::osType()));
}

TEST(SysctlTest, MalformedUTF8) {
    FixtureRoot root;
    root.write("/proc/sys/kernel/hostname", "bad\xff\xfehost\n");
    // 0xC3 opens a two-byte sequence. Once the newline is trimmed the text ends in the middle of
    // it, which must count as an error.
    root.write("/sys/class/dmi/id/product_name", "Caf\xc3\n");
    // The literal is split because the C of "CPU" is a hex digit and would otherwise be read as
    // part of the \xff escape.
    root.write("/proc/cpuinfo", "model name\t: Fast\xff" "CPU\n");
    EXPECT_EQ(Sysctl::string({1, 10}).error().kind, Sysctl::Error::malformedUTF8);
    EXPECT_EQ(Sysctl::string("kernel.hostname").error().kind, Sysctl::Error::malformedUTF8);
    // The file was read and is not empty, so gethostname is not consulted; the decoding error
    // leads to the placeholder.
    EXPECT_EQ(Sysctl::hostName(), "?");
    EXPECT_EQ(Sysctl::model(), "?");
    // The brand string replaces what it cannot decode.
    EXPECT_EQ(Sysctl::cpuBrandString(), QString("Fast") + QChar(0xFFFD) + "CPU");
}
