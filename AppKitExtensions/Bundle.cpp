/*
 * Finds the program's name and its version and build for display. Version and build are given
 * together or not at all, so "1.2" with an empty build yields two question marks.
 */
#include "AppKitExtensions/Bundle.h"

#include "Platform/Core/Paths.h"

#include <QGuiApplication>

namespace appkit {

QString bundleDisplayName() {
    // The names are asked for only while an application object exists; otherwise the fixed text is
    // used.
    if (QCoreApplication::instance()) {
        if (const QString name = QGuiApplication::applicationDisplayName(); !name.isEmpty()) return name;
        if (const QString name = QCoreApplication::applicationName(); !name.isEmpty()) return name;
    }
    return QStringLiteral("Unkown App");
}

std::pair<QString, QString> versionAndBuild(const std::optional<QString>& version, const std::optional<QString>& build) {
    if (version && build && !version->isEmpty() && !build->isEmpty()) return {*version, *build};
    return {QStringLiteral("?"), QStringLiteral("?")};
}

std::pair<QString, QString> versionAndBuild() {
    return versionAndBuild(platform::shortVersionString(), platform::buildVersionString());
}

} // namespace appkit
