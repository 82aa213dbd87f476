/*
 * Answers system queries by numeric key path or by name, reading uname, sysinfo, sysconf and text
 * files afresh on each query. A lookup first searches a fixed table, whose matching row builds the
 * bytes; a name without a row is tried as a file under /proc/sys. Text travels as bytes closed by
 * a NUL and is decoded in a later step, while integers travel as native bytes. Failures are passed
 * up as error values, which the fixed properties turn into a log entry and a placeholder. The path
 * prefix is mutable state shared by the whole process, so a mutex guards it.
 */
#include "Sysctl/Sysctl.h"

#include "Platform/Core/Logger.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cerrno>
#include <mutex>

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("Sysctl");
    return l;
}

std::mutex g_rootMutex;
QString g_root;

// Joins without a separator, so paths passed here must start with a slash: prefix /tmp/x and
// /proc/version give /tmp/x/proc/version. The lock covers only the join, not the file access that
// follows.
QString rootedPath(const QString& path) {
    std::lock_guard lock(g_rootMutex);
    return g_root.isEmpty() ? path : g_root + path;
}

using Error = Sysctl::Error;
template <typename T> using Result = Sysctl::Result<T>;

// The errno of a failed call as the library's error: a known POSIX code or `unknown`.
Error errnoError(int e) { return e > 0 ? Error::posix(e) : Error{Error::unknown}; }

// An open failure is reduced to two codes: EACCES if the path exists, otherwise ENOENT. A read
// that breaks off later gives EIO, so partial bytes are never returned as a value.
Result<QByteArray> readFile(const QString& path) {
    QFile f(rootedPath(path));
    if (!f.open(QIODevice::ReadOnly)) {
        return Error::posix(f.exists() ? EACCES : ENOENT);
    }
    // Files under /proc and /sys report size 0; read until the end.
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return Error::posix(EIO);
    return bytes;
}

// A line-oriented text value without its trailing newline and NULs.
QByteArray trimmedValue(QByteArray bytes) {
    // Trailing spaces go too, while leading ones stay. Device-tree text can end in its own NUL,
    // which would otherwise be doubled by stringBytes.
    while (!bytes.isEmpty() && (bytes.endsWith('\n') || bytes.endsWith('\0') || bytes.endsWith(' ')))
        bytes.chop(1);
    return bytes;
}

// The appended NUL counts in size(), so "Linux" becomes 6 bytes.
QByteArray stringBytes(QByteArray text) {
    text.append('\0');
    return text;
}
// The width of T becomes the byte count that Sysctl::value compares with the requested type.
// Changing T in a table row makes callers that ask for the old width fail with invalidSize.
template <typename T> QByteArray intBytes(T v) { return QByteArray(reinterpret_cast<const char*>(&v), sizeof(T)); }

Result<utsname> uname() {
    utsname u{};
    if (::uname(&u) != 0) return errnoError(errno);
    return u;
}

// "key: value" lines of /proc/cpuinfo; the first line with one of the keys.
Result<QByteArray> cpuinfoField(std::initializer_list<const char*> keys) {
    auto info = readFile("/proc/cpuinfo");
    if (!info) return info.error();
    // Each key is searched through the whole file before the next one is tried, so an earlier key
    // wins even when a later key's line stands higher up.
    for (const char* key : keys) {
        for (const QByteArray& line : info->split('\n')) {
            // Only the first colon separates key and value; further colons stay in the value.
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            if (line.left(colon).trimmed() == key) return line.mid(colon + 1).trimmed();
        }
    }
    return Error::posix(ENOENT);
}

// The os-release field (quotes and escapes removed).
Result<QByteArray> osReleaseField(const QByteArray& key) {
    auto text = readFile("/etc/os-release");
    // The second file is used only if the first cannot be read, not if the first merely lacks the
    // key.
    if (!text) text = readFile("/usr/lib/os-release");
    if (!text) return text.error();
    for (const QByteArray& raw : text->split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(key + '=')) continue;
        QByteArray v = line.mid(key.size() + 1);
        // Quotes are removed only as a matching pair. The size test keeps a single quote character
        // from counting as both ends.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.mid(1, v.size() - 2);
        QByteArray out;
        for (qsizetype i = 0; i < v.size(); ++i) {
            // Drops the backslash and keeps the character after it, so \$ becomes $. A backslash
            // at the very end has nothing to escape and is kept.
            if (v[i] == '\\' && i + 1 < v.size()) ++i;
            out.append(v[i]);
        }
        // An empty value counts as absent: the search goes on and may end in ENOENT.
        if (!out.isEmpty()) return out;
    }
    return Error::posix(ENOENT);
}

