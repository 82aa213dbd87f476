#pragma once
// The process-wide part of the reporting client that must work while the process is dying:
// handlers for fatal signals (on an alternate signal stack, writing with async-signal-safe calls
// only) and for std::terminate, the breadcrumb ring they print, and stack capture.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

namespace crashreport::detail {

// Installs the handlers; reports go into `reportsDir` (which must exist). Call on the main thread.
void installFatalHandlers(const QString& reportsDir);
void uninstallFatalHandlers();
bool fatalHandlersInstalled();

// Header lines every report carries ("Release: ...\nOS: ...\nUser: ...\n"), kept ready in a
// buffer the signal handler can print.
void setStaticHeader(const QByteArray& lines);

// Breadcrumbs: one formatted line each, the last `kBreadcrumbCapacity` kept.
inline constexpr int kBreadcrumbCapacity = 100;
void pushBreadcrumbLine(const QByteArray& line);
QStringList breadcrumbLines(); // oldest first
void clearBreadcrumbs();

// Frames of the calling thread, innermost first, without the `skip` innermost ones.
QStringList currentBacktrace(int skip = 0);
// Frames of the main thread, taken from another thread by interrupting it with a signal.
// Empty when the main thread did not answer within `wait`.
QStringList mainThreadBacktrace(std::chrono::milliseconds wait);
// The executable mappings of this process, for turning addresses into symbols later.
QStringList executableModules();

bool isMainThread();
long currentThreadId();
long mainThreadId(); // 0 before the handlers are installed

} // namespace crashreport::detail
