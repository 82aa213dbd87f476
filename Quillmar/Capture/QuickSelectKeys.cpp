/*
 * Watches key events across the application and turns them into quick-paste and Escape actions on
 * the view model. Once installed, `eventFilter` converts each key event that reaches a window and
 * passes it to `handleLocalKeyEvent`, which acts only while the hooks report the panel or main
 * window as key. Returning true consumes the event; false lets it travel on to the focused widget.
 */
#include "Quillmar/Capture/QuickSelectKeys.h"

#include "Platform/Core/Logger.h"
#include "Platform/Input/Keystrokes.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Capture/AccessibilityPrompt.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>

namespace {

const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}

bool modifierHeld(const input::KeyEvent& event) {
    const qint64 mask = sharedDefaults().integer(SettingsKey::quickPaste);
    Q_ASSERT(mask >= 0);
    if (mask < 0) return false;
    const input::ModifierFlags bits = input::ModifierFlags(mask);
    // Every bit of the mask must be down, and further modifiers do no harm: mask 6 matches flags 7
    // but not flags 4.
    return (event.deviceIndependentFlags() & bits) == bits;
}

} // namespace

QuickSelectKeys::QuickSelectKeys(WindowViewModel& viewModel, Hooks hooks, QObject* parent)
    : QObject(parent), m_viewModel(viewModel), m_hooks(std::move(hooks)) {}

QuickSelectKeys::~QuickSelectKeys() { remove(); }

const QList<QuillmarKeyCode>& QuickSelectKeys::numberKeys() {
    // Built once on first use, in the order of `allQuillmarKeyCodes()`; a key qualifies when its
    // label is exactly one digit.
    static const QList<QuillmarKeyCode> keys = [] {
        QList<QuillmarKeyCode> out;
        for (QuillmarKeyCode key : allQuillmarKeyCodes()) {
            const QString label = displayCharacter(key);
            if (label.size() == 1 && label[0].isDigit()) out.append(key);
        }
        return out;
    }();
    return keys;
}

void QuickSelectKeys::install() {
    if (m_installed || !QCoreApplication::instance()) return;
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

void QuickSelectKeys::remove() {
    if (!m_installed) return;
    // The destructor also comes through here, possibly after the application object is gone, hence
    // the null check.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
}

bool QuickSelectKeys::eventFilter(QObject* watched, QEvent* event) {
    // A key event goes to the window first, then to its focus widget and that widget's parents;
    // it is looked at once, at the window.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWindowType())
        return QObject::eventFilter(watched, event);
    const auto key = input::KeyEvent::fromQKeyEvent(*static_cast<QKeyEvent*>(event));
    // An event with no counterpart in `input::KeyEvent` is not consumed.
    return key && handleLocalKeyEvent(*key);
}

bool QuickSelectKeys::handleLocalKeyEvent(const input::KeyEvent& event) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    if (!m_hooks.isPanelOrMainWindowKey || !m_hooks.isPanelOrMainWindowKey()) return false;
    const bool held = modifierHeld(event);

    switch (event.type) {
    case input::KeyEvent::Type::FlagsChanged:
        // The mode follows the modifier on each flags change, and the event is still passed on so
        // that other widgets see it.
        m_viewModel.quickInsertMode = held ? QuickInsertMode::insertOnly : QuickInsertMode::turnOff;
        break;
    case input::KeyEvent::Type::KeyDown:
        // The key, not its characters: what is typed into the search field is not logged.
        log().debug("Key code is %d", int(event.keyCode));
        if (held) {
            // A failed quick paste falls through to the end, so the key reaches the focused
            // widget. Escape pressed with the modifier held also takes this branch and never the
            // one below.
            if (simulatePasteItem(event)) return true;
        } else if (event.keyCode == input::vk::Escape) {
            // One Escape undoes one thing, in this order: search mode, title field focus, the
            // quick preview, then the panel. With search active and a preview open, the first
            // press only leaves search. The key is consumed in each case, even when no dismiss
            // hook is set.
            if (m_viewModel.inSearchMode.get()) m_viewModel.quitSearchMode.send();
            else if (m_viewModel.titleTextFieldFocused.get()) m_viewModel.loseTitleFieldFocus.send();
            else if (!m_viewModel.isDisplayingQuickPreview) {
                if (m_hooks.dismissFloatPanel) m_hooks.dismissFloatPanel();
            } else m_viewModel.closeQuickPreivew.send();
            return true;
        }
        break;
    case input::KeyEvent::Type::KeyUp: break;
    }
    log().debug("Pass event to first responder to handle");
    return false;
}

bool QuickSelectKeys::simulatePasteItem(const input::KeyEvent& event) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    const auto key = quillmarKeyCodeFromKeyCode(event.keyCode);
    // Tested before the permission, so a key that stands for no available item never brings up the
    // accessibility alert.
    if (!key || !m_viewModel.availableKeyCodes.contains(*key)) {
        log().info("Simulate paste item: no avaiable key code");
        return false;
    }
    // The hook, when set, replaces the system query altogether.
    const bool trusted = m_hooks.isAccessibilityTrusted ? m_hooks.isAccessibilityTrusted() : input::isAccessibilityTrusted(false);
    if (trusted) {
        m_viewModel.performQuickInsert.send(*key);
        return true;
    }
    log().error("Simulate paste item: accessibility permission denied");
    if (m_hooks.showAccessibilityAlert) m_hooks.showAccessibilityAlert();
    // Nothing was pasted, so the caller must not consume the key.
    return false;
}
