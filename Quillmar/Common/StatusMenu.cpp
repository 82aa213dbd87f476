/*
 * Builds the status menu in three steps: a snapshot of the current state, a list of plain entries
 * derived from that snapshot alone, and a QMenu made from the entries. Each menu action carries
 * its selector and tag as properties. Triggering one leads to performStatusMenuAction, which quits
 * the application or calls the slot of that name on the registered responder. The responder is
 * looked up at that moment, so it may be set after a menu has been made.
 */
#include "Quillmar/Common/StatusMenu.h"

#include "AutoStartKit/AutoStart.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowViewModel.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>

namespace {
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"menu.stop-monitoring-clipboard", "Stop Monitoring Clipboard"},
    {"menu.resume-monitoring-clipboard", "Resume Monitoring Clipboard"},
    {"menu.clipboard-monitoring-interval", "Clipboard Monitoring Interval"},
    {"menu.very-frequent", "Very Frequent (0.1 Second)"},
    {"menu.frequent", "Frequent (0.5 Second)"},
    {"menu.normal", "Normal (1 Second)"},
    {"menu.database-view", "Database View"},
    {"menu.settings...", "Settings..."},
    {"menu.start-at-login", "Start at Login"},
    {"settings.about", "About"},
    {"general.send-feedback", "Send Feedback"},
    {"menu.quit", "Quit"},
});

const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}

// A guarded pointer: it turns null when the responder is destroyed, and menu actions then do
// nothing instead of reaching a dead object.
QPointer<QObject>& responder() {
    static QPointer<QObject> r;
    return r;
}

StatusMenuEntry item(const QString& key, const QString& action, int tag = 0) {
    return {StatusMenuEntry::Kind::item, platform::L10n::tr(key), action, tag, false, false, {}, false};
}
StatusMenuEntry checkItem(const QString& key, const QString& action, int tag, bool on) {
    auto e = item(key, action, tag);
    e.checkable = true;
    e.checked = on;
    return e;
}
StatusMenuEntry choiceItem(const QString& key, const QString& action, int tag, bool on) {
    auto e = checkItem(key, action, tag, on);
    e.exclusive = true;
    return e;
}
} // namespace

StatusMenuState currentStatusMenuState(const WindowViewModel& viewModel) {
    StatusMenuState s;
    s.monitoringPaused = viewModel.stopMonitorPasteboard();
    s.monitorInterval = sharedDefaults().doubleValue(SettingsKey::monitorPasteboardInterval);
    // Asks the window system for the keys held right now; keyboardModifiers() would give the state
    // as of the last event Qt delivered.
    s.optionHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    s.autoStartEnabled = AutoStartHelper::isAutoStartEnabled();
    return s;
}

QList<StatusMenuEntry> statusMenuEntries(const StatusMenuState& state) {
    QList<StatusMenuEntry> menu;
    // Both titles carry the same selector, so the receiving slot has to toggle the state rather
    // than set a fixed one.
    menu << item(state.monitoringPaused ? "menu.resume-monitoring-clipboard" : "menu.stop-monitoring-clipboard",
                 "onTogglePauseAndResumeQuillmar:");

    StatusMenuEntry interval = item("menu.clipboard-monitoring-interval", QString());
    interval.kind = StatusMenuEntry::Kind::submenu;
    const QString setInterval = "onSetMonitorPasteboardInterval:";
    // The tags 0, 1 and 2 and the values beside them must agree with monitorIntervalForMenuTag.
    // The comparison is exact: a stored 0.5 marks the second entry, while 0.3 marks none of the
    // three.
    interval.submenu << choiceItem("menu.very-frequent", setInterval, 0, state.monitorInterval == 0.1)
                     << choiceItem("menu.frequent", setInterval, 1, state.monitorInterval == 0.5)
                     << choiceItem("menu.normal", setInterval, 2, state.monitorInterval == 1.0)
                     << StatusMenuEntry::separator();
    menu << interval;

    menu << StatusMenuEntry::separator();
    // Alt swaps one entry for the other. The choice is fixed once the entries are built, so
    // pressing Alt while the menu is open changes nothing.
    if (state.optionHeld)
        menu << StatusMenuEntry{StatusMenuEntry::Kind::item, "Change Database Folder", "onChangeDatabaseFolder:", 0,
                                false, false, {}, false};
    else menu << item("menu.database-view", "onOpenDatabase:");
    menu << StatusMenuEntry::separator();
    menu << item("menu.settings...", "onOpenSettingsWindow:");
    menu << checkItem("menu.start-at-login", "onToggleStartAtLogin:", 0, state.autoStartEnabled);
    menu << StatusMenuEntry::separator();
    menu << item("settings.about", "onAbout:");
    menu << item("general.send-feedback", "onSendFeedback:");
    menu << StatusMenuEntry::separator();
    menu << item("menu.quit", "terminate:");
    return menu;
}

