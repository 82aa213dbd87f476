/*
 * Builds a one-button alert about missing keystroke support and shows it, and lets a small logo
 * label be dragged as the program's file. The alert is plain data, so showAccessibilityAlert can
 * pass it to a caller's runner or to the message box here. The label keeps the press position
 * between events and starts a drag once the pointer is far enough from it.
 */
#include "Quillmar/Capture/AccessibilityPrompt.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"

#include <QApplication>
#include <QDrag>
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
     {"accessibility-features-requires.description-x11",
      "Quillmar pastes by typing Ctrl+V for you through the XTEST extension of the X server, and this session "
      "offers none: it is not an X11 session (a Wayland session without XWayland), or its X server runs without "
      "XTEST. There is no permission to grant; start Quillmar in an X11 session whose server has XTEST.\n\n"
      "Nothing was pasted. Copy the item from the panel (Ctrl+C) and paste it yourself with Ctrl+V."},
     {"common.ok", "OK"}});

constexpr int kLogoSide = 38;

// Buttons are collected in title order, because the result is the clicked one's index in that
// list. With no titles QMessageBox adds an OK of its own, which the list lacks, so the answer is
// -1.
int runMessageBox(const AccessibilityPrompt::Alert& alert) {
    QMessageBox box(alert.critical ? QMessageBox::Critical : QMessageBox::Information, QStringLiteral("Quillmar"),
                    alert.message);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons << box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!buttons.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons.front()));
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace

AccessibilityPrompt::Alert AccessibilityPrompt::alert() {
    using platform::L10n::tr;
    return {true, tr("accessibility-features-requires.title"), tr("accessibility-features-requires.description-x11"),
            {tr("common.ok")}};
}

void AccessibilityPrompt::showAccessibilityAlert(AlertRunner runAlert) {
    // Calling an empty std::function would throw, so the default is filled in first.
    if (!runAlert) runAlert = runMessageBox;
    log().info("Keystrokes cannot be sent: no X11 session with XTEST");
    // Our windows come to the front, whatever application is active.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isActiveWindow()) w->raise();
    runAlert(alert());
}

DragDropImageView::DragDropImageView(const QImage& image, QWidget* parent) : QLabel(parent) {
    setPixmap(QPixmap::fromImage(image));
    setFixedSize(kLogoSide, kLogoSide);
    // The image is stretched to fill the square, while pixmap() still returns it unscaled for the
    // drag.
    setScaledContents(true);
}

// The caller owns the returned object; mouseMoveEvent passes it to QDrag, which takes ownership.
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
    // The distance is across plus down: 6 right and 5 down count as 11.
    if (!m_pressed || (event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return QLabel::mouseMoveEvent(event);
    // Cleared before exec, which blocks until the drag ends, so one press starts one drag.
    m_pressed = false;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    drag->setPixmap(pixmap());
    drag->setHotSpot(QPoint(0, 0));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}
