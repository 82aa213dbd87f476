#pragma once
// Checks a recorded shortcut before a recorder takes it, in this order: the delegate's own
// check (the Shortcuts tab refuses a combination another row uses), the system-wide hot keys
// (a combination another program has grabbed on this desktop), then the key equivalents of the
// program's own menus.

#include "Platform/Input/Shortcut.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QMenu;

class ShortcutValidatorDelegate {
public:
    virtual ~ShortcutValidatorDelegate() = default;
    // False, with the reason set, when the shortcut must not be used.
    virtual bool shortcutValidatorIsShortcutValid(const input::Shortcut& shortcut, QString* reason) = 0;
    virtual bool shortcutValidatorShouldCheckMenu() { return false; }
    virtual bool shortcutValidatorShouldCheckSystemShortcuts() { return false; }
};

// One key equivalent of a menu item, with the item's path ("Quillmar › Settings...").
struct MenuKeyEquivalent {
    QString path;
    input::Shortcut shortcut;
};

struct ShortcutValidationError {
    enum class Kind { delegate, systemWide, menuItem };
    Kind kind = Kind::delegate;
    QString localizedFailureReason; // "The "Ctrl+V" shortcut can't be used!"
    QString localizedDescription;   // the whole sentence with the reason
};

class ShortcutValidator {
public:
    explicit ShortcutValidator(ShortcutValidatorDelegate* delegate = nullptr) : m_delegate(delegate) {}
    void setDelegate(ShortcutValidatorDelegate* delegate) { m_delegate = delegate; }

    // None when the shortcut may be used.
    std::optional<ShortcutValidationError> validate(const input::Shortcut& shortcut) const;
    bool isShortcutValid(const input::Shortcut& shortcut) const { return !validate(shortcut); }

    // Whether another program holds the combination (default: isTakenBySystem).
    void setSystemWideCheck(std::function<bool(const input::Shortcut&)> isTaken) { m_isTaken = std::move(isTaken); }
    // The menu key equivalents to check against (default: none).
    void setMenuKeyEquivalents(std::function<QList<MenuKeyEquivalent>()> provider) { m_menu = std::move(provider); }

    // Tries a grab of the combination: true only when the X server refuses it because another
    // client holds it. Combinations this program holds itself count as free, and without an
    // X11 session nothing can be told (false).
    static bool isTakenBySystem(const input::Shortcut& shortcut);
    // The key equivalents of a menu and its submenus, each with its path under `prefix`.
    static QList<MenuKeyEquivalent> keyEquivalents(const QMenu* menu, const QString& prefix = {});

private:
    ShortcutValidatorDelegate* m_delegate;
    std::function<bool(const input::Shortcut&)> m_isTaken;
    std::function<QList<MenuKeyEquivalent>()> m_menu;
};
