// The login launcher's process entry: no window, no settings, only the event loop that waits
// for the main program.
#include "LoginLauncher/AppDelegate.h"
#include "Platform/Core/Paths.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {
constexpr const char* kUsage = "usage: quillmar-launcher [--program PATH] [--wait-seconds N]\n";
}

int main(int argc, char** argv) {
    // Answered before anything starts: no bus, no program.
    bool help = false, version = false;
    // The whole of argv is scanned before acting, so help wins over version in either order:
    // "--version --help" prints the help text.
    for (int i = 1; i < argc; ++i) {
        help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        version = version || std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0;
    }
    if (help) {
        std::printf("%sStarts Quillmar (PATH, default: quillmar beside the launcher) unless it runs, and waits\n"
                    "up to N seconds (default 60) for it to come up.\n"
                    "  -h, --help      print this text and exit\n"
                    "  -v, --version   print the version and exit\n",
                    kUsage);
        return 0;
    }
    if (version) {
        std::printf("quillmar-launcher %s (%s)\n", qPrintable(platform::shortVersionString()),
                    qPrintable(platform::buildVersionString()));
        return 0;
    }
    // The application object must exist before parseOptions(), which needs the executable's folder
    // when no --program is given.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillmar Helper"));

    QString error;
    const auto options = loginlauncher::parseOptions(QCoreApplication::arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "quillmar-launcher: %s\n%s", qPrintable(error), kUsage);
        return loginlauncher::kExitUsage;
    }
    loginlauncher::AppDelegate delegate(*options);
    // QCoreApplication::exit() has no effect before exec() runs. The delegate may finish at once,
    // for instance when the program already runs, so its start is queued for the loop.
    QTimer::singleShot(0, &delegate, &loginlauncher::AppDelegate::applicationDidFinishLaunching);
    // The code passed to terminal() comes back here as the exit status, for instance 1 after a
    // wait without result.
    return app.exec();
}
