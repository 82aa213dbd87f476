/*
 * Keeps crash data ready in static storage and writes one report file when the process dies.
 * Installation fills in the directory, event id and main thread id before it registers the
 * handlers, while ordinary code refreshes the header and the breadcrumb ring. A fatal signal or
 * std::terminate claims the report, prints the prepared state with backtrace and modules, then
 * passes control to the earlier handler. A separate real-time signal lets another thread collect
 * the main thread's frames. The dying path reads the shared buffers without their mutexes, because
 * the interrupted thread may hold one.
 */
#include "Platform/CrashReport/FatalHandlers.h"

#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

#include "Platform/CrashReport/Report.h"

namespace crashreport::detail {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kFatalSignalCount = int(sizeof(kFatalSignals) / sizeof(kFatalSignals[0]));
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 128;
// Frames of the handler itself (the report writer and the handler) left out of a fatal report.
constexpr int kHandlerFrames = 2;

// Runs parallel to kFatalSignals: entry i is what handled signal i before installation. Both
// passOn and uninstallFatalHandlers rely on the shared index.
struct sigaction g_previousActions[kFatalSignalCount];
struct sigaction g_previousHangAction;
stack_t g_previousAltStack;
void* g_altStack = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

char g_reportsDir[2048];
char g_eventId[33];
pid_t g_mainTid = 0;
std::atomic<bool> g_installed{false};
// Kernel id of the first thread to hit a fatal event, 0 while there is none. Whoever swaps it from
// 0 owns the report.
std::atomic<long> g_crashingThread{0};
std::atomic<bool> g_fatalReportWritten{false};

struct HeaderBuffer {
    char text[4096];
    size_t length;
};
// g_currentHeader names the buffer a report prints; setStaticHeader fills the other one and then
// switches.
HeaderBuffer g_headers[2];
std::atomic<int> g_currentHeader{0};
std::mutex g_headerMutex;

constexpr size_t kBreadcrumbLength = 256;
char g_breadcrumbs[kBreadcrumbCapacity][kBreadcrumbLength];
// Counts every line pushed since the last clear and does not wrap; the slot is this number modulo
// the capacity.
std::atomic<uint64_t> g_breadcrumbCount{0};
std::mutex g_breadcrumbMutex;

void* g_hangFrames[kMaxFrames];
// -1 means the main thread has not answered yet; from 0 up it is the number of valid entries in
// g_hangFrames.
std::atomic<int> g_hangFrameCount{-1};
std::mutex g_hangMutex;

long threadId() { return long(::syscall(SYS_gettid)); }

int hangSignal() { return SIGRTMIN + 4; }

// The decimal digits of `v`, written backwards from the end of `t`; returns where they start.
const char* decimalDigits(unsigned long long v, char (&t)[24]) {
    // 24 characters are enough for the 20 digits of the largest 64-bit value. The text has no
    // terminating zero, so callers take the length from the end of the array: 407 starts at t + 21
    // and is 3 long. The do loop makes 0 come out as "0".
    char* p = t + sizeof(t);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return p;
}

// Buffered output made of async-signal-safe calls only.
class SafeWriter {
public:
    // The descriptor is borrowed: the destructor flushes but does not close it.
    explicit SafeWriter(int fd) : m_fd(fd) {}
    ~SafeWriter() { flush(); }
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    // Accepts any length by filling and flushing in turn: 5000 bytes into an empty buffer are
    // copied as 2048, 2048 and 904, and the last piece waits for the next flush.
    void bytes(const char* s, size_t n) {
        while (n > 0) {
            if (m_length == sizeof(m_buffer)) flush();
            const size_t chunk = n < sizeof(m_buffer) - m_length ? n : sizeof(m_buffer) - m_length;
            std::memcpy(m_buffer + m_length, s, chunk);
            m_length += chunk;
            s += chunk;
            n -= chunk;
        }
    }
    void str(const char* s) { bytes(s, std::strlen(s)); }
    void dec(unsigned long long v) {
        char t[24];
        const char* d = decimalDigits(v, t);
        bytes(d, size_t(t + sizeof(t) - d));
    }
    void sdec(long long v) {
        if (v < 0) {
            str("-");
            // The smallest long long has no positive counterpart, so one is added before negating
            // and again afterwards: -6 gives -(-5) + 1 = 6.
            dec(static_cast<unsigned long long>(-(v + 1)) + 1);
        } else {
            dec(static_cast<unsigned long long>(v));
        }
    }
    void hex(uintptr_t v) {
        // Room for "0x" and two digits per byte, which is 18 characters with 8-byte pointers.
        char t[2 + 2 * sizeof(uintptr_t)];
        int i = int(sizeof(t));
        do {
            t[--i] = "0123456789abcdef"[v & 0xf];
            v >>= 4;
        } while (v != 0);
        t[--i] = 'x';
        t[--i] = '0';
        bytes(t + i, sizeof(t) - size_t(i));
    }
    void flush() {
        const char* p = m_buffer;
        size_t left = m_length;
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            // Any failure other than an interruption drops the rest of the buffer, so a full disk
            // cannot trap the dying process in this loop.
            if (n <= 0) break;
            p += n;
            left -= size_t(n);
        }
        m_length = 0;
    }

private:
    int m_fd;
    char m_buffer[2048];
    size_t m_length = 0;
};

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
    }
}

