#include "Quillmar/Settings/AdvancedViewController.h"

#include "Platform/Core/L10n.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Quillmar/Browser/HoldModifierKey.h"
#include "Quillmar/Settings/AdvancedChoices.h"
#include "Quillmar/Settings/ShortcutsViewController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"quillmar.advanced.paste-options", "Paste Options:"},
    {"quillmar.advanced.requires-accessibility", "Requires Accessibility Permission"},
    {"quillmar.advanced.vim-key-bindings", "Vim Key Bindings:"},
    {"quillmar.advanced.keyboard-layout", "Keyboard Layout:"},
    {"quillmar.advanced.use-dvorak-keyboard-layout", "Use Dvorak Keyboard Layout"},
    {"quillmar.advanced.paste-to-active-app", "Paste to Active app"},
    {"quillmar.advanced.move-items-to-top-after-pasting", "Move Items to the Top after Pasting"},
    {"quillmar.advanced.menu-bar", "Menu Bar:"},
    {"quillmar.advanced.show-status-icon", "Show Status Icon"},
    {"quillmar.advanced.activation-behavior", "Activation Behavior:"},
    {"quillmar.advanced.when-appears", "When Appears:"},
    {"quillmar.advanced.navigation-by-vim-key", "Navigation Items and Lists by HJKL"},
    {"quillmar.advanced.when-pasting-text", "When Pasting Text:"},
    {"quillmar.advanced.%@-to-paste-original-text", "%@ to Paste Original Text"},
    {"quillmar.advanced.%@-to-paste-plain-text", "%@ to Paste Plain Text"},
    {"quillmar.advanced.remove-history-items", "Remove History Items:"},
    {"quillmar.advanced.remove-history-items-tips", "Items added to normal list won't be removed"},
    {"quillmar.advanced.current-database-size-%@", "Current database size: %@"},
    {"common.calculating", "Calculating..."},
    {"quillmar.advanced.dvorak-keyboard-layout-not-detected", "No Dvorak keyboard layout detected in use"},
    {"quillmar.advanced.dvorak-keyboard-layout-not-enabled-tips",
     "It seems the Dvorak keyboard layout is not enabled.\n\nYou can click \"Continue\" to use the Dvorak keyboard "
     "layout in Quillmar, but it may affect basic functionality.\n\nIf Quillmar cannot paste correctly, please "
     "uncheck this option."},
    {"common.continue", "Continue"},
    {"common.cancel", "Cancel"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

QLabel* sectionLabel() {
    auto* l = new QLabel;
    l->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return l;
}

QLabel* noteLabel() {
    auto* l = new QLabel;
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    l->setPalette(p);
    return l;
}

} // namespace

void setDefaultsBool(defaults::UserDefaults& store, const QCheckBox* checkbox, SettingsKey key) {
    if (!checkbox) return;
    store.set(key, checkbox->checkState() == Qt::Checked);
}

AdvancedViewController::AdvancedViewController(SettingsEnvironment environment, QObject* parent)
    : PreferencesTabController(parent), m_env(environment.resolved()) {
    connect(&m_calculator, &DatabaseSizeCalculator::measured, this, [this](const QString&, qint64 bytes) {
        // A measurement that ends after a period was chosen leaves the tip alone.
        if (!databaseSizeLabel || m_env.settingsStore().integer(SettingsKey::removeHistoryItemsAfter) != 0) return;
        databaseSizeLabel->setText(platform::L10n::tr(QStringLiteral("quillmar.advanced.current-database-size-%@"),
                                                      databasesize::formattedByteCount(bytes)));
    });
}

