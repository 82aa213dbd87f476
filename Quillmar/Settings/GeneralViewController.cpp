/*
 * Runs the general settings tab: start at login, updates, feedback, quitting and the sound
 * switches. Nearly all actions are handed to callbacks of the settings environment, and only the
 * sound switches and the beta flag are written to a store here. The sound boxes mirror stored
 * values and are refreshed whenever those keys change, so a change made outside this tab shows up
 * too. loadView has to run before viewDidLoad, which fills the widgets it made.
 */
#include "Quillmar/Settings/GeneralViewController.h"

#include "AppKitExtensions/Bundle.h"
#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Settings/LinkedText.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const platform::Logger& logger() {
    static const platform::Logger l("General");
    return l;
}

// Keys are matched as plain strings, including odd ones such as "general.quit:" with its colon.
// Each %@ is filled in order by the further arguments of tr, as with version and build.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"general.launch", "Launch:"},
    {"menu.start-at-login", "Start at Login"},
    {"general.support", "Support"},
    {"general.send-feedback", "Send Feedback"},
    {"general.quit:", "Quit:"},
    {"general.quit-%@", "Quit %@"},
    {"general.sound", "Sound:"},
    {"general.enable-sound-effect", "Enable Sound Effect"},
    // The desktop's do-not-disturb mode is what silences the sound here.
    {"general.stop-playing-sound-in-focus-mode", "Stop Playing Sound in Do Not Disturb Mode"},
    {"general.updates", "Updates:"},
    {"general.check-for-updates", "Check for Updates"},
    {"general.current-version: %@ (%@)", "Current Version: %@ (%@)"},
    {"general.check-beta-updates.turn-off", "Would you like to turn off beta updates?"},
    {"general.check-beta-updates.turn-on", "Would you like to check for beta updates?"},
    {"general.focus-mode-not-authorized", "Do Not Disturb cannot be read"},
    {"general.focus-mode-not-authorized.description",
     "This desktop does not tell other programs whether Do Not Disturb is on, so the sound keeps playing. The "
     "setting stays on and takes effect on a desktop that tells."},
    {"common.ok", "OK"},
    {"common.cancel", "Cancel"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

// Stored when the sound is switched on. Switching off overwrites the name, so a different sound
// chosen before does not come back.
constexpr const char* kDefaultSoundName = "Frog";

QLabel* rowTitle(const char* key) {
    auto* label = new QLabel(localized(key));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

GeneralViewController::GeneralViewController(SettingsEnvironment environment, QObject* parent)
    : PreferencesTabController(parent), m_env(environment.resolved()) {}

// Builds the grid and wires the signals, with titles in column 0 and controls in column 1. Texts
// and states follow in viewDidLoad.
QWidget* GeneralViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("GeneralView"));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setContentsMargins(40, 24, 40, 24);

    launchLabel = new QLabel;
    autoStartButton = new QCheckBox;
    updatesLabel = new QLabel;
    versionLabel = new QLabel;
    checkForUpdatesButton = new QPushButton;
    supportLabel = new QLabel;
    sendFeedbackButton = new QPushButton;
    emailLabel = new QLabel;
    quitLabel = new QLabel;
    quitAppButton = new QPushButton;
    soundLabel = new QLabel;
    enableSoundEffectButton = new QCheckBox;
    stopPlayingSoundInFocusModeButton = new QCheckBox;
    for (QLabel* l : {launchLabel, updatesLabel, supportLabel, quitLabel, soundLabel})
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QPushButton* b : {checkForUpdatesButton, sendFeedbackButton, quitAppButton})
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The row number moves on only with the widget in column 1, so a title shares the row of the
    // control after it. The launch title and its box both take row 0, the update title and button
    // row 1; the version then sits alone in row 2 under that button.
    int row = 0;
    grid->addWidget(launchLabel, row, 0);
    grid->addWidget(autoStartButton, row++, 1);
    grid->addWidget(updatesLabel, row, 0);
    grid->addWidget(checkForUpdatesButton, row++, 1, Qt::AlignLeft);
    grid->addWidget(versionLabel, row++, 1);
    grid->addWidget(supportLabel, row, 0);
    grid->addWidget(sendFeedbackButton, row++, 1, Qt::AlignLeft);
    grid->addWidget(emailLabel, row++, 1);
    grid->addWidget(quitLabel, row, 0);
    grid->addWidget(quitAppButton, row++, 1, Qt::AlignLeft);
    grid->addWidget(soundLabel, row, 0);
    grid->addWidget(enableSoundEffectButton, row++, 1);
    grid->addWidget(stopPlayingSoundInFocusModeButton, row++, 1);
    grid->setColumnStretch(1, 1);

    auto* outer = new QVBoxLayout(view);
    outer->addLayout(grid);
    outer->addStretch(1);

    // clicked is not emitted by setChecked, so neither filling the boxes nor putting one back runs
    // its handler again.
    connect(autoStartButton, &QCheckBox::clicked, this, [this] { onToggleAutoStart(); });
    // The modifier keys are queried at the click and passed on as a value, so onCheckForUpdates
    // does not read the keyboard itself.
    connect(checkForUpdatesButton, &QPushButton::clicked, this,
            [this] { onCheckForUpdates(QGuiApplication::queryKeyboardModifiers()); });
    connect(sendFeedbackButton, &QPushButton::clicked, this, [this] { onSendFeedback(); });
    connect(quitAppButton, &QPushButton::clicked, this, [this] { onQuit(); });
    connect(enableSoundEffectButton, &QCheckBox::clicked, this, [this] { onToggleEnableSoundEffect(); });
    connect(stopPlayingSoundInFocusModeButton, &QCheckBox::clicked, this,
            [this] { onToggleStopPlayingSoundInFocusMode(); });
    return view;
}