// Missing parts count as 0 and text after the numbers is ignored: "6.1.0-test" gives 6 << 16 | 1
// << 8 | 0 = 393472. A release that does not start with a digit gives 0.
int32_t kernelVersionCode(const QByteArray& release) {
    static const QRegularExpression re(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const auto m = re.match(QString::fromLatin1(release));
    if (!m.hasMatch()) return 0;
    // The patch level has only eight bits, so it stops at 255 instead of spilling into the minor
    // number: 6.1.300 gives 393727, the same as 6.1.255.
    const int major = m.captured(1).toInt(), minor = m.captured(2).toInt(), patch = qMin(m.captured(3).toInt(), 255);
    return (major << 16) | (minor << 8) | patch;
}

// The reader is a plain function pointer, so the lambdas in the table cannot capture anything.
struct Entry {
    const char* name;
    Sysctl::KeyPath keys;
    Result<QByteArray> (*read)();
};

// Built on first use and not changed afterwards, which keeps the Entry pointers returned by
// entryFor valid. Names and key paths must be unique, because a lookup stops at the first match.
const std::vector<Entry>& table() {
    static const std::vector<Entry> entries = {
        {"kern.ostype", {1, 1}, []() -> Result<QByteArray> {
             auto u = uname();
             if (!u) return u.error();
             return stringBytes(u->sysname);
         }},
        {"kern.osrelease", {1, 2}, []() -> Result<QByteArray> {
             auto u = uname();
             if (!u) return u.error();
             return stringBytes(u->release);
         }},
        {"kern.osrevision", {1, 3}, []() -> Result<QByteArray> {
             auto u = uname();
             if (!u) return u.error();
             return intBytes<int32_t>(kernelVersionCode(u->release));
         }},
        {"kern.version", {1, 4}, []() -> Result<QByteArray> {
             auto v = readFile("/proc/version");
             // An empty file is treated like an unreadable one, and a similar line is then put
             // together from uname.
             if (v && !trimmedValue(*v).isEmpty()) return stringBytes(trimmedValue(*v));
             auto u = uname();
             if (!u) return u.error();
             return stringBytes(QByteArray(u->sysname) + " version " + u->release + " " + u->version);
         }},
        {"kern.hostname", {1, 10}, []() -> Result<QByteArray> {
             auto v = readFile("/proc/sys/kernel/hostname");
             if (v && !trimmedValue(*v).isEmpty()) return stringBytes(trimmedValue(*v));
             // The buffer is zeroed and its last byte is withheld from the call, so the text stays
             // terminated even if the name is cut.
             char buf[256] = {};
             if (::gethostname(buf, sizeof buf - 1) != 0) return errnoError(errno);
             return stringBytes(buf);
         }},
        {"kern.osversion", {1, 65}, []() -> Result<QByteArray> {
             auto v = osReleaseField("PRETTY_NAME");
             // Without PRETTY_NAME, NAME is required but VERSION_ID is optional: "Alpine" and
             // "3.19" give "Alpine 3.19", and NAME alone gives "Alpine".
             if (!v) {
                 auto name = osReleaseField("NAME");
                 if (!name) return name.error();
                 auto ver = osReleaseField("VERSION_ID");
                 v = ver ? *name + " " + *ver : *name;
             }
             return stringBytes(*v);
         }},
        {"hw.machine", {6, 1}, []() -> Result<QByteArray> {
             auto u = uname();
             if (!u) return u.error();
             return stringBytes(u->machine);
         }},
        {"hw.model", {6, 2}, []() -> Result<QByteArray> {
             for (const char* path : {"/sys/class/dmi/id/product_name", "/proc/device-tree/model"}) {
                 auto v = readFile(QString::fromLatin1(path));
                 if (v && !trimmedValue(*v).isEmpty()) return stringBytes(trimmedValue(*v));
             }
             return Error::posix(ENOENT);
         }},
        {"hw.cpufrequency", {6, 15}, []() -> Result<QByteArray> {
             auto khz = readFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
             bool ok = false;
             const qint64 k = khz ? trimmedValue(*khz).toLongLong(&ok) : 0;
             // The file holds kHz, so 3500000 becomes 3500000000 Hz. Text that is no number, or is
             // not positive, falls through to /proc/cpuinfo.
             if (ok && k > 0) return intBytes<int64_t>(k * 1000);
             auto mhz = cpuinfoField({"cpu MHz"});
             const double m = mhz ? mhz->toDouble(&ok) : 0;
             // Adding 0.5 rounds to the nearest Hz before the cast cuts off the fraction. When the
             // field is missing, ok still holds the outcome of the kHz parse, so mhz is tested as
             // well.
             if (mhz && ok && m > 0) return intBytes<int64_t>(int64_t(m * 1e6 + 0.5));
             return Error::posix(ENOENT);
         }},
        {"hw.memsize", {6, 24}, []() -> Result<QByteArray> {
             struct sysinfo si{};
             if (::sysinfo(&si) != 0) return errnoError(errno);
             // The total is counted in blocks of mem_unit bytes. Both factors are widened before
             // multiplying, so the product is formed in 64 bits; a unit of 0 counts as 1.
             return intBytes<int64_t>(int64_t(si.totalram) * int64_t(si.mem_unit ? si.mem_unit : 1));
         }},
        {"hw.availcpu", {6, 25}, []() -> Result<QByteArray> {
             const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
             if (n < 1) return errnoError(errno);
             return intBytes<int32_t>(int32_t(n));
         }},
        {"machdep.cpu.brand_string", {7, 100, 1}, []() -> Result<QByteArray> {
             auto v = cpuinfoField({"model name", "cpu model", "Hardware", "Model"});
             if (!v) return v.error();
             return stringBytes(*v);
         }},
    };
    return entries;
}

const Entry* entryFor(const Sysctl::KeyPath& keys) {
    for (const Entry& e : table())
        if (e.keys == keys) return &e;
    return nullptr;
}
const Entry* entryFor(const QString& name) {
    for (const Entry& e : table())
        if (name == QLatin1String(e.name)) return &e;
    return nullptr;
}

// "kernel.pid_max" -> "/proc/sys/kernel/pid_max". Only plain name components are accepted, so
// a name never leaves /proc/sys.
std::optional<QString> procSysPath(const QString& name) {
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*$"));
    // Slashes and empty components fail the pattern, which rules out "..", "kernel..ostype" and
    // "kernel/x". A dot therefore always means a directory step.
    if (name.size() > 255 || !valid.match(name).hasMatch()) return std::nullopt;
    return QStringLiteral("/proc/sys/") + QString(name).replace('.', '/');
}

Result<QByteArray> procSysData(const QString& name) {
    const auto path = procSysPath(name);
    if (!path) return Error::posix(ENOENT);
    auto bytes = readFile(*path);
    if (!bytes) return bytes.error();
    // Brings the text into the same form as the table's strings. An empty file yields just the
    // NUL, which decodes to an empty string.
    return stringBytes(trimmedValue(*bytes));
}

Result<QString> decodeString(const QByteArray& bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArray text = nul >= 0 ? bytes.left(nul) : bytes;
    // Stateless makes a sequence cut off at the end of the text an error; otherwise the decoder
    // would hold it back, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when the result is converted to QString, so hasError() has to be asked
    // after this line.
    QString s = decoder.decode(text);
    if (decoder.hasError()) return Error{Error::malformedUTF8};
    return s;
}

// Reading and decoding errors both end here as "?", so a caller that must tell them apart needs
// Sysctl::string instead.
QString fixedString(const char* name) {
    auto v = Sysctl::string(QString::fromLatin1(name));
    if (v) return *v;
    log().error("Sysctl/Sysctl: %{public}s: %{public}s", name, v.error().localizedDescription());
    return QStringLiteral("?");
}
template <typename T> T fixedValue(const char* name) {
    auto v = Sysctl::value<T>(QString::fromLatin1(name));
    if (v) return *v;
    log().error("Sysctl/Sysctl: %{public}s: %{public}s", name, v.error().localizedDescription());
    return 0;
}

} // namespace

