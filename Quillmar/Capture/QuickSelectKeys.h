#pragma once
// The quick-select keys of the panel: while the floating panel or the standalone window has the
// keyboard, holding the quick-paste modifier (setting `quickPaste`, Ctrl by default) shows the
// key labels beside the items, and one of the 36 letter and digit keys pastes the item shown
// with it. Escape leaves search mode, the title field or the preview, or dismisses the panel.
//
//   auto* keys = new QuickSelectKeys(*viewModel, hooks, this);
//   keys->install();   // while capture runs; install() twice still handles each key once
//
// An application-wide event filter; main thread only.

#include "Platform/Input/KeyEvent.h"
#include "Quillmar/Common/CopyPasteAction.h"

#include <QList>
#include <QObject>

#include <functional>

class WindowViewModel;

class QuickSelectKeys : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The floating panel exists and is the active window, or the standalone window is.
        std::function<bool()> isPanelOrMainWindowKey;
        std::function<void()> dismissFloatPanel; // with its animation
        // Unset: whether this session can send keystrokes to other programs.
        std::function<bool()> isAccessibilityTrusted;
        std::function<void()> showAccessibilityAlert;
    };
    QuickSelectKeys(WindowViewModel& viewModel, Hooks hooks, QObject* parent = nullptr);
    ~QuickSelectKeys() override;

    // The keys whose label is a digit, in the order of the labels beside the items: 1 to 9, 0.
    static const QList<QuillmarKeyCode>& numberKeys();

    // Starts and stops looking at the application's key events.
    void install();
    void remove();
    bool isInstalled() const { return m_installed; }

    // True when the event is consumed.
    bool handleLocalKeyEvent(const input::KeyEvent& event);
    // For a key-down with the modifier held: whether a quick paste of that key's item started.
    bool simulatePasteItem(const input::KeyEvent& event);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowViewModel& m_viewModel;
    Hooks m_hooks;
    bool m_installed = false;
};