bool signalHasAddress(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE; }

// Copies the executable lines of /proc/self/maps.
void writeModules(SafeWriter& w) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char chunk[4096];
    char line[1024];
    // Lives outside the read loop because a line may begin in one chunk and end in the next.
    // Characters beyond the 1024 that fit are dropped.
    size_t lineLength = 0;
    auto endLine = [&] {
        // "start-end perms offset dev inode path": the perms follow the first blank.
        const char* blank = static_cast<const char*>(std::memchr(line, ' ', lineLength));
        // In " r-xp" the blank is at index 0, so the execute flag is at index 3; the length test
        // keeps that access inside the line.
        if (blank && size_t(blank - line) + 4 < lineLength && blank[3] == 'x') {
            w.bytes(line, lineLength);
            w.str("\n");
        }
        lineLength = 0;
    };
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') endLine();
            else if (lineLength < sizeof(line)) line[lineLength++] = chunk[i];
        }
    }
    if (lineLength > 0) endLine();
    ::close(fd);
}

void writeBreadcrumbs(SafeWriter& w) {
    const uint64_t count = g_breadcrumbCount.load();
    // With 250 lines pushed and room for 100, first is 150, so slots 50 to 99 are printed before 0
    // to 49: oldest first.
    const uint64_t first = count > uint64_t(kBreadcrumbCapacity) ? count - kBreadcrumbCapacity : 0;
    for (uint64_t i = first; i < count; ++i) {
        const char* slot = g_breadcrumbs[i % kBreadcrumbCapacity];
        const size_t n = ::strnlen(slot, kBreadcrumbLength);
        if (n == 0) continue;
        w.bytes(slot, n);
        w.str("\n");
    }
}

// Writes the report of a dying process. Only async-signal-safe calls from here on.
void writeFatalReport(int sig, const siginfo_t* info, const char* terminateReason) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The extra 64 bytes are for the file name behind the directory, as append does no bounds
    // check. A longer name pattern needs more room here.
    char path[sizeof(g_reportsDir) + 64];
    {
        // <dir>/crash-<time>-<pid>.report
        size_t n = ::strnlen(g_reportsDir, sizeof(g_reportsDir));
        std::memcpy(path, g_reportsDir, n);
        auto append = [&](const char* s, size_t l) {
            std::memcpy(path + n, s, l);
            n += l;
        };
        auto appendText = [&](const char* s) { append(s, std::strlen(s)); };
        auto appendNumber = [&](unsigned long long v) {
            char t[24];
            const char* d = decimalDigits(v, t);
            append(d, size_t(t + sizeof(t) - d));
        };
        appendText("/crash-");
        appendNumber(static_cast<unsigned long long>(now.tv_sec));
        appendText("-");
        appendNumber(static_cast<unsigned long long>(::getpid()));
        appendText(kReportSuffix);
        path[n] = '\0';
    }
    // O_EXCL refuses a name that already exists, so an earlier report is never overwritten; in
    // that case no report is written. Only the owner can read the file.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    {
        // This block ends before fsync and close, so the writer's destructor puts out its last
        // bytes while the descriptor is still open.
        SafeWriter w(fd);
        w.str(kReportMagic);
        w.str("\nKind: crash\nEvent: ");
        w.str(g_eventId);
        w.str("\nTime: ");
        w.dec(static_cast<unsigned long long>(now.tv_sec));
        w.str("\nMechanism: ");
        w.str(terminateReason ? "terminate" : "signal");
        w.str("\n");
        // Loaded once, so text and length come from the same buffer.
        const HeaderBuffer& header = g_headers[g_currentHeader.load()];
        w.bytes(header.text, header.length < sizeof(header.text) ? header.length : sizeof(header.text));
        w.str("Reason: ");
        if (terminateReason) {
            w.str(terminateReason);
        } else {
            w.str(signalName(sig));
            w.str(" (signal ");
            w.dec(static_cast<unsigned long long>(sig));
            if (info) {
                w.str(", code ");
                w.sdec(info->si_code);
            }
            w.str(")");
            if (info && signalHasAddress(sig)) {
                w.str(" at ");
                w.hex(reinterpret_cast<uintptr_t>(info->si_addr));
            }
        }
        const long tid = threadId();
        w.str("\nThread: ");
        w.dec(static_cast<unsigned long long>(tid));
        if (tid == g_mainTid) w.str(" (main)");
        w.str("\nBacktrace:\n");
        // backtrace_symbols_fd writes straight to the descriptor; without this flush the frames
        // would land ahead of the buffered text above.
        w.flush();
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        // Unlike backtrace_symbols, this variant does not call malloc, whose lock or heap may be
        // unusable in a crashed process.
        if (count > kHandlerFrames) ::backtrace_symbols_fd(frames + kHandlerFrames, count - kHandlerFrames, fd);
        w.str("\nModules:\n");
        writeModules(w);
        w.str("\nBreadcrumbs:\n");
        writeBreadcrumbs(w);
        w.str("\n");
    }
    ::fsync(fd);
    ::close(fd);
}

