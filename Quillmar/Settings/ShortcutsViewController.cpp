#include "Quillmar/Settings/ShortcutsViewController.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Input/KeyCodes.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const platform::Logger& logger() {
    static const platform::Logger l("Shortcuts");
    return l;
}

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"quillmar.shortcuts.description", "Customize shortcuts so that you can operate with Quillmar more quickly"},
    {"shortcuts.activate-quillmar", "Activate Quillmar:"},
    {"shortcuts.reset-states", "Reset State:"},
    {"shortcuts.select-previous-list", "Select Previous List:"},
    {"shortcuts.select-next-list", "Select Next List:"},
    {"shortcuts.quick-select-list", "Quick Select List:"},
    {"shortcuts.clear-clipboard", "Empty Clipboard:"},
    {"shortcuts.empty-items", "Empty Saved Items:"},
    {"shortcuts.paste-as-plain-text", "Paste the Most Recent Item as Plain Text:"},
    {"shortcuts.quick-paste", "Quick Paste:"},
    {"shortcuts.plain-text-mode:", "Plain Text Mode:"},
    {"shortcuts.already-used", "it's already used. To use this shortcut, first remove or change the other shortcut"},
    // The keys as this desktop names them.
    {"shortcuts.hold-cmd-key", "Hold Ctrl Key"},
    {"shortcuts.hold-option-key", "Hold Alt Key"},
    {"shortcuts.hold-ctrl-key", "Hold Super Key"},
    {"shortcuts.hold-shift-key", "Hold Shift Key"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

struct Row {
    const char* titleKey;
    const char* settingsKey;
};
constexpr Row kRows[] = {
    {"shortcuts.activate-quillmar", "shortcuts-select-interface"},
    {"shortcuts.reset-states", "shortcuts-reset-state"},
    {"shortcuts.select-previous-list", "shortcuts-select-previous-list"},
    {"shortcuts.select-next-list", "shortcuts-select-next-list"},
    {"shortcuts.quick-select-list", "shortcuts-quick-select-list"},
    {"shortcuts.clear-clipboard", "shortcuts-empty-clipboard"},
    {"shortcuts.empty-items", "shortcuts-empty-items"},
    {"shortcuts.paste-as-plain-text", "shortcuts-paste-as-plain-text"},
};

QLabel* rowLabel(const QString& text) {
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setPointSize(14);
    f.setWeight(QFont::Normal);
    label->setFont(f);
    label->setAutoFillBackground(false);
    return label;
}

} // namespace

const std::array<HoldModifierKey, 4>& allHoldModifierKeys() {
    static const std::array<HoldModifierKey, 4> kKeys = {HoldModifierKey::command, HoldModifierKey::option,
                                                         HoldModifierKey::control, HoldModifierKey::shift};
    return kKeys;
}

QString title(HoldModifierKey key) {
    switch (key) {
    case HoldModifierKey::command: return localized("shortcuts.hold-cmd-key");
    case HoldModifierKey::option: return localized("shortcuts.hold-option-key");
    case HoldModifierKey::control: return localized("shortcuts.hold-ctrl-key");
    case HoldModifierKey::shift: return localized("shortcuts.hold-shift-key");
    }
    return {};
}

bool isFunctionKey(std::uint16_t keyCode) {
    static constexpr std::uint16_t kFunctionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109,
                                                      103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
    for (std::uint16_t k : kFunctionKeys)
        if (k == keyCode) return true;
    return false;
}

ShortcutsViewController::ShortcutsViewController(SettingsEnvironment environment, QObject* parent)
    : PreferencesTabController(parent), validator(this), m_env(environment.resolved()) {
    validator.setMenuKeyEquivalents(m_env.menuKeyEquivalents);
    validator.setSystemWideCheck(m_env.isShortcutTakenElsewhere);
}

ShortcutRecorderControl* ShortcutsViewController::recorder(int row) const {
    return row >= 0 && row < int(m_recorders.size()) ? m_recorders[row] : nullptr;
}

