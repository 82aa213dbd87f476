// The login launcher's process entry: no window, no settings, only the event loop that waits
// for the main program.
#include "LoginLauncher/AppDelegate.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillmar Helper"));

    QString error;
    const auto options = loginlauncher::parseOptions(QCoreApplication::arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "quillmar-launcher: %s\nusage: quillmar-launcher [--program PATH] [--wait-seconds N]\n",
                     qPrintable(error));
        return loginlauncher::kExitUsage;
    }
    loginlauncher::AppDelegate delegate(*options);
    QTimer::singleShot(0, &delegate, &loginlauncher::AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