int fatalIndex(int sig) {
    for (int i = 0; i < kFatalSignalCount; ++i)
        if (kFatalSignals[i] == sig) return i;
    return -1;
}

// Hands the signal on to whoever had it before us (normally the default action: the process
// ends with the signal and may dump core).
void passOn(int sig) {
    const int i = fatalIndex(sig);
    // Restoring an ignored action would let the process carry on after a fatal signal, so SIG_IGN
    // is replaced by the default action.
    if (i >= 0 && g_previousActions[i].sa_handler != SIG_IGN) {
        ::sigaction(sig, &g_previousActions[i], nullptr);
    } else {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(sig, &dfl, nullptr);
    }
    ::raise(sig); // pending until this handler returns
}

// Claims the one fatal report of this process for the calling thread. False when another thread
// already writes it, or this thread already has.
bool claimFatalReport() {
    const long tid = threadId();
    long expected = 0;
    // The first thread to arrive turns 0 into its own id and gets true. If it enters again, for
    // instance through the SIGABRT that follows onTerminate, the exchange fails with expected
    // equal to tid and it gets false at once.
    if (g_crashingThread.compare_exchange_strong(expected, tid)) return !g_fatalReportWritten.exchange(true);
    if (expected != tid) {
        // Another thread is writing and will end the process; give it time to finish.
        for (int i = 0; i < 100; ++i) {
            // 50 ms, up to 100 times: about five seconds before this thread goes on to end the
            // process itself.
            struct timespec t {0, 50'000'000};
            ::nanosleep(&t, nullptr);
        }
    }
    return false;
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
    const int savedErrno = errno;
    // Whether or not this thread wrote the report, the signal is still passed on, so the process
    // ends in the way its parent expects.
    if (claimFatalReport()) writeFatalReport(sig, info, nullptr);
    passOn(sig);
    errno = savedErrno;
}

void onHangSignal(int) {
    const int savedErrno = errno;
    // The count is stored after backtrace has filled the array, so a waiting thread that sees 0 or
    // more can read the frames.
    if (threadId() == g_mainTid) g_hangFrameCount.store(::backtrace(g_hangFrames, kMaxFrames));
    errno = savedErrno;
}

QString demangle(const char* name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString out = QString::fromUtf8(status == 0 && d ? d : name);
    // __cxa_demangle allocates its result with malloc; on failure it is null, which free accepts.
    std::free(d);
    return out;
}