void GeneralViewController::viewDidLoad() {
    launchLabel->setText(localized("general.launch"));
    autoStartButton->setText(localized("menu.start-at-login"));
    // The state comes from the environment, not from the settings store.
    autoStartButton->setChecked(m_env.isAutoStartEnabled());
    supportLabel->setText(localized("general.support"));

    // The address and the mail link are optional callbacks. Without an address the whole label is
    // hidden below.
    const QString address = m_env.supportAddress ? m_env.supportAddress() : QString();
    QFont small = emailLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setLinkedText(emailLabel, QStringLiteral("Email: ") + address, address,
                  m_env.feedbackMailtoURLString ? m_env.feedbackMailtoURLString() : QString(), small,
                  emailLabel->palette().color(QPalette::PlaceholderText));
    emailLabel->setVisible(!address.isEmpty());

    sendFeedbackButton->setText(localized("general.send-feedback"));
    quitLabel->setText(localized("general.quit:"));
    quitAppButton->setText(platform::L10n::tr(QStringLiteral("general.quit-%@"), QString::fromLatin1(platform::kAppName)));
    soundLabel->setText(localized("general.sound"));
    enableSoundEffectButton->setText(localized("general.enable-sound-effect"));
    stopPlayingSoundInFocusModeButton->setText(localized("general.stop-playing-sound-in-focus-mode"));
    refreshSoundStates();
    updatesLabel->setText(localized("general.updates"));
    checkForUpdatesButton->setText(localized("general.check-for-updates"));
    const auto [version, build] = appkit::versionAndBuild();
    versionLabel->setText(platform::L10n::tr(QStringLiteral("general.current-version: %@ (%@)"), version, build));

    // A change made elsewhere (the other process, the status menu) shows here too.
    defaults::UserDefaults& store = m_env.settingsStore();
    store.observe(SettingsKey::soundEffectName, view(), [this] { refreshSoundStates(); });
    store.observe(SettingsKey::stopPlayingSoundInFocusMode, view(), [this] { refreshSoundStates(); });
}

