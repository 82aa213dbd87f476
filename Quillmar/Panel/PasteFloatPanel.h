#pragma once
// The floating paste panel: the floating panel base with the window view model, one key command
// of its own (Command-W sends a close command for the panel) and the two panel settings that
// the rest of the program reads through it.

#include "PanelKit/FloatPanel.h"
#include "Platform/Input/KeyEvent.h"
#include "Quillmar/Common/PanelSettings.h"
#include "Quillmar/Common/SettingsKey.h"

#include <QPointer>
#include <QString>

#include <array>
#include <optional>

class WindowViewModel;

class PasteFloatPanel : public FloatPanel {
    Q_OBJECT
public:
    // Where the panel appears (the value of the setting appearPosition).
    using AppearPosition = ::AppearPosition;
    // What the panel keeps between showings (the value of the setting keepState).
    using KeepState = ::KeepState;

    PasteFloatPanel(const platform::Rect& contentRect, int styleMask, int backing = 2, bool defer = false,
                    std::shared_ptr<FloatPanelEnvironment> environment = nullptr);

    // The shared window view model; set by the shell right after it makes the panel.
    QPointer<WindowViewModel> windowViewModel;

    // Command-W (exactly that modifier, the character "w") sends close for this panel on
    // showWindow and is consumed; true then. Every other key is left to the base.
    bool handleKeyDown(const input::KeyEvent& event);

    // --- the two settings ---
    // The current appearPosition.
    static AppearPosition appearPosition();
    // The current keepState as 0, 1 or 2.
    static int keepState();
    // An integer setting folded to 0, 1 or 2: 1 and 2 stay, everything else (a missing value
    // included) reads as 0.
    static int readPositionSetting(SettingsKey key);
    static int foldPositionValue(qint64 value);

    // --- the appear positions ---
    static std::optional<AppearPosition> appearPositionFromRawValue(int rawValue);
    // statusItem, cursor, lastPosition.
    static const std::array<AppearPosition, 3>& allAppearPositions();
    static QString description(AppearPosition position);

    // --- the keep-state values, for the settings window ---
    static const std::array<KeepState, 3>& allKeepStates();
    static QString menuTitle(KeepState state);
    static QString explanation(KeepState state);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