[[noreturn]] void onTerminate() {
    // Not in a signal handler: ordinary code may run here, but memory may be short.
    static char reason[1024];
    // Building the text allocates and may itself throw. The outer catch then falls back to a fixed
    // string, as an exception must not leave a terminate handler.
    try {
        QString text = QStringLiteral("std::terminate called");
        if (std::exception_ptr current = std::current_exception()) {
            const std::type_info* type = abi::__cxa_current_exception_type();
            text = QStringLiteral("uncaught exception of type ") + (type ? demangle(type->name()) : QStringLiteral("?"));
            try {
                // Rethrowing is the way to reach what(). An exception not derived from
                // std::exception is reported by its type name alone.
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                text += QStringLiteral(": ") + QString::fromUtf8(e.what());
            } catch (...) {
            }
        }
        // Cut to 1023 bytes to leave room for the terminating zero. simplified() folds line breaks
        // into blanks, so the reason stays on one line of the report.
        const QByteArray utf8 = scrubText(text).simplified().toUtf8().left(int(sizeof(reason)) - 1);
        std::memcpy(reason, utf8.constData(), size_t(utf8.size()));
        reason[utf8.size()] = '\0';
    } catch (...) {
        std::strcpy(reason, "std::terminate called");
    }
    if (claimFatalReport()) writeFatalReport(0, nullptr, reason);
    // The comparison prevents endless recursion if this handler was already the registered one.
    if (g_previousTerminate && g_previousTerminate != &onTerminate) g_previousTerminate();
    std::abort();
}

QStringList symbolise(void* const* frames, int count) {
    QStringList out;
    if (count <= 0) return out;
    char** symbols = ::backtrace_symbols(frames, count);
    for (int i = 0; i < count; ++i)
        out.append(symbols ? QString::fromUtf8(symbols[i]) : QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16));
    // backtrace_symbols returns one block holding both the array and its strings, so a single free
    // releases everything. When it returns null, the loop above gives plain addresses.
    std::free(symbols);
    return out;
}

} // namespace

void installFatalHandlers(const QString& reportsDir) {
    // A second call does nothing, even with another directory, until uninstallFatalHandlers has
    // run.
    if (g_installed.exchange(true)) return;
    const QByteArray dir = reportsDir.toLocal8Bit().left(int(sizeof(g_reportsDir)) - 1);
    std::memcpy(g_reportsDir, dir.constData(), size_t(dir.size()));
    g_reportsDir[dir.size()] = '\0';
    // Two 64-bit numbers, each padded to 16 hexadecimal digits, give exactly the 32 characters
    // copied below. Drawn now because the random generator cannot be relied on inside a signal
    // handler.
    const QByteArray id = QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0') +
                          QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    std::memcpy(g_eventId, id.constData(), 32);
    g_eventId[32] = '\0';
    g_mainTid = pid_t(threadId());
    g_crashingThread.store(0);
    g_fatalReportWritten.store(false);

    // backtrace() loads its unwinder on first use; do that now, not in a dying process.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // A stack of its own, so a stack overflow of the main thread can still be reported.
    g_altStack = std::malloc(kAltStackSize);
    if (g_altStack) {
        stack_t ss {};
        ss.ss_sp = g_altStack;
        ss.ss_size = kAltStackSize;
        ::sigaltstack(&ss, &g_previousAltStack);
    }

    struct sigaction sa {};
    sa.sa_sigaction = &onFatalSignal;
    // SA_ONSTACK selects the alternate stack set above. SA_NODEFER is left out, so the signal
    // stays blocked while its handler runs, which passOn needs for its raise.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kFatalSignalCount; ++i) ::sigaction(kFatalSignals[i], &sa, &g_previousActions[i]);

    struct sigaction hang {};
    hang.sa_handler = &onHangSignal;
    // SA_RESTART lets many system calls the main thread was waiting in resume after a frame
    // capture instead of failing with EINTR.
    hang.sa_flags = SA_RESTART | SA_ONSTACK;
    sigemptyset(&hang.sa_mask);
    ::sigaction(hangSignal(), &hang, &g_previousHangAction);

    g_previousTerminate = std::set_terminate(&onTerminate);
}

void uninstallFatalHandlers() {
    if (!g_installed.exchange(false)) return;
    // Handlers go first: once the alternate stack is freed below, none of them may still be set to
    // run on it. An alternate stack belongs to one thread, so this has to run on the thread that
    // installed it.
    for (int i = 0; i < kFatalSignalCount; ++i) ::sigaction(kFatalSignals[i], &g_previousActions[i], nullptr);
    ::sigaction(hangSignal(), &g_previousHangAction, nullptr);
    std::set_terminate(g_previousTerminate);
    if (g_altStack) {
        // Only restore the previous stack if we are not running on ours (we never are here).
        ::sigaltstack(&g_previousAltStack, nullptr);
        std::free(g_altStack);
        g_altStack = nullptr;
    }
}

