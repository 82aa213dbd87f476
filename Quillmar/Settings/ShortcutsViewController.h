#pragma once
// The Shortcuts tab: one recorder row per shortcut action and two pop-ups for the modifier key
// held while pasting. Every change is stored at once; the shell registers the shortcuts again
// whenever one of their settings changes.

#include "Quillmar/Browser/HoldModifierKey.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Settings/PreferencesWindowController.h"
#include "Quillmar/Settings/SettingsEnvironment.h"
#include "Quillmar/Settings/ShortcutRecorder.h"
#include "Quillmar/Settings/ShortcutValidator.h"

#include <QMessageBox>
#include <QPointer>

#include <array>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QMessageBox;

// The four hold keys in case order, and each one's title ("Hold Ctrl Key"), written with the
// keys the user presses here.
const std::array<HoldModifierKey, 4>& allHoldModifierKeys();
QString title(HoldModifierKey key);

struct ShortcutDescriptor {
    QString title;      // the row's label
    QString defaultKey; // the settings key of the row's shortcut
};

// F1 to F20 by their key codes: these may be recorded with any modifiers, none included.
bool isFunctionKey(std::uint16_t keyCode);

class ShortcutsViewController : public PreferencesTabController,
                                public ShortcutRecorderDelegate,
                                public ShortcutValidatorDelegate {
    Q_OBJECT
public:
    explicit ShortcutsViewController(SettingsEnvironment environment, QObject* parent = nullptr);

    QLabel* shortcutsDescriptionLabel = nullptr;
    QWidget* shortcutsContainerView = nullptr;
    QGridLayout* gridView = nullptr;
    ShortcutValidator validator;
    std::vector<ShortcutDescriptor> shortcutDescriptors;
    QPointer<ShortcutRecorderControl> currentRecordingControl;
    QComboBox* quickPastePopUp = nullptr;
    QComboBox* plainTextModePopUp = nullptr;

    // The recorder of a row (0 to 7).
    ShortcutRecorderControl* recorder(int row) const;
    // The refusal shown last (null once closed).
    QMessageBox* refusalSheet() const { return m_sheet; }

    // The first row takes the keyboard focus, so Space starts recording it.
    void viewWillAppear() override;

    void onQuickPasteChanged();
    void onPlainTextChanged();

    // ShortcutRecorderDelegate
    bool shortcutRecorderShouldBeginRecording(ShortcutRecorderControl* control) override;
    bool shortcutRecorderCanRecordWithAnyModifiers(ShortcutRecorderControl* control, std::uint16_t keyCode) override;
    bool shortcutRecorderCanTakeShortcut(ShortcutRecorderControl* control, const input::Shortcut& shortcut) override;
    void shortcutRecorderDidEndRecording(ShortcutRecorderControl* control) override;
    // ShortcutValidatorDelegate
    bool shortcutValidatorIsShortcutValid(const input::Shortcut& shortcut, QString* reason) override;
    bool shortcutValidatorShouldCheckMenu() override { return true; }
    bool shortcutValidatorShouldCheckSystemShortcuts() override { return true; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QComboBox* makeHoldKeyPopUp(SettingsKey key, HoldModifierKey fallback);
    void showStoredShortcut(int row);
    void showStoredHoldKey(QComboBox* popUp, SettingsKey key, HoldModifierKey fallback);

    SettingsEnvironment m_env;
    std::vector<ShortcutRecorderControl*> m_recorders;
    QPointer<QMessageBox> m_sheet;
};
