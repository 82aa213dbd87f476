#include "Quillmar/Settings/ShortcutValidator.h"

#include "Platform/Core/L10n.h"
#include "Platform/Input/GlobalHotKeys.h"
#include "Quillmar/Settings/ShortcutRecorder.h"

#include <QAction>
#include <QMenu>

namespace {

// The recorder's table is keyed by its English texts.
constexpr const char* kBundle = "ShortcutRecorder";
constexpr const char* kCantBeUsed = "The \"%@\" shortcut can't be used!";
constexpr const char* kBecause = "The \"%@\" shortcut can't be used because %@.";
constexpr const char* kSystemWide =
    "The \"%@\" shortcut can't be used because it's already used by a system-wide keyboard shortcut. If you really "
    "want to use this shortcut, most shortcuts can be changed in the Keyboard panel in System Preferences.";
constexpr const char* kMenuItem = "The \"%@\" shortcut can't be used because it's already used by the \"%@\" menu item.";

const platform::L10nTable kStrings(kBundle, {
    {kCantBeUsed, kCantBeUsed},
    {kBecause, kBecause},
    // Here the hot key belongs to another program or to the desktop's own keyboard settings.
    {kSystemWide, "The \"%@\" shortcut can't be used because it's already used by a system-wide keyboard shortcut. "
                  "If you really want to use this shortcut, change it in the program that uses it or in the "
                  "keyboard settings of your desktop."},
    {kMenuItem, kMenuItem},
});

ShortcutValidationError makeError(ShortcutValidationError::Kind kind, const QString& description,
                                  const QString& display) {
    ShortcutValidationError e;
    e.kind = kind;
    e.localizedFailureReason = platform::L10n::string(kBundle, kCantBeUsed, display);
    e.localizedDescription = description;
    return e;
}

} // namespace

std::optional<ShortcutValidationError> ShortcutValidator::validate(const input::Shortcut& shortcut) const {
    const QString display = shortcutDisplayText(shortcut);
    if (m_delegate) {
        QString reason;
        if (!m_delegate->shortcutValidatorIsShortcutValid(shortcut, &reason) || !reason.isEmpty())
            return makeError(ShortcutValidationError::Kind::delegate,
                             platform::L10n::string(kBundle, kBecause, display, reason), display);
    }
    if (m_delegate && m_delegate->shortcutValidatorShouldCheckSystemShortcuts()) {
        const bool taken = m_isTaken ? m_isTaken(shortcut) : isTakenBySystem(shortcut);
        if (taken)
            return makeError(ShortcutValidationError::Kind::systemWide,
                             platform::L10n::string(kBundle, kSystemWide, display), display);
    }
    if (m_delegate && m_delegate->shortcutValidatorShouldCheckMenu() && m_menu) {
        for (const MenuKeyEquivalent& item : m_menu()) {
            if (item.shortcut == shortcut)
                return makeError(ShortcutValidationError::Kind::menuItem,
                                 platform::L10n::string(kBundle, kMenuItem, display, item.path), display);
        }
    }
    return std::nullopt;
}

bool ShortcutValidator::isTakenBySystem(const input::Shortcut& shortcut) {
    auto& monitor = input::GlobalShortcutMonitor::shared();
    const auto result = monitor.addAction(shortcut, [] { return false; });
    if (result.ok()) monitor.removeAction(result.id);
    return result.status == input::GlobalShortcutMonitor::Status::AlreadyTaken;
}

QList<MenuKeyEquivalent> ShortcutValidator::keyEquivalents(const QMenu* menu, const QString& prefix) {
    QList<MenuKeyEquivalent> out;
    if (!menu) return out;
    const QString base = prefix.isEmpty() ? menu->title() : prefix;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        QString title = action->text();
        title.remove('&');
        const QString path = base.isEmpty() ? title : base + QStringLiteral(" › ") + title;
        if (const QMenu* sub = action->menu()) {
            out += keyEquivalents(sub, path);
            continue;
        }
        for (const QKeySequence& sequence : action->shortcuts()) {
            if (sequence.isEmpty()) continue;
            const QKeyCombination combination = sequence[0];
            const auto code = input::virtualKeyFromQtKey(int(combination.key()));
            if (!code) continue;
            input::Shortcut s;
            s.keyCode = *code;
            s.modifierFlags = input::flagsFromQt(combination.keyboardModifiers());
            out << MenuKeyEquivalent{path, s};
        }
    }
    return out;
}