// There is no separate on/off value for the sound: a non-empty effect name means on. "Frog" ticks
// the box, an empty or absent name clears it.
void GeneralViewController::refreshSoundStates() {
    const defaults::UserDefaults& store = m_env.settingsStore();
    const auto name = store.stringValue(SettingsKey::soundEffectName);
    enableSoundEffectButton->setChecked(name && !name->isEmpty());
    stopPlayingSoundInFocusModeButton->setChecked(store.boolValue(SettingsKey::stopPlayingSoundInFocusMode));
}

// The box has already flipped when this runs. If the environment reports an error, the box returns
// to its former state, so it does not claim a setting that was not made.
void GeneralViewController::onToggleAutoStart() {
    const bool wanted = autoStartButton->isChecked();
    if (const auto error = m_env.setAutoStart(wanted)) {
        autoStartButton->setChecked(!wanted);
        logger().error("Set auto start failed: %{public}s", *error);
        m_env.showSetAutoStartFailedAlert(*error);
    }
}

// With Alt held, first offers to flip the beta setting; the update check follows in any case, even
// after Cancel.
void GeneralViewController::onCheckForUpdates(Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::AltModifier) {
        defaults::UserDefaults& standard = m_env.standardStore();
        const bool beta = standard.boolValue(m_env.betaUpdatesKey);
        QMessageBox box(view() ? view()->window() : nullptr);
        box.setIcon(QMessageBox::Information);
        box.setTextFormat(Qt::PlainText);
        box.setText(beta ? localized("general.check-beta-updates.turn-off") : localized("general.check-beta-updates.turn-on"));
        QPushButton* ok = box.addButton(localized("common.ok"), QMessageBox::AcceptRole);
        box.addButton(localized("common.cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(ok);
        m_env.runModal(box);
        // Written before the check below starts, so that the check can already go by the new
        // choice. Only OK flips the value; Cancel or closing the box keeps it.
        if (box.clickedButton() == ok) standard.set(m_env.betaUpdatesKey, !beta);
    }
    if (m_env.checkForUpdates) m_env.checkForUpdates();
}

void GeneralViewController::onSendFeedback() {
    // The callback is optional; without one the button does nothing.
    if (m_env.sendFeedbackMail) m_env.sendFeedbackMail();
}

void GeneralViewController::onQuit() { m_env.quit(); }

void GeneralViewController::onToggleEnableSoundEffect() {
    // The stored value decides, not the box.
    defaults::UserDefaults& store = m_env.settingsStore();
    // Flips what is stored: with "Frog" stored an empty name is written, with nothing stored
    // "Frog" is. If the box was out of step, refreshSoundStates sets it right when the change is
    // reported.
    const auto name = store.stringValue(SettingsKey::soundEffectName);
    store.set(SettingsKey::soundEffectName,
              name && !name->isEmpty() ? QString() : QString::fromLatin1(kDefaultSoundName));
}

// Stores the choice first and then, only when switching on, asks whether the desktop tells its
// state at all. The answer affects just the message, not the stored value.
void GeneralViewController::onToggleStopPlayingSoundInFocusMode() {
    const bool on = stopPlayingSoundInFocusModeButton->isChecked();
    m_env.settingsStore().set(SettingsKey::stopPlayingSoundInFocusMode, on);
    if (!on) return;
    // The answer may come after the settings window is closed. The guarded pointer is then null
    // and the message opens without a parent.
    QPointer<QWidget> window = view() ? view()->window() : nullptr;
    // The callback gets its own copy of the environment and does not capture this, so it still
    // works if the controller is gone by then.
    SettingsEnvironment env = m_env;
    m_env.queryDoNotDisturbAvailable([env, window](bool available) {
        logger().debug("Do-not-disturb state readable: %{public}s", available ? "yes" : "no");
        if (available) return;
        // The setting keeps the user's choice either way.
        QMessageBox box(window.data());
        box.setIcon(QMessageBox::Information);
        box.setTextFormat(Qt::PlainText);
        box.setText(localized("general.focus-mode-not-authorized"));
        box.setInformativeText(localized("general.focus-mode-not-authorized.description"));
        box.addButton(localized("common.ok"), QMessageBox::AcceptRole);
        env.runModal(box);
    });
}
