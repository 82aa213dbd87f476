/*
 * Decides whether a status item's frame overlaps the notch of its screen and, if so, raises an
 * alert that can switch off later checks. The tray icon overload turns the icon's Qt geometry into
 * a flipped rect and a screen and passes both to the overload in the notch namespace, which reads
 * the stored opt-out, gets the notch from the area provider and runs the alert. Provider and
 * runner are process-wide and share one mutex. The alert's message takes the program's name from
 * Bundle.
 */
#include "NotchWarningKit/NotchWarning.h"

#include "AppKitExtensions/Bundle.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>

#include <mutex>

namespace notch {

namespace {

constexpr const char* kStringsBundle = "NotchWarningKit_NotchWarningKit";
const platform::L10nTable kStrings(kStringsBundle, {
    {"the-notch-issue.title", "The status bar icon is covered by the notch and cannot be displayed"},
    {"the-notch-issue.message-%@", "Please remove some unused status bar icons (such as Siri, Bluetooth, etc.) so that "
                                   "%@'s status bar icons can be displayed properly."},
    {"common.ok", "OK"},
    {"common.dont-prompt-next-time", "Don't prompt next time"},
});

const platform::Logger& log() {
    static const platform::Logger l("NotchWarningKit");
    return l;
}

std::mutex g_mutex;
AreaProvider g_provider;
AlertRunner g_runner;

// The answer is the clicked button's position in box.buttons(), counted from firstButton: position
// 0 gives 1000, position 1 gives 1001.
int runAlert(QMessageBox& box) {
    AlertRunner runner;
    {
        // The lock covers just the copy. Held during the modal call, it would block
        // setAlertRunner() for as long as the alert is open.
        std::lock_guard lock(g_mutex);
        runner = g_runner;
    }
    if (runner) return runner(box);
    box.exec();
    const auto buttons = box.buttons();
    const qsizetype index = buttons.indexOf(box.clickedButton());
    // With no clicked button the index is -1, which counts as the first answer and so leaves the
    // opt-out unset.
    return index < 0 ? firstButton : firstButton + int(index);
}

} // namespace

void setAuxiliaryAreaProvider(AreaProvider provider) {
    std::lock_guard lock(g_mutex);
    g_provider = std::move(provider);
}

std::optional<AuxiliaryAreas> auxiliaryAreas(const QScreen* screen) {
    AreaProvider provider;
    {
        std::lock_guard lock(g_mutex);
        provider = g_provider;
    }
    return provider ? provider(screen) : std::nullopt;
}

platform::Rect notchArea(const AuxiliaryAreas& a) {
    return {a.topLeft.maxX(), a.topLeft.minY(), a.topRight.minX() - a.topLeft.maxX(), a.topLeft.height()};
}

void setAlertRunner(AlertRunner runner) {
    std::lock_guard lock(g_mutex);
    g_runner = std::move(runner);
}

void showNotchWarningIfNeeded(const std::optional<platform::Rect>& frame, const QScreen* screen) {
    defaults::UserDefaults& standard = defaults::UserDefaults::standard();
    // Tested first, so that an opted-out user causes neither a provider call nor a log line.
    if (standard.boolValue(QString::fromLatin1(kDontPromptKey))) return;
    if (!frame || !screen) return;
    const auto areas = auxiliaryAreas(screen);
    if (!areas) return;
    const platform::Rect notch = notchArea(*areas);
    log().info("The status item frame is %{public}@", platform::rectToString(*frame));
    log().info("The black hole area is %{public}@", platform::rectToString(notch));
    if (!notch.intersects(*frame)) return;
    log().info("The black hole area covered the status item");

    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    // Plain text keeps markup characters in the program's name from being rendered.
    box.setTextFormat(Qt::PlainText);
    box.setText(platform::L10n::string(kStringsBundle, "the-notch-issue.title"));
    box.setInformativeText(platform::L10n::string(kStringsBundle, "the-notch-issue.message-%@", Bundle::main().displayName()));
    // Qt makes this label in setInformativeText(), so the lookup must follow that call. It goes by
    // Qt's internal object name, hence the null test.
    if (auto* info = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) info->setTextFormat(Qt::PlainText);
    box.addButton(platform::L10n::string(kStringsBundle, "common.ok"), QMessageBox::AcceptRole);
    box.addButton(platform::L10n::string(kStringsBundle, "common.dont-prompt-next-time"), QMessageBox::RejectRole);
    // The program has no window of its own in front; bring the alert there.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    box.raise();
    box.activateWindow();
    if (runAlert(box) == secondButton) standard.set(QString::fromLatin1(kDontPromptKey), true);
}

} // namespace notch

void showNotchWarningIfNeeded(QSystemTrayIcon* statusItem) {
    if (!statusItem) return;
    const QRect geometry = statusItem->geometry();
    // A tray that reports no position for its icon ends the check here.
    if (geometry.isEmpty()) return;
    const QScreen* screen = QGuiApplication::screenAt(geometry.center());
    if (!screen) return;
    notch::showNotchWarningIfNeeded(platform::flippedFromQt(QRectF(geometry)), screen);
}

QString Bundle::displayName() const {
    for (const QVariantMap* dict : {&localizedInfoDictionary, &infoDictionary}) {
        for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
            const QVariant v = dict->value(QString::fromLatin1(key));
            // The type test matters because toString() would turn a stored number 3 into "3"
            // instead of moving on to the next key.
            if (v.isValid() && v.typeId() == QMetaType::QString) return v.toString();
        }
    }
    return QStringLiteral("Unkown App");
}

// Fills in just the last place displayName() looks, after three misses.
Bundle Bundle::main() {
    Bundle b;
    b.infoDictionary.insert("CFBundleName", appkit::bundleDisplayName());
    return b;
}