QWidget* ShortcutsViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ShortcutsView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(30, 20, 30, 24);
    shortcutsDescriptionLabel = new QLabel;
    shortcutsDescriptionLabel->setAlignment(Qt::AlignCenter);
    shortcutsDescriptionLabel->setWordWrap(true);
    shortcutsContainerView = new QWidget;
    column->addWidget(shortcutsDescriptionLabel);
    column->addWidget(shortcutsContainerView, 1);
    return view;
}

void ShortcutsViewController::viewDidLoad() {
    shortcutsDescriptionLabel->setText(localized("quillmar.shortcuts.description"));

    // The grid sits 20 points below the container's top, centred across.
    auto* holder = new QVBoxLayout(shortcutsContainerView);
    holder->setContentsMargins(0, 20, 0, 0);
    gridView = new QGridLayout;
    gridView->setHorizontalSpacing(10);
    gridView->setVerticalSpacing(10);
    holder->addLayout(gridView);
    holder->setAlignment(gridView, Qt::AlignHCenter | Qt::AlignTop);
    holder->addStretch(1);

    defaults::UserDefaults& store = m_env.settingsStore();
    int i = 0;
    for (const Row& r : kRows) {
        shortcutDescriptors.push_back({localized(r.titleKey), QString::fromLatin1(r.settingsKey)});
        auto* control = new ShortcutRecorderControl;
        control->setDelegate(this);
        control->setTag(i);
        control->setObjectName(QString::fromLatin1(r.settingsKey));
        m_recorders.push_back(control);
        gridView->addWidget(rowLabel(shortcutDescriptors.back().title), i, 0, Qt::AlignRight | Qt::AlignVCenter);
        gridView->addWidget(control, i, 1, Qt::AlignVCenter);
        showStoredShortcut(i);
        // A change made elsewhere shows here while the row is not recording, so ending a
        // recording never writes back a value the row did not show.
        store.observe(QString::fromLatin1(r.settingsKey), control, [this, i] {
            if (ShortcutRecorderControl* c = recorder(i); c && !c->isRecording()) showStoredShortcut(i);
        });
        ++i;
    }

    quickPastePopUp = makeHoldKeyPopUp(SettingsKey::quickPaste, HoldModifierKey::command);
    connect(quickPastePopUp, &QComboBox::activated, this, [this] { onQuickPasteChanged(); });
    gridView->addWidget(rowLabel(localized("shortcuts.quick-paste")), i, 0, Qt::AlignRight | Qt::AlignVCenter);
    gridView->addWidget(quickPastePopUp, i++, 1, Qt::AlignVCenter);

    plainTextModePopUp = makeHoldKeyPopUp(SettingsKey::plainTextMode, HoldModifierKey::option);
    connect(plainTextModePopUp, &QComboBox::activated, this, [this] { onPlainTextChanged(); });
    gridView->addWidget(rowLabel(localized("shortcuts.plain-text-mode:")), i, 0, Qt::AlignRight | Qt::AlignVCenter);
    gridView->addWidget(plainTextModePopUp, i++, 1, Qt::AlignVCenter);
}

void ShortcutsViewController::viewWillAppear() {
    // Once the view is in the window: a hidden widget cannot take the focus.
    QPointer<ShortcutRecorderControl> first = recorder(0);
    QTimer::singleShot(0, this, [first] {
        if (first && !first->isRecording()) first->setFocus(Qt::OtherFocusReason);
    });
}

void ShortcutsViewController::showStoredShortcut(int row) {
    ShortcutRecorderControl* control = recorder(row);
    if (!control) return;
    // Anything but a shortcut dictionary (an empty one included) leaves the control empty.
    control->setShortcutValue(input::Shortcut::fromDictionary(m_env.settingsStore().object(shortcutDescriptors[row].defaultKey)));
}

