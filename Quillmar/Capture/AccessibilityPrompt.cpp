#include "Quillmar/Capture/AccessibilityPrompt.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Desktop/DefaultApplications.h"
#include "Platform/Desktop/Opener.h"
#include "Quillmar/Common/AppResources.h"

#include <QApplication>
#include <QDrag>
#include <QGridLayout>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}

const platform::L10nTable kStrings(
    platform::kMainBundle,
    {{"accessibility-features-requires.title", "Paste operation requires the accessibility feature"},
     {"accessibility-features-requires.description",
      "Grant access to this application in Privacy & Security preferences, located in System Settings."},
     {"open-system-settings", "Open System Settings"},
     {"common.cancel", "Cancel"},
     {"accessibility-features.next-action", "Next Action"},
     {"accessibility-features.drag-logo-below-to-list",
      "After unlocking the Accessibility, drag the logo of Quillmar below to the list of \"Allow the apps below to "
      "control your computer\".\n\n\U0001F447"},
     {"common.done", "Done"}});

constexpr int kLogoSide = 38;

int runMessageBox(const AccessibilityPrompt::Alert& alert) {
    QMessageBox box(alert.critical ? QMessageBox::Critical : QMessageBox::Information, QString(), alert.message);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons << box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!buttons.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    if (alert.withLogo) {
        const QImage logo = appImage(QStringLiteral("AppLogo"), QSize(kLogoSide, kLogoSide), box.devicePixelRatioF());
        auto* view = new DragDropImageView(logo, &box);
        // The message box has no accessory area; the logo goes below the texts.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
            grid->addWidget(view, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignCenter);
    }
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

bool openWhenHandled(const QUrl& url) {
    if (!desktop::defaultApplicationForURL(url)) {
        log().info("No application opens %{public}s", url.scheme());
        return false;
    }
    return desktop::openURL(url);
}

} // namespace

QUrl AccessibilityPrompt::settingsURL() {
    return QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
}

AccessibilityPrompt::Alert AccessibilityPrompt::firstAlert() {
    using platform::L10n::tr;
    return {true, tr("accessibility-features-requires.title"), tr("accessibility-features-requires.description"),
            {tr("open-system-settings"), tr("common.cancel")}, false};
}

AccessibilityPrompt::Alert AccessibilityPrompt::secondAlert() {
    using platform::L10n::tr;
    return {false, tr("accessibility-features.next-action"), tr("accessibility-features.drag-logo-below-to-list"),
            {tr("common.done")}, true};
}

void AccessibilityPrompt::showAccessibilityAlert(AlertRunner runAlert, URLOpener openURL) {
    if (!runAlert) runAlert = runMessageBox;
    if (!openURL) openURL = openWhenHandled;
    // Our windows come to the front, whatever application is active.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isActiveWindow()) w->raise();

    if (runAlert(firstAlert()) != 0) return;
    openURL(settingsURL());
    runAlert(secondAlert());
}

DragDropImageView::DragDropImageView(const QImage& image, QWidget* parent) : QLabel(parent) {
    setPixmap(QPixmap::fromImage(image));
    setFixedSize(kLogoSide, kLogoSide);
    setScaledContents(true);
}

QMimeData* DragDropImageView::makeDragData() {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QCoreApplication::applicationFilePath())});
    return data;
}

void DragDropImageView::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPosition = event->position().toPoint();
    QLabel::mousePressEvent(event);
}

void DragDropImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed || (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return QLabel::mouseMoveEvent(event);
    m_pressed = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    drag->setPixmap(pixmap());
    drag->setHotSpot(QPoint(0, 0));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