QWidget* AdvancedViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("AdvancedView"));
    pasteOptionsLabel = sectionLabel();
    pasteOptionsRequiresAccessibilityLabel = noteLabel();
    pasteToActiveAppButton = new QCheckBox;
    moveItemsToTopButton = new QCheckBox;
    pasteTextOptionLabel = sectionLabel();
    pasteTextOptionPopButton = new QComboBox;
    pasteTextOptionTipLabel = noteLabel();
    keyboardLayoutLabel = sectionLabel();
    useDvorakKeyboardLayoutButton = new QCheckBox;
    vimKeyBindingLabel = sectionLabel();
    navigationByVimKeysButton = new QCheckBox;
    menuBarLabel = sectionLabel();
    showStatusItemButton = new QCheckBox;
    activationBehaviorLabel = sectionLabel();
    appearPositionPopButton = new QComboBox;
    whenAppearsLabel = sectionLabel();
    keepStatePopUpButton = new QComboBox;
    whenAppearsDescriptionLabel = noteLabel();
    removeItemsChoicesLabel = sectionLabel();
    removeItemsChoicesPopButton = new QComboBox;
    databaseSizeLabel = noteLabel();
    databaseSizeLabel->setObjectName(QStringLiteral("DatabaseSizeLabel"));
    for (QComboBox* c : {pasteTextOptionPopButton, appearPositionPopButton, keepStatePopUpButton, removeItemsChoicesPopButton})
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->setContentsMargins(30, 20, 30, 20);
    int r = 0;
    auto section = [&](QLabel* title, std::initializer_list<QWidget*> rows) {
        grid->addWidget(title, r, 0);
        for (QWidget* w : rows) grid->addWidget(w, r++, 1, Qt::AlignLeft);
        grid->setRowMinimumHeight(r, 8);
        ++r;
    };
    section(pasteOptionsLabel, {pasteToActiveAppButton, pasteOptionsRequiresAccessibilityLabel, moveItemsToTopButton});
    section(pasteTextOptionLabel, {pasteTextOptionPopButton, pasteTextOptionTipLabel});
    section(keyboardLayoutLabel, {useDvorakKeyboardLayoutButton});
    section(vimKeyBindingLabel, {navigationByVimKeysButton});
    section(menuBarLabel, {showStatusItemButton});
    section(activationBehaviorLabel, {appearPositionPopButton});
    section(whenAppearsLabel, {keepStatePopUpButton, whenAppearsDescriptionLabel});
    section(removeItemsChoicesLabel, {removeItemsChoicesPopButton, databaseSizeLabel});
    grid->setColumnStretch(1, 1);
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(grid);
    outer->addStretch(1);

    connect(pasteToActiveAppButton, &QCheckBox::clicked, this, [this] { onTogglePasteToActiveApp(); });
    connect(moveItemsToTopButton, &QCheckBox::clicked, this, [this] { onCheckMoveItemsToTop(); });
    connect(useDvorakKeyboardLayoutButton, &QCheckBox::clicked, this, [this] { onCheckUseDvorakKeyboardLayout(); });
    connect(navigationByVimKeysButton, &QCheckBox::clicked, this, [this] { onToggleNavigationByVimKey(); });
    connect(showStatusItemButton, &QCheckBox::clicked, this, [this] { onToggleShowStatusIcon(); });
    connect(appearPositionPopButton, &QComboBox::activated, this, [this] { onToggleAppearPosition(); });
    connect(keepStatePopUpButton, &QComboBox::activated, this, [this] { onToggleKeepState(); });
    connect(pasteTextOptionPopButton, &QComboBox::activated, this, [this] { onPasteTextOptionChanged(); });
    connect(removeItemsChoicesPopButton, &QComboBox::activated, this, [this] { onChangeKeepItemsChoices(); });
    return view;
}

void AdvancedViewController::viewDidLoad() {
    pasteOptionsLabel->setText(localized("quillmar.advanced.paste-options"));
    pasteOptionsRequiresAccessibilityLabel->setText(localized("quillmar.advanced.requires-accessibility"));
    vimKeyBindingLabel->setText(localized("quillmar.advanced.vim-key-bindings"));
    keyboardLayoutLabel->setText(localized("quillmar.advanced.keyboard-layout"));
    useDvorakKeyboardLayoutButton->setText(localized("quillmar.advanced.use-dvorak-keyboard-layout"));
    pasteToActiveAppButton->setText(localized("quillmar.advanced.paste-to-active-app"));
    moveItemsToTopButton->setText(localized("quillmar.advanced.move-items-to-top-after-pasting"));
    moveItemsToTopButton->setAccessibleName(QStringLiteral("MoveItemsToTopButton"));
    moveItemsToTopButton->setObjectName(QStringLiteral("MoveItemsToTopButton"));
    setupPasteTextOptionPopUp();
    updatePasteTextOptionTip();
    menuBarLabel->setText(localized("quillmar.advanced.menu-bar"));
    showStatusItemButton->setText(localized("quillmar.advanced.show-status-icon"));
    activationBehaviorLabel->setText(localized("quillmar.advanced.activation-behavior"));
    setupAppearPositionPopUp();
    whenAppearsLabel->setText(localized("quillmar.advanced.when-appears"));
    keepStatePopUpButton->setAccessibleName(QStringLiteral("KeepStatePopUpButton"));
    keepStatePopUpButton->setObjectName(QStringLiteral("KeepStatePopUpButton"));
    setupKeepStatePopUp();
    updateKeepStateDescription();
    navigationByVimKeysButton->setText(localized("quillmar.advanced.navigation-by-vim-key"));
    refreshCheckboxes();
    setupRemoveItemsChoicesPopUp();

    // The observations end with the view.
    defaults::UserDefaults& store = m_env.settingsStore();
    QWidget* owner = view();
    store.observe(SettingsKey::removeHistoryItemsAfter, owner, [this] {
        setupRemoveItemsChoicesPopUp();
        updateDatabaseSizeLabel();
    });
    store.observe(SettingsKey::showStatusItem, owner, [this] {
        refreshCheckboxes();
        setupAppearPositionPopUp();
        onToggleAppearPosition();
    });
    store.observe(SettingsKey::plainTextMode, owner, [this] { updatePasteTextOptionTip(); });
    // The other keys only show what is stored.
    for (SettingsKey key : {SettingsKey::pasteToActiveApp, SettingsKey::moveItemsToTopAfterPasting,
                            SettingsKey::useDvorakKeyboardLayout, SettingsKey::navigationByVimKey})
        store.observe(key, owner, [this] { refreshCheckboxes(); });
    store.observe(SettingsKey::appearPosition, owner, [this] { setupAppearPositionPopUp(); });
    store.observe(SettingsKey::keepState, owner, [this] {
        setupKeepStatePopUp();
        updateKeepStateDescription();
    });
    store.observe(SettingsKey::pasteTextOption, owner, [this] {
        setupPasteTextOptionPopUp();
        updatePasteTextOptionTip();
    });
}