QString Sysctl::Error::localizedDescription() const {
    switch (kind) {
    case posixError: return QStringLiteral("POSIX error %1 (%2)").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
    case unknown: return QStringLiteral("Unknown error");
    case malformedUTF8: return QStringLiteral("The value is not valid UTF-8");
    case invalidSize: return QStringLiteral("The value has an unexpected size");
    }
    return {};
}

Sysctl::Result<QByteArray> Sysctl::data(const KeyPath& keys) {
    // The length is checked before the lookup, so an empty or overlong path gives EINVAL and an
    // unknown one ENOENT.
    if (keys.empty() || keys.size() > 12) return Error::posix(EINVAL);
    const Entry* e = entryFor(keys);
    if (!e) return Error::posix(ENOENT);
    return e->read();
}

Sysctl::Result<QByteArray> Sysctl::data(const QString& name) {
    // The table comes first: "kern.hostname" uses its row with the gethostname fall-back, while
    // "kernel.hostname" has no row and depends on the file alone.
    if (const Entry* e = entryFor(name)) return e->read();
    return procSysData(name);
}

Sysctl::Result<Sysctl::KeyPath> Sysctl::keys(const QString& name) {
    if (const Entry* e = entryFor(name)) return e->keys;
    const auto path = procSysPath(name);
    // An ill-formed name has no path and skips the existence check, so it is reported as ENOENT.
    if (path && QFile::exists(rootedPath(*path))) return Error::posix(EOPNOTSUPP);
    return Error::posix(ENOENT);
}