QComboBox* ShortcutsViewController::makeHoldKeyPopUp(SettingsKey key, HoldModifierKey fallback) {
    auto* popUp = new QComboBox;
    popUp->setObjectName(rawValue(key));
    int tag = 0;
    for (HoldModifierKey k : allHoldModifierKeys()) popUp->addItem(title(k), tag++);
    showStoredHoldKey(popUp, key, fallback);
    m_env.settingsStore().observe(key, popUp, [this, popUp, key, fallback] { showStoredHoldKey(popUp, key, fallback); });
    return popUp;
}

void ShortcutsViewController::showStoredHoldKey(QComboBox* popUp, SettingsKey key, HoldModifierKey fallback) {
    const HoldModifierKey shown = holdModifierKeyFromRawValue(m_env.settingsStore().integer(key)).value_or(fallback);
    const auto& keys = allHoldModifierKeys();
    popUp->setCurrentIndex(int(std::find(keys.begin(), keys.end(), shown) - keys.begin()));
}

void ShortcutsViewController::onQuickPasteChanged() {
    const int tag = quickPastePopUp->currentData().toInt();
    if (tag < 0 || tag >= 4) return;
    m_env.settingsStore().set(SettingsKey::quickPaste, qint64(allHoldModifierKeys()[tag]));
}

void ShortcutsViewController::onPlainTextChanged() {
    const int tag = plainTextModePopUp->currentData().toInt();
    if (tag < 0 || tag >= 4) return;
    m_env.settingsStore().set(SettingsKey::plainTextMode, qint64(allHoldModifierKeys()[tag]));
}

bool ShortcutsViewController::shortcutRecorderShouldBeginRecording(ShortcutRecorderControl* control) {
    // One row records at a time.
    if (currentRecordingControl && currentRecordingControl != control) currentRecordingControl->cancelRecording();
    currentRecordingControl = control;
    return true;
}

bool ShortcutsViewController::shortcutRecorderCanRecordWithAnyModifiers(ShortcutRecorderControl*, std::uint16_t keyCode) {
    return isFunctionKey(keyCode);
}

bool ShortcutsViewController::shortcutRecorderCanTakeShortcut(ShortcutRecorderControl*, const input::Shortcut& shortcut) {
    const auto error = validator.validate(shortcut);
    if (!error) return true;
    logger().error("Check %{public}@ is token, error: %{public}s", shortcutDisplayText(shortcut), error->localizedDescription);
    if (m_sheet) m_sheet->close();
    QWidget* window = view() ? view()->window() : nullptr;
    auto* sheet = new QMessageBox(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setIcon(QMessageBox::Warning);
    sheet->setTextFormat(Qt::PlainText);
    sheet->setText(error->localizedFailureReason);
    sheet->setInformativeText(error->localizedDescription);
    sheet->addButton(QMessageBox::Ok);
    sheet->setObjectName(QStringLiteral("ShortcutRefusal"));
    m_sheet = sheet;
    sheet->open();
    return false;
}

void ShortcutsViewController::shortcutRecorderDidEndRecording(ShortcutRecorderControl* control) {
    if (currentRecordingControl && currentRecordingControl == control) {
        const int row = control->tag();
        if (row >= 0 && row < int(shortcutDescriptors.size())) {
            const auto& value = control->shortcutValue();
            m_env.settingsStore().set(shortcutDescriptors[row].defaultKey, value ? value->toDictionary() : QVariantMap{});
        }
    }
    currentRecordingControl = nullptr;
}

bool ShortcutsViewController::shortcutValidatorIsShortcutValid(const input::Shortcut& shortcut, QString* reason) {
    for (ShortcutRecorderControl* control : m_recorders) {
        if (control == currentRecordingControl) continue;
        const auto& value = control->shortcutValue();
        if (!value || !(*value == shortcut)) continue;
        if (reason) *reason = localized("shortcuts.already-used");
        return false;
    }
    return true;
}