void AdvancedViewController::viewWillAppear() { updateDatabaseSizeLabel(); }

void AdvancedViewController::refreshCheckboxes() {
    const defaults::UserDefaults& store = m_env.settingsStore();
    useDvorakKeyboardLayoutButton->setChecked(store.boolValue(SettingsKey::useDvorakKeyboardLayout));
    pasteToActiveAppButton->setChecked(store.boolValue(SettingsKey::pasteToActiveApp));
    moveItemsToTopButton->setChecked(store.boolValue(SettingsKey::moveItemsToTopAfterPasting));
    showStatusItemButton->setChecked(store.boolValue(SettingsKey::showStatusItem));
    navigationByVimKeysButton->setChecked(store.boolValue(SettingsKey::navigationByVimKey));
}

void AdvancedViewController::selectTag(QComboBox* popUp, std::optional<int> tag) {
    popUp->setCurrentIndex(tag ? popUp->findData(*tag) : -1);
}

void AdvancedViewController::setupAppearPositionPopUp() {
    const defaults::UserDefaults& store = m_env.settingsStore();
    appearPositionPopButton->clear();
    const qint64 stored = store.integer(SettingsKey::appearPosition);
    std::optional<int> matched;
    std::optional<int> first;
    for (AppearPosition p : allAppearPositions()) {
        if (p == AppearPosition::statusItem && !store.boolValue(SettingsKey::showStatusItem)) continue;
        appearPositionPopButton->addItem(title(p), int(p));
        if (!first) first = int(p);
        if (int(p) == stored) matched = int(p);
    }
    selectTag(appearPositionPopButton, matched ? matched : first);
}

void AdvancedViewController::setupKeepStatePopUp() {
    keepStatePopUpButton->clear();
    const qint64 stored = m_env.settingsStore().integer(SettingsKey::keepState);
    std::optional<int> matched;
    for (KeepState s : allKeepStates()) {
        keepStatePopUpButton->addItem(title(s), int(s));
        if (int(s) == stored) matched = int(s);
    }
    selectTag(keepStatePopUpButton, matched);
}

void AdvancedViewController::updateKeepStateDescription() {
    whenAppearsDescriptionLabel->setText(
        description(keepStateFromStoredValue(m_env.settingsStore().integer(SettingsKey::keepState))));
}

void AdvancedViewController::setupPasteTextOptionPopUp() {
    pasteTextOptionPopButton->clear();
    const qint64 stored = m_env.settingsStore().integer(SettingsKey::pasteTextOption);
    std::optional<int> matched;
    for (PasteTextOption o : allPasteTextOptions()) {
        pasteTextOptionPopButton->addItem(title(o), int(o));
        if (int(o) == stored) matched = int(o);
    }
    selectTag(pasteTextOptionPopButton, matched);
}

void AdvancedViewController::updatePasteTextOptionTip() {
    pasteTextOptionLabel->setText(localized("quillmar.advanced.when-pasting-text"));
    const defaults::UserDefaults& store = m_env.settingsStore();
    const qint64 option = store.integer(SettingsKey::pasteTextOption);
    const HoldModifierKey hold =
        holdModifierKeyFromRawValue(store.integer(SettingsKey::plainTextMode)).value_or(HoldModifierKey::option);
    const QString format = option == 1 ? QStringLiteral("quillmar.advanced.%@-to-paste-original-text")
                                       : QStringLiteral("quillmar.advanced.%@-to-paste-plain-text");
    pasteTextOptionTipLabel->setText(platform::L10n::tr(format, title(hold)));
}

