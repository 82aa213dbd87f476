/*
 * Holds small widgets whose look and mouse behaviour are fixed in their constructors, plus two
 * pieces of window bookkeeping. The title label derives its colour from the application palette
 * and derives it again when the palette or style changes. The release-notes controller builds its
 * window on first use, watches it through an event filter and turns its close event into a command
 * on the window view model. The accessory-mode function calls a stored handler, which has to be
 * set beforehand for the switch to do anything.
 */
#include "Quillmar/Panel/SharedViews.h"

#include "AppKitExtensions/Window.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

// ---- toast content ----

namespace {
// The factory that stands in for the toast content's nib.
const bool kHUDContentViewRegistered = [] {
    registerNib(HUDContentView::identifier(), [](QObject*) { return QList<QObject*>{new HUDContentView}; });
    return true;
}();
} // namespace

HUDContentView::HUDContentView(QWidget* parent) : QWidget(parent) {
    (void)kHUDContentViewRegistered;
    setAttribute(Qt::WA_TranslucentBackground);
    auto* label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(18);
    font.setBold(true);
    label->setFont(font);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 10);
    layout->addWidget(label);
    titleLabel = label;
}

// ---- labels ----

ContentLabel::ContentLabel(QWidget* parent) : QLabel(parent) { setUp(); }

ContentLabel::ContentLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setUp(); }

void ContentLabel::setUp() {
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

ListTitleLabel::ListTitleLabel(QWidget* parent) : QLabel(parent) {
    setTextInteractionFlags(Qt::NoTextInteraction);
    updateTextColor();
}

// Reads the application's palette and not the label's own, because updateTextColor() overwrites
// WindowText in the label's palette and would otherwise feed an earlier result back in.
QColor ListTitleLabel::textColor(bool selected) {
    const QPalette palette = QApplication::palette();
    if (!isDarkAppearance(palette)) return selected ? palette.color(QPalette::Highlight) : QColor(85, 85, 85);
    return palette.color(QPalette::WindowText);
}

void ListTitleLabel::updateTextColor() {
    // setPalette() below sends a PaletteChange to changeEvent(), which calls this method again;
    // the flag ends that recursion at the first nested call.
    if (m_updating) return;
    m_updating = true;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, textColor(isSelected));
    setPalette(p);
    m_updating = false;
}

void ListTitleLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::StyleChange)
        updateTextColor();
}

// ---- header background ----

MovableVisualEffectView::MovableVisualEffectView(QWidget* parent) : appkit::VisualEffectView(parent) {
    // It lies over the top of the item collection, which must not show through.
    setBlendingMode(kWithinWindow);
}

void MovableVisualEffectView::mousePressEvent(QMouseEvent* event) {
    // Accepted for every button, so that the press does not travel on to the parent widget.
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    QWidget* w = window();
    // A view that is itself the top-level widget stays put, and windowHandle() is null until the
    // native window exists.
    if (!w || w == this || !w->windowHandle()) return;
    w->windowHandle()->startSystemMove();
}

// ---- lists bar view ----

NonFirstResponderCollectionView::NonFirstResponderCollectionView(QWidget* parent) : QListView(parent) {
    setFocusPolicy(Qt::NoFocus);
}

// ---- release notes ----

ReleaseNoteWindowController::ReleaseNoteWindowController(QObject* parent) : QObject(parent) {}

// The window has no parent widget, so the controller deletes it; if it is already gone the
// QPointer gives null and the delete does nothing.
ReleaseNoteWindowController::~ReleaseNoteWindowController() { delete m_window.data(); }

QWidget* ReleaseNoteWindowController::window() {
    // The QPointer turns null when the window is destroyed, so a later call builds a new one. It
    // is assigned before windowDidLoad(), so an override that calls window() gets this window.
    if (!m_window) {
        m_window = loadWindow();
        m_window->installEventFilter(this);
        windowDidLoad();
    }
    return m_window;
}

QWidget* ReleaseNoteWindowController::loadWindow() {
    auto* w = new QWidget(nullptr, Qt::Window);
    w->resize(480, 560);
    return w;
}

void ReleaseNoteWindowController::showWindow() {
    QWidget* w = window();
    w->show();
    w->raise();
    w->activateWindow();
}

void ReleaseNoteWindowController::windowWillClose() {
    if (windowViewModel) windowViewModel->showWindow.send(WindowViewModel::WindowType::close(m_window));
}

bool ReleaseNoteWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) windowWillClose();
    return QObject::eventFilter(watched, event);
}

// ---- accessory mode ----

namespace {
std::function<void()>& accessoryModeHandler() {
    // A static local is built on first use, so the handler can be set even during static
    // initialisation.
    static std::function<void()> handler;
    return handler;
}
} // namespace

void setAccessoryModeHandler(std::function<void()> handler) { accessoryModeHandler() = std::move(handler); }

void enterAccessoryModeIfNoWindowIsVisible() {
    if (appkit::visibleNormalWindowCount() != 0) return;
    if (const auto& handler = accessoryModeHandler()) handler();
}
