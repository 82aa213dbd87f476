#pragma once
// The General tab: launch at login, the version and the update check, feedback and the support
// address, Quit, and the capture sound with its do-not-disturb silencing. Every control acts at
// once; there is no Apply button.

#include "Quillmar/Settings/PreferencesWindowController.h"
#include "Quillmar/Settings/SettingsEnvironment.h"

#include <QPointer>

class QCheckBox;
class QLabel;
class QPushButton;

class GeneralViewController : public PreferencesTabController {
    Q_OBJECT
public:
    explicit GeneralViewController(SettingsEnvironment environment, QObject* parent = nullptr);

    // Outlets, made with the view.
    QLabel* launchLabel = nullptr;
    QCheckBox* autoStartButton = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* updatesLabel = nullptr;
    QPushButton* checkForUpdatesButton = nullptr;
    QLabel* supportLabel = nullptr;
    QPushButton* sendFeedbackButton = nullptr;
    QLabel* emailLabel = nullptr;
    QLabel* quitLabel = nullptr;
    QPushButton* quitAppButton = nullptr;
    QLabel* soundLabel = nullptr;
    QCheckBox* enableSoundEffectButton = nullptr;
    QCheckBox* stopPlayingSoundInFocusModeButton = nullptr;

    // Actions.
    void onToggleAutoStart();
    // With Alt (the Option key) held, asks first whether to switch the beta channel.
    void onCheckForUpdates(Qt::KeyboardModifiers modifiers);
    void onSendFeedback();
    void onQuit();
    void onToggleEnableSoundEffect();
    void onToggleStopPlayingSoundInFocusMode();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void refreshSoundStates();

    SettingsEnvironment m_env;
};