void AdvancedViewController::setupRemoveItemsChoicesPopUp() {
    removeItemsChoicesPopButton->clear();
    removeItemsChoicesLabel->setText(localized("quillmar.advanced.remove-history-items"));
    const qint64 stored = m_env.settingsStore().integer(SettingsKey::removeHistoryItemsAfter);
    std::optional<int> matched;
    int tag = 0;
    for (DaysChoices c : allDaysChoices()) {
        if (c == DaysChoices::manually) removeItemsChoicesPopButton->insertSeparator(removeItemsChoicesPopButton->count());
        removeItemsChoicesPopButton->addItem(title(c), tag);
        if (days(c) == stored) matched = tag;
        ++tag;
    }
    selectTag(removeItemsChoicesPopButton, matched);
}

void AdvancedViewController::updateDatabaseSizeLabel() {
    if (!databaseSizeLabel) return;
    if (m_env.settingsStore().integer(SettingsKey::removeHistoryItemsAfter) != 0) {
        m_calculator.cancel();
        databaseSizeLabel->setText(localized("quillmar.advanced.remove-history-items-tips"));
        return;
    }
    databaseSizeLabel->setText(
        platform::L10n::tr(QStringLiteral("quillmar.advanced.current-database-size-%@"), localized("common.calculating")));
    const QString folder = m_env.databaseFolder();
    // Listing the folder's own entries is quick; the walk of the whole tree is not, and runs
    // away from the main thread.
    if (folder.isEmpty() || !databasesize::latestModificationDate(folder)) return;
    m_calculator.measure(folder);
}

void AdvancedViewController::onTogglePasteToActiveApp() {
    setDefaultsBool(m_env.settingsStore(), pasteToActiveAppButton, SettingsKey::pasteToActiveApp);
}
void AdvancedViewController::onCheckMoveItemsToTop() {
    setDefaultsBool(m_env.settingsStore(), moveItemsToTopButton, SettingsKey::moveItemsToTopAfterPasting);
}
void AdvancedViewController::onToggleNavigationByVimKey() {
    setDefaultsBool(m_env.settingsStore(), navigationByVimKeysButton, SettingsKey::navigationByVimKey);
}
void AdvancedViewController::onToggleShowStatusIcon() {
    setDefaultsBool(m_env.settingsStore(), showStatusItemButton, SettingsKey::showStatusItem);
}

void AdvancedViewController::onToggleAppearPosition() {
    const QVariant tag = appearPositionPopButton->currentData();
    if (!tag.isValid()) return;
    m_env.settingsStore().set(SettingsKey::appearPosition, qint64(tag.toInt()));
}

void AdvancedViewController::onToggleKeepState() {
    const QVariant tag = keepStatePopUpButton->currentData();
    if (!tag.isValid()) return;
    m_env.settingsStore().set(SettingsKey::keepState, qint64(tag.toInt()));
    updateKeepStateDescription();
}

void AdvancedViewController::onPasteTextOptionChanged() {
    const QVariant tag = pasteTextOptionPopButton->currentData();
    if (!tag.isValid()) return;
    m_env.settingsStore().set(SettingsKey::pasteTextOption, qint64(tag.toInt()));
    updatePasteTextOptionTip();
}

void AdvancedViewController::onChangeKeepItemsChoices() {
    const QVariant tag = removeItemsChoicesPopButton->currentData();
    if (!tag.isValid()) return;
    const int position = tag.toInt();
    if (position < 0 || position >= int(allDaysChoices().size())) return;
    m_env.settingsStore().set(SettingsKey::removeHistoryItemsAfter, qint64(days(allDaysChoices()[position])));
    updateDatabaseSizeLabel();
}

void AdvancedViewController::onCheckUseDvorakKeyboardLayout() {
    defaults::UserDefaults& store = m_env.settingsStore();
    if (!useDvorakKeyboardLayoutButton->isChecked()) {
        store.set(SettingsKey::useDvorakKeyboardLayout, false);
        return;
    }
    if (m_env.isDvorakLayoutActive().value_or(false)) {
        store.set(SettingsKey::useDvorakKeyboardLayout, true);
        return;
    }
    useDvorakKeyboardLayoutButton->setChecked(false);
    QMessageBox box(view() ? view()->window() : nullptr);
    box.setTextFormat(Qt::PlainText);
    box.setText(localized("quillmar.advanced.dvorak-keyboard-layout-not-detected"));
    box.setInformativeText(localized("quillmar.advanced.dvorak-keyboard-layout-not-enabled-tips"));
    QPushButton* proceed = box.addButton(localized("common.continue"), QMessageBox::AcceptRole);
    box.addButton(localized("common.cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(proceed);
    m_env.runModal(box);
    if (box.clickedButton() != proceed) return;
    store.set(SettingsKey::useDvorakKeyboardLayout, true);
    useDvorakKeyboardLayoutButton->setChecked(true);
}
