#pragma once
// The status menu: built anew each time it opens, so titles and check marks show the state of
// that moment. The menu is first described as data (entries), then made into a QMenu.
//
// No entry has a key equivalent. An entry names its action the way the application delegate's
// slots are named ("onOpenSettingsWindow:"); choosing it calls that slot on the menu responder
// (the application delegate) with the QAction as sender. "terminate:" quits the application.

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QObject;
class QWidget;
class WindowViewModel;

struct StatusMenuEntry {
    enum class Kind { item, separator, submenu };
    Kind kind = Kind::item;
    QString title;
    QString action;       // empty for separators and the submenu's own entry
    int tag = 0;
    bool checkable = false;
    bool checked = false;
    QList<StatusMenuEntry> submenu;
    // One of a set of choices: the exclusive entries of one menu form a group of which at most
    // one is checked, and choosing one moves the mark to it.
    bool exclusive = false;

    static StatusMenuEntry separator() { return {Kind::separator, {}, {}, 0, false, false, {}, false}; }
    bool operator==(const StatusMenuEntry&) const = default;
};

// What the menu shows.
struct StatusMenuState {
    bool monitoringPaused = false;   // WindowViewModel::stopMonitorPasteboard
    double monitorInterval = 0.5;    // the setting monitorPasteboardInterval, compared exactly
    bool optionHeld = false;         // Alt held while the menu is built
    bool autoStartEnabled = false;   // launch at login is on
    bool operator==(const StatusMenuState&) const = default;
};

// The state now: the view model's pause, the settings, the held keys, the autostart entry.
StatusMenuState currentStatusMenuState(const WindowViewModel& viewModel);

// The entries in order: monitoring switch, interval submenu, database entry, settings, start
// at login, about, feedback, quit (with their separators).
QList<StatusMenuEntry> statusMenuEntries(const StatusMenuState& state);

// Seconds of an interval entry's tag: 0 -> 0.1, 1 -> 0.5, 2 -> 1.0, anything else 0.5.
double monitorIntervalForMenuTag(int tag);

// The QMenu for the entries. Each action carries the properties "action" (its selector) and
// "tag"; its title, check state and submenu as the entry says. The exclusive entries of a menu
// share one exclusive QActionGroup.
QMenu* makeMenu(const QList<StatusMenuEntry>& entries, QWidget* parent = nullptr);

// The object whose slots receive the menu's actions (the application delegate); none: the
// actions do nothing.
void setStatusMenuResponder(QObject* responder);
QObject* statusMenuResponder();
// Carries out an action of the menu as the responder would receive it.
void performStatusMenuAction(QAction* action);