bool fatalHandlersInstalled() { return g_installed.load(); }

void setStaticHeader(const QByteArray& lines) {
    std::lock_guard lock(g_headerMutex);
    // Fills the buffer not in use and switches at the end, so a crash during the copy still prints
    // the previous header whole. Text beyond 4096 bytes is cut.
    const int next = 1 - g_currentHeader.load();
    HeaderBuffer& h = g_headers[next];
    const size_t n = size_t(lines.size()) < sizeof(h.text) ? size_t(lines.size()) : sizeof(h.text);
    std::memcpy(h.text, lines.constData(), n);
    h.length = n;
    g_currentHeader.store(next);
}

// Stores at most 255 bytes and a zero. If a two-byte character occupies bytes 254 and 255 of a
// longer line, n steps back from 255 to 254 and the character is left out entirely. Line breaks
// become blanks, because the report holds one breadcrumb per line.
void pushBreadcrumbLine(const QByteArray& line) {
    std::lock_guard lock(g_breadcrumbMutex);
    const uint64_t index = g_breadcrumbCount.load();
    char* slot = g_breadcrumbs[index % kBreadcrumbCapacity];
    // Cut at a character boundary so the stored text stays valid UTF-8.
    qsizetype n = qMin<qsizetype>(line.size(), kBreadcrumbLength - 1);
    while (n > 0 && n < line.size() && (uchar(line[n]) & 0xC0) == 0x80) --n;
    std::memcpy(slot, line.constData(), size_t(n));
    slot[n] = '\0';
    for (qsizetype i = 0; i < n; ++i)
        if (slot[i] == '\n' || slot[i] == '\r') slot[i] = ' ';
    // Raised only after the slot is complete, so a reader without the lock does not count a line
    // still being written.
    g_breadcrumbCount.store(index + 1);
}

QStringList breadcrumbLines() {
    std::lock_guard lock(g_breadcrumbMutex);
    QStringList out;
    const uint64_t count = g_breadcrumbCount.load();
    const uint64_t first = count > uint64_t(kBreadcrumbCapacity) ? count - kBreadcrumbCapacity : 0;
    for (uint64_t i = first; i < count; ++i) {
        const char* slot = g_breadcrumbs[i % kBreadcrumbCapacity];
        out.append(QString::fromUtf8(slot, qsizetype(::strnlen(slot, kBreadcrumbLength))));
    }
    return out;
}

void clearBreadcrumbs() {
    std::lock_guard lock(g_breadcrumbMutex);
    // The old text stays in the slots, but with a count of 0 no reader reaches it until it is
    // overwritten.
    g_breadcrumbCount.store(0);
}

QStringList currentBacktrace(int skip) {
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // The extra one drops the frame of this function. qMin keeps the start inside the array when
    // skip exceeds the depth, which yields an empty list.
    const int first = qMin(count, skip + 1);
    return symbolise(frames + first, count - first);
}

QStringList mainThreadBacktrace(std::chrono::milliseconds wait) {
    if (!g_installed.load() || g_mainTid == 0) return {};
    // One capture at a time, since all callers share g_hangFrames and its counter.
    std::lock_guard lock(g_hangMutex);
    g_hangFrameCount.store(-1);
    // tgkill aims at one thread; a signal sent to the whole process could be taken by another,
    // which onHangSignal would ignore.
    if (::syscall(SYS_tgkill, ::getpid(), g_mainTid, hangSignal()) != 0) return {};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (g_hangFrameCount.load() < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Still -1 after a timeout, which falls under the test below and gives an empty list.
    const int count = g_hangFrameCount.load();
    // Leave out the handler and the signal trampoline.
    return count > 2 ? symbolise(g_hangFrames + 2, count - 2) : QStringList();
}

QStringList executableModules() {
    QStringList out;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // The second field holds the permissions, such as "r-xp", with the execute flag at index
        // 2.
        if (parts.size() >= 2 && parts[1].size() >= 3 && parts[1][2] == 'x') out.append(QString::fromUtf8(line));
    }
    return out;
}

// Before installation there is no stored id; on Linux the main thread's id equals the process id,
// so that is compared instead.
bool isMainThread() { return g_mainTid != 0 ? threadId() == g_mainTid : threadId() == long(::getpid()); }

long currentThreadId() { return threadId(); }

long mainThreadId() { return long(g_mainTid); }

} // namespace crashreport::detail