Sysctl::Result<QString> Sysctl::string(const KeyPath& keys) {
    auto bytes = data(keys);
    if (!bytes) return bytes.error();
    return decodeString(*bytes);
}

Sysctl::Result<QString> Sysctl::string(const QString& name) {
    auto bytes = data(name);
    if (!bytes) return bytes.error();
    return decodeString(*bytes);
}

bool Sysctl::isTableName(const QString& name) { return entryFor(name) != nullptr; }

Sysctl::Result<long long> Sysctl::procSysInteger(const QString& name) {
    auto text = procSysData(name);
    if (!text) return text.error();
    bool ok = false;
    // Going through constData() ends the text at its first NUL; the terminator added by
    // procSysData would otherwise spoil the parse. "32768" gives 32768, while several numbers in
    // one file give invalidSize. Narrowing to the requested type is checked by Sysctl::value.
    const long long n = QByteArray(text->constData()).trimmed().toLongLong(&ok);
    if (!ok) return Error{Error::invalidSize};
    return n;
}

QString Sysctl::hostName() { return fixedString("kern.hostname"); }
QString Sysctl::machine() { return fixedString("hw.machine"); }
QString Sysctl::model() { return fixedString("hw.model"); }
int32_t Sysctl::activeCPUs() { return fixedValue<int32_t>("hw.availcpu"); }
QString Sysctl::osRelease() { return fixedString("kern.osrelease"); }
QString Sysctl::osType() { return fixedString("kern.ostype"); }
QString Sysctl::osVersion() { return fixedString("kern.osversion"); }
QString Sysctl::version() { return fixedString("kern.version"); }
int32_t Sysctl::osRevision() { return fixedValue<int32_t>("kern.osrevision"); }
int64_t Sysctl::memSize() { return fixedValue<int64_t>("hw.memsize"); }
int64_t Sysctl::cpuFrequency() { return fixedValue<int64_t>("hw.cpufrequency"); }

QString Sysctl::cpuBrandString() {
    // Invalid sequences are replaced rather than reported.
    auto bytes = data(QStringLiteral("machdep.cpu.brand_string"));
    if (!bytes) {
        log().error("Sysctl/Sysctl: machdep.cpu.brand_string: %{public}s", bytes.error().localizedDescription());
        return QStringLiteral("?");
    }
    // fromUtf8 would carry the terminator into the text, so the bytes are cut before it.
    const qsizetype nul = bytes->indexOf('\0');
    return QString::fromUtf8(nul >= 0 ? bytes->left(nul) : *bytes);
}

// Redirects file reads only: uname, sysinfo, sysconf and gethostname still answer for the real
// machine. The setting holds for the whole process until it is replaced.
void Sysctl::setFileSystemRootForTesting(const QString& root) {
    std::lock_guard lock(g_rootMutex);
    g_root = root;
}
