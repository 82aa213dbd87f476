#pragma once
// System information by name or by key path, in the style of the BSD sysctl interface.
//
// Linux has no numeric key paths (the binary sysctl call is gone), so the key paths this
// library answers are the fixed ones of its table below, each read from its Linux source:
//
//   kern.ostype (1, 1)          uname: system name            string
//   kern.osrelease (1, 2)       uname: release                string
//   kern.osrevision (1, 3)      the kernel version code       int32  (major << 16 | minor << 8 | patch)
//   kern.version (1, 4)         /proc/version                 string
//   kern.hostname (1, 10)       /proc/sys/kernel/hostname     string (gethostname as fall-back)
//   kern.osversion (1, 65)      /etc/os-release PRETTY_NAME   string
//   hw.machine (6, 1)           uname: machine                string
//   hw.model (6, 2)             /sys/class/dmi/id/product_name, else /proc/device-tree/model
//   hw.cpufrequency (6, 15)     cpufreq maximum, else /proc/cpuinfo "cpu MHz"   int64 (Hz)
//   hw.memsize (6, 24)          sysinfo: total RAM            int64 (bytes)
//   hw.availcpu (6, 25)         online processors             int32
//   machdep.cpu.brand_string (7, 100, 1)   /proc/cpuinfo "model name"          string
//
// Any other name is read from /proc/sys ("kernel.pid_max" -> /proc/sys/kernel/pid_max); those
// values are text and have no key path. Strings come back as UTF-8 bytes with one terminating
// NUL, integers as their native bytes.
//
// The fixed properties never stop the program: a value that cannot be read (containers often
// lack DMI or cpufreq) is logged and reads as "?" (text) or 0 (numbers).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct Sysctl {
    struct Error {
        enum Kind { posixError, unknown, malformedUTF8, invalidSize };
        Kind kind = unknown;
        int code = 0; // the errno value for posixError

        static Error posix(int code) { return {posixError, code}; }
        QString localizedDescription() const;
        bool operator==(const Error&) const = default;
    };

    // A value or the error that prevented it.
    template <typename T> class Result {
    public:
        Result(T value) : m_v(std::move(value)) {}
        Result(Error error) : m_v(error) {}
        bool ok() const { return m_v.index() == 0; }
        explicit operator bool() const { return ok(); }
        const T& value() const { return std::get<0>(m_v); }
        const T& operator*() const { return value(); }
        const T* operator->() const { return &value(); }
        Error error() const { return ok() ? Error{} : std::get<1>(m_v); }
        T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

    private:
        std::variant<T, Error> m_v;
    };

    using KeyPath = std::vector<int32_t>;

    // The raw bytes of a key path, or of a name.
    static Result<QByteArray> data(const KeyPath& keys);
    static Result<QByteArray> data(const QString& name);
    static Result<QByteArray> data(std::initializer_list<int32_t> keys) { return data(KeyPath(keys)); }
    // The key path of a name (at most 12 entries). Unknown names: posixError(ENOENT); names
    // that exist in /proc/sys but have no key path: posixError(EOPNOTSUPP).
    static Result<KeyPath> keys(const QString& name);

    // A fixed-size value: the byte count must be the type's size, else invalidSize. By name,
    // a /proc/sys text holding one integer is read at the requested width (invalidSize when it
    // is no integer or does not fit).
    template <typename T> static Result<T> value(const KeyPath& keys) {
        static_assert(std::is_trivially_copyable_v<T>);
        auto bytes = data(keys);
        if (!bytes) return bytes.error();
        return fromBytes<T>(*bytes);
    }
    template <typename T> static Result<T> value(std::initializer_list<int32_t> keys) { return value<T>(KeyPath(keys)); }
    template <typename T> static Result<T> value(const QString& name) {
        static_assert(std::is_trivially_copyable_v<T>);
        if constexpr (std::is_integral_v<T>) {
            if (!isTableName(name)) {
                auto n = procSysInteger(name);
                if (!n) return n.error();
                if (!std::in_range<T>(*n)) return Error{Error::invalidSize};
                return static_cast<T>(*n);
            }
        }
        auto bytes = data(name);
        if (!bytes) return bytes.error();
        return fromBytes<T>(*bytes);
    }

    // NUL-terminated UTF-8 text; invalid UTF-8 gives malformedUTF8.
    static Result<QString> string(const KeyPath& keys);
    static Result<QString> string(const QString& name);
    static Result<QString> string(std::initializer_list<int32_t> keys) { return string(KeyPath(keys)); }

    // Fixed properties.
    static QString hostName();
    static QString machine();
    static QString model();
    static int32_t activeCPUs();
    static QString osRelease();
    static QString osType();
    static QString osVersion();
    static QString version();
    static int32_t osRevision();
    static int64_t memSize();
    static int64_t cpuFrequency();
    static QString cpuBrandString();

    // Tests read the files from a fixture tree instead of "/" (empty: the real system).
    static void setFileSystemRootForTesting(const QString& root);

private:
    template <typename T> static Result<T> fromBytes(const QByteArray& bytes) {
        if (size_t(bytes.size()) != sizeof(T)) return Error{Error::invalidSize};
        if (bytes.isEmpty()) return Error{Error::unknown};
        T out;
        std::memcpy(&out, bytes.constData(), sizeof(T));
        return out;
    }
    static bool isTableName(const QString& name);
    static Result<long long> procSysInteger(const QString& name);
};
