/*
 * Builds the tab in two passes and stores each change as it is made. loadView makes the widgets
 * without text or state and wires the clicks; viewDidLoad then needs those widgets to exist, and
 * fills in the texts and the stored states. From then on a click runs its handler, which passes
 * the box and its key to setDefaultsBool. Reading and writing use the same settings store, so the
 * key in a handler has to match the key read for that box in viewDidLoad.
 */
#include "Quillmar/Settings/LabsViewController.h"

#include "Platform/Core/L10n.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Settings/AdvancedViewController.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"labs.description", "Features in Labs are not stable yet, and may be changed in the future release."},
    {"labs.new-pin-window-feature", "New \"Pin\" Window Feature"},
    {"labs.fetch-title-for-link-items-automatically", "Fetch title for link items automatically"},
    {"labs.hex-color-automatic-recognition", "HEX color automatic recognition"},
});
QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }
} // namespace

LabsViewController::LabsViewController(SettingsEnvironment environment, QObject* parent)
    : PreferencesTabController(parent), m_env(environment.resolved()) {}

QWidget* LabsViewController::loadView() {
    // The view is returned without a parent. Adding the label and the boxes to its layout makes
    // them its children, so they are destroyed with it.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("LabsView"));
    lablsDescriptionLabel = new QLabel;
    // Wrapping lets the long description break into lines instead of forcing the tab, and with it
    // the window, to the width of one line.
    lablsDescriptionLabel->setWordWrap(true);
    enableNewPinWindowFeature = new QCheckBox;
    fetchTitleForLinkItemsAutomatically = new QCheckBox;
    hexColorAutomaticRecognitionButton = new QCheckBox;
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(30, 24, 30, 24);
    layout->addWidget(lablsDescriptionLabel);
    layout->addSpacing(8);
    for (QCheckBox* b : {enableNewPinWindowFeature, fetchTitleForLinkItemsAutomatically, hexColorAutomaticRecognitionButton})
        layout->addWidget(b);
    // The stretch takes up spare height, so the rows stay together at the top.
    layout->addStretch(1);
    // The signal is clicked, not toggled: setChecked does not emit clicked, so loading the stored
    // states in viewDidLoad does not write them back.
    connect(enableNewPinWindowFeature, &QCheckBox::clicked, this, [this] { onEnableNewPinWindowFeature(); });
    connect(fetchTitleForLinkItemsAutomatically, &QCheckBox::clicked, this, [this] { onEnableLinkPreview(); });
    connect(hexColorAutomaticRecognitionButton, &QCheckBox::clicked, this, [this] { onEnableHexColorAutomaticRecognition(); });
    return view;
}

void LabsViewController::viewDidLoad() {
    auto& s = m_env.settingsStore();
    lablsDescriptionLabel->setText(localized("labs.description"));
    enableNewPinWindowFeature->setText(localized("labs.new-pin-window-feature"));
    enableNewPinWindowFeature->setChecked(s.boolValue(SettingsKey::enableNewPinWindowFeature));
    fetchTitleForLinkItemsAutomatically->setText(localized("labs.fetch-title-for-link-items-automatically"));
    // The key is named after link previews, unlike the box; onEnableLinkPreview writes the same
    // one.
    fetchTitleForLinkItemsAutomatically->setChecked(s.boolValue(SettingsKey::enableLinkPreview));
    hexColorAutomaticRecognitionButton->setText(localized("labs.hex-color-automatic-recognition"));
    hexColorAutomaticRecognitionButton->setChecked(s.boolValue(SettingsKey::enableHexColorAutomaticRecognition));
}

void LabsViewController::onEnableNewPinWindowFeature() {
    setDefaultsBool(m_env.settingsStore(), enableNewPinWindowFeature, SettingsKey::enableNewPinWindowFeature);
}
void LabsViewController::onEnableLinkPreview() {
    setDefaultsBool(m_env.settingsStore(), fetchTitleForLinkItemsAutomatically, SettingsKey::enableLinkPreview);
}
void LabsViewController::onEnableHexColorAutomaticRecognition() {
    setDefaultsBool(m_env.settingsStore(), hexColorAutomaticRecognitionButton, SettingsKey::enableHexColorAutomaticRecognition);
}
