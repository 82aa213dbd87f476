#include "AutoStartKit/AutoStart.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>

#include <mutex>

namespace autostart {

namespace {

constexpr const char* kBundle = "AutoStartKit_AutoStartKit";
const platform::L10nTable kStrings(kBundle, {
    {"common.set-auto-start-failed", "Set Auto Start Failed!"},
    {"common.ok", "OK"},
});

const platform::Logger& defaultLog() {
    static const platform::Logger l("default");
    return l;
}

std::mutex g_mutex;
QString g_mainProgram, g_helperProgram;
defaults::UserDefaults* g_defaults = nullptr;

defaults::UserDefaults& standardDefaults() {
    std::lock_guard lock(g_mutex);
    return g_defaults ? *g_defaults : defaults::UserDefaults::standard();
}

QString mainId() { return QString::fromLatin1(platform::kBundleIdentifier); }

} // namespace

QString Operations::mainProgramPath() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_mainProgram.isEmpty()) return g_mainProgram;
    }
    return QCoreApplication::applicationFilePath();
}

QString Operations::helperProgramPath() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_helperProgram.isEmpty()) return g_helperProgram;
    }
    const QString beside = QFileInfo(mainProgramPath()).absolutePath() + "/quillmar-launcher";
    if (QFileInfo(beside).isExecutable()) return beside;
    return QStandardPaths::findExecutable("quillmar-launcher");
}

void Operations::setProgramPathsForTesting(const QString& mainProgram, const QString& helperProgram) {
    std::lock_guard lock(g_mutex);
    g_mainProgram = mainProgram;
    g_helperProgram = helperProgram;
}

void Operations::setDefaultsForTesting(defaults::UserDefaults* d) {
    std::lock_guard lock(g_mutex);
    g_defaults = d;
}

bool Operations::isAutoStartEnabled() { return AutostartFolder().isEnabled(mainId()); }

std::optional<Error> Operations::setAutoStart(bool on) {
    const AutostartFolder folder;
    return on ? folder.enable(mainId(), QString::fromLatin1(platform::kAppName), mainProgramPath())
              : folder.disable(mainId());
}

bool Operations::isHelperEnabled(const QString& helperId) { return AutostartFolder().isEnabled(helperId); }

std::optional<Error> Operations::setHelperEnabled(const QString& helperId, bool on) {
    const AutostartFolder folder;
    if (!on) return folder.disable(helperId);
    const QString program = helperProgramPath();
    if (program.isEmpty()) return Error{QStringLiteral("The login launcher is not installed")};
    return folder.enable(helperId, QString::fromLatin1(platform::kAppName) + " Helper", program);
}

void Operations::migrateAutoStartFromHelper(const QString& helperId) {
    defaults::UserDefaults& store = standardDefaults();
    if (store.boolValue(QString::fromLatin1(kMigrationKey))) return;
    if (!isHelperEnabled(helperId)) return;

    // Kept so that a failed switch can give the launcher its entry back: otherwise nothing would
    // start at login any more, and the next launch would find nothing left to move.
    const AutostartFolder folder;
    const std::optional<QByteArray> helperEntry = folder.userEntryBytes(helperId);

    std::optional<Error> error = setHelperEnabled(helperId, false);
    if (!error) {
        error = setAutoStart(true);
        if (error) {
            if (auto restoreError = folder.restoreUserEntry(helperId, helperEntry))
                defaultLog().error("Cannot restore the login launcher's autostart entry: %{public}s",
                                   restoreError->localizedDescription);
        }
    }
    if (error) {
        defaultLog().error("Migrate auto start from helper to main app error: %{public}s", error->localizedDescription);
        return;
    }
    store.set(QString::fromLatin1(kMigrationKey), true);
}

bool Operations::killLauncherIfRunning(const QString& helperId) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    if (!bus.interface()->isServiceRegistered(helperId).value()) return false;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(launcher::kObjectPath),
                                                     QString::fromLatin1(launcher::kInterface),
                                                     QString::fromLatin1(launcher::kKillLauncher));
    signal << mainId();
    return bus.send(signal);
}

std::unique_ptr<QMessageBox> Operations::makeSetAutoStartFailedAlert(const Error& error) {
    auto box = std::make_unique<QMessageBox>();
    box->setIcon(QMessageBox::Critical);
    box->setTextFormat(Qt::PlainText);
    box->setText(platform::L10n::string(kBundle, "common.set-auto-start-failed"));
    box->setInformativeText(error.localizedDescription);
    // Error texts carry paths and other outside text: never read them as markup.
    if (auto* info = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) info->setTextFormat(Qt::PlainText);
    box->addButton(platform::L10n::string(kBundle, "common.ok"), QMessageBox::AcceptRole);
    return box;
}

void Operations::showSetAutoStartFailedAlert(const Error& error) { makeSetAutoStartFailedAlert(error)->exec(); }

} // namespace autostart