double monitorIntervalForMenuTag(int tag) {
    switch (tag) {
    case 0: return 0.1;
    case 1: return 0.5;
    case 2: return 1.0;
    default: return 0.5;
    }
}

// Calls itself for submenus. Each call has its own action group, so exclusive entries in a submenu
// do not affect those of the menu above it. The submenu, the actions and the group are children of
// the menu they belong to and are deleted with it; the caller owns the top menu through parent.
QMenu* makeMenu(const QList<StatusMenuEntry>& entries, QWidget* parent) {
    auto* menu = new QMenu(parent);
    QActionGroup* choices = nullptr;
    for (const auto& e : entries) {
        switch (e.kind) {
        case StatusMenuEntry::Kind::separator: menu->addSeparator(); break;
        case StatusMenuEntry::Kind::submenu: {
            QMenu* sub = makeMenu(e.submenu, menu);
            sub->setTitle(e.title);
            menu->addMenu(sub);
            break;
        }
        case StatusMenuEntry::Kind::item: {
            QAction* a = menu->addAction(e.title);
            a->setProperty("action", e.action);
            a->setProperty("tag", e.tag);
            // An exclusive entry is made checkable even if its own flag is off, since the group
            // can only mark checkable actions.
            a->setCheckable(e.checkable || e.exclusive);
            if (e.exclusive) {
                // Created at the first exclusive entry, so a menu without choices gets no group.
                if (!choices) choices = new QActionGroup(menu); // exclusive: the chosen one stays marked
                choices->addAction(a);
            }
            // setChecked emits toggled but not triggered, so setting the mark while building does
            // not carry out the action.
            a->setChecked(e.checked);
            // The action is also the context object, so the connection ends with it and the
            // captured pointer cannot outlive it.
            QObject::connect(a, &QAction::triggered, a, [a] { performStatusMenuAction(a); });
            break;
        }
        }
    }
    return menu;
}

void setStatusMenuResponder(QObject* r) { responder() = r; }
QObject* statusMenuResponder() { return responder().data(); }

void performStatusMenuAction(QAction* action) {
    if (!action) return;
    const QString selector = action->property("action").toString();
    // Handled before the responder is looked up, so quitting works even when none is set.
    if (selector == "terminate:") {
        QCoreApplication::quit();
        return;
    }
    QObject* target = responder().data();
    if (!target || selector.isEmpty()) return;
    QString slot = selector;
    // Qt slot names have no colon: "onAbout:" becomes "onAbout".
    if (slot.endsWith(':')) slot.chop(1);
    // Finds the slot by name at run time, so renaming a slot on the responder breaks its entry
    // without a compile error. The slot must be invokable and take one QObject*, from which it can
    // read the tag. The direct connection runs it before this call returns; false means no
    // matching method was found, which is logged.
    if (!QMetaObject::invokeMethod(target, slot.toLatin1().constData(), Qt::DirectConnection,
                                   Q_ARG(QObject*, action)))
        log().error("No receiver for the menu action %{public}s", selector);
}

QMenu* WindowViewModel::makeStatusMenu(QWidget* parent) {
    return makeMenu(statusMenuEntries(currentStatusMenuState(*this)), parent);
}
