/*
 * Provides the base for windows that are created when needed and the settings, editor and database
 * windows built on it. The base lays out a bold title above a body that subclasses fill, and
 * announces each accepted close through windowWillClose. Windows that remember their place store
 * it in closeEvent before calling the base, so the stored frame is current when listeners of that
 * signal run.
 */
#include "Quillmar/Common/OnDemandWindows.h"

#include "Platform/Core/Geometry.h"
#include "Platform/Core/L10n.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Quillmar/Common/SettingsKey.h"
#include "QuillmarKit/PasteItem.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"settings.title", "Settings"},
    {"edit-smart-list.title", "Edit Smart List"},
    {"menu.database-view", "Database View"},
});
} // namespace

// ---- OnDemandWindow ----

OnDemandWindow::OnDemandWindow(const QString& title, WindowViewModel* viewModel, QWidget* parent)
    : QWidget(parent, Qt::Window), m_viewModel(viewModel), m_titleLabel(new QLabel(title)), m_body(new QWidget) {
    // Closing only hides the window, so its owner can show the same object again and must delete
    // it when done.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    QFont f = m_titleLabel->font();
    f.setBold(true);
    m_titleLabel->setFont(f);
    layout->addWidget(m_titleLabel);
    // Adding the label and body to the layout gives them this window as parent. Stretch 1 hands
    // spare height to the body.
    layout->addWidget(m_body, 1);
}

void OnDemandWindow::setTitle(const QString& title) {
    setWindowTitle(title);
    m_titleLabel->setText(title);
}

void OnDemandWindow::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
}

void OnDemandWindow::center() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    // Uses the outer frame because move() also positions the frame, title bar included. The
    // available area leaves out space reserved by the desktop.
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
}

void OnDemandWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // A close that a handler has refused leaves the window open, so nothing is announced.
    if (event->isAccepted()) emit windowWillClose(this);
}

// ---- the standalone window ----

MainWindowBase::MainWindowBase(WindowViewModel* viewModel, QWidget* parent)
    : OnDemandWindow(QStringLiteral("Quillmar"), viewModel, parent) {
    resize(360, 640);
}

void MainWindowBase::closeEvent(QCloseEvent* event) {
    // Stores the client area without the window frame, converted from Qt's coordinates by
    // flippedFromQt().
    setRect(platform::flippedFromQt(QRectF(geometry())), SettingsKey::detachedWindowRect);
    OnDemandWindow::closeEvent(event);
}

// ---- settings and editors ----

PreferencesWindowBase::PreferencesWindowBase(WindowViewModel* viewModel, QWidget* parent)
    : OnDemandWindow(platform::L10n::tr("settings.title"), viewModel, parent) {
    resize(600, 420);
}

EditSmartListWindowBase::EditSmartListWindowBase(WindowViewModel* viewModel, QWidget* parent)
    : OnDemandWindow(platform::L10n::tr("edit-smart-list.title"), viewModel, parent) {
    resize(560, 400);
}

EditTextWindowBase::EditTextWindowBase(WindowViewModel* viewModel, QWidget* parent)
    : OnDemandWindow(QString(), viewModel, parent) {
    resize(560, 400);
}

// The constructor leaves the title empty, so it appears once this runs with an item; without an
// item the title is cleared.
void EditTextWindowBase::reloadContent() { setTitle(m_item ? m_item->title() : QString()); }

// ---- the database window ----

DatabaseWindow::DatabaseWindow(QWidget* parent)
    : OnDemandWindow(platform::L10n::tr("menu.database-view"), nullptr, parent) {
    setObjectName(QLatin1String(kFrameAutosaveName));
    resize(1024, 600);
}

void DatabaseWindow::setContent(QWidget* view, PasteList* list) {
    // Deletion waits for the event loop, so the old view may still be finishing an event handler
    // of its own when it is replaced.
    if (m_content) m_content->deleteLater();
    m_list = list;
    m_content = view;
    // A null view just empties the window; the list is still recorded.
    if (!view) return;
    // The layout is made once, for the first view, and reused by later ones. Adding the view makes
    // it a child of the body, which then owns it.
    if (!body()->layout()) {
        auto* layout = new QVBoxLayout(body());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    body()->layout()->addWidget(view);
}

QString DatabaseWindow::frameDefaultsKey() {
    return QStringLiteral("NSWindow Frame %1").arg(QLatin1String(kFrameAutosaveName));
}

// Returns false without touching the geometry when the stored text is missing, cannot be parsed or
// describes an empty rectangle, so the caller can place the window itself.
bool DatabaseWindow::restoreFrame() {
    const auto text = defaults::UserDefaults::standard().stringValue(frameDefaultsKey());
    if (!text) return false;
    const auto rect = platform::rectFromString(*text);
    if (!rect || rect->isEmpty()) return false;
    // Must mirror saveFrame(): both use the client geometry. Mixing in the outer frame would shift
    // the window by its title bar on each save and restore.
    setGeometry(platform::qtFromFlipped(*rect).toRect());
    return true;
}

void DatabaseWindow::saveFrame() const {
    defaults::UserDefaults::standard().set(frameDefaultsKey(),
                                           platform::rectToString(platform::flippedFromQt(QRectF(geometry()))));
}

void DatabaseWindow::closeEvent(QCloseEvent* event) {
    saveFrame();
    OnDemandWindow::closeEvent(event);
}
