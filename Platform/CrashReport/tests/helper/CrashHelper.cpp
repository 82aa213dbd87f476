// Starts the reporting client the way the program does and then fails in the way it is told:
//   qm-crash-helper segv|abort|terminate|overflow|hang|error
#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "Platform/CrashReport/ReportingClient.h"

extern "C" {
// These functions have C linkage and are kept from being inlined, so each has a frame of its own
// under a plain name that the tests can find in the backtrace.
__attribute__((noinline)) void qmHelperCrashSegv() {
    // The volatile qualifiers make the compiler load the pointer and perform the store; otherwise
    // it could drop the write through null.
    volatile int* volatile target = nullptr;
    *target = 42;
}

// Nothing in main catches this, so it ends in std::terminate(). The link's token must not appear
// in the report.
__attribute__((noinline)) void qmHelperThrow() {
    throw std::runtime_error("helper failure while reading https://example.com/feed?token=hunter2");
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Each call takes over 2048 bytes of stack. Reading frame[0] after the inner call keeps the
// compiler from turning the recursion into a loop that never runs out.
__attribute__((noinline)) int qmHelperRecurse(int depth) {
    volatile char frame[2048];
    frame[0] = char(depth);
    return qmHelperRecurse(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

__attribute__((noinline)) void qmHelperBlockMainThread(int seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s segv|abort|terminate|overflow|hang|error\n", argv[0]);
        return 2;
    }
    crashreport::Options options;
    // The client, user and breadcrumbs are all set up before the mode is acted on, so that they
    // are in place when the failure comes.
    options.dsn = qEnvironmentVariable("QM_HELPER_DSN");
    if (qEnvironmentVariableIsSet("QM_HELPER_HANG_TIMEOUT"))
        options.appHangTimeoutInterval = qEnvironmentVariable("QM_HELPER_HANG_TIMEOUT").toDouble();
    crashreport::ReportingClient::start(options);
    crashreport::ReportingClient::setUser({QStringLiteral("helper-user-1234")});
    crashreport::ReportingClient::addBreadcrumb({QStringLiteral("Launch"), {}, {{QStringLiteral("Version"), QStringLiteral("Official")}}});
    crashreport::ReportingClient::addBreadcrumb({QStringLiteral("Network"),
                                                 QStringLiteral("GET https://example.com/a?token=hunter2"),
                                                 {{QStringLiteral("password"), QStringLiteral("hunter2")}}});

    // As a QByteArray the comparisons below test the text, not the pointer.
    const QByteArray mode = argv[1];
    if (mode == "segv") qmHelperCrashSegv();
    else if (mode == "abort") std::abort();
    else if (mode == "terminate") qmHelperThrow();
    else if (mode == "overflow") return qmHelperRecurse(0);
    else if (mode == "error") {
        crashreport::ReportingClient::captureError(QStringLiteral("HelperDomain"), 7, QStringLiteral("something failed"));
        return 0;
    } else if (mode == "hang") {
        const int seconds = argc > 2 ? std::atoi(argv[2]) : 4;
        // Queued so that the block happens inside the running event loop. The captured seconds
        // outlives the callback, since exec() returns before its scope ends.
        QTimer::singleShot(0, &app, [&] {
            qmHelperBlockMainThread(seconds);
            // Let the watchdog see the answer before leaving.
            QTimer::singleShot(500, &app, &QCoreApplication::quit);
        });
        return app.exec();
    }
    // An unknown mode gives 3 and a missing one 2, so neither passes for a success.
    return 3;
}
