#pragma once
// The Advanced tab: how pasting, the keyboard and the panel behave, the tray icon, and the
// automatic removal of old history items with the size of the database folder beside it. The
// tab writes every change straight back and follows changes made elsewhere.

#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Settings/DatabaseSize.h"
#include "Quillmar/Settings/PreferencesWindowController.h"
#include "Quillmar/Settings/SettingsEnvironment.h"

class QCheckBox;
class QComboBox;
class QLabel;

// Stores the check box's state (checked = true; partly checked counts as off) under the key.
// The settings tabs' shared routine.
void setDefaultsBool(defaults::UserDefaults& store, const QCheckBox* checkbox, SettingsKey key);

class AdvancedViewController : public PreferencesTabController {
    Q_OBJECT
public:
    explicit AdvancedViewController(SettingsEnvironment environment, QObject* parent = nullptr);

    // Outlets, made with the view.
    QLabel* pasteOptionsLabel = nullptr;
    QLabel* pasteOptionsRequiresAccessibilityLabel = nullptr;
    QLabel* activationBehaviorLabel = nullptr;
    QLabel* vimKeyBindingLabel = nullptr;
    QLabel* keyboardLayoutLabel = nullptr;
    QCheckBox* useDvorakKeyboardLayoutButton = nullptr;
    QCheckBox* pasteToActiveAppButton = nullptr;
    QComboBox* appearPositionPopButton = nullptr;
    QLabel* menuBarLabel = nullptr;
    QCheckBox* showStatusItemButton = nullptr;
    QLabel* whenAppearsLabel = nullptr;
    QLabel* whenAppearsDescriptionLabel = nullptr;
    QComboBox* keepStatePopUpButton = nullptr;
    QLabel* pasteTextOptionLabel = nullptr;
    QComboBox* pasteTextOptionPopButton = nullptr;
    QLabel* pasteTextOptionTipLabel = nullptr;
    QCheckBox* moveItemsToTopButton = nullptr;
    QCheckBox* navigationByVimKeysButton = nullptr;
    QLabel* removeItemsChoicesLabel = nullptr;
    QComboBox* removeItemsChoicesPopButton = nullptr;
    QLabel* databaseSizeLabel = nullptr;

    DatabaseSizeCalculator& databaseSizeCalculator() { return m_calculator; }

    void viewWillAppear() override;

    // Actions.
    void onTogglePasteToActiveApp();
    void onCheckMoveItemsToTop();
    void onCheckUseDvorakKeyboardLayout();
    void onToggleNavigationByVimKey();
    void onToggleShowStatusIcon();
    void onToggleAppearPosition();
    void onToggleKeepState();
    void onPasteTextOptionChanged();
    void onChangeKeepItemsChoices();

    void setupAppearPositionPopUp();
    void setupKeepStatePopUp();
    void updateKeepStateDescription();
    void setupPasteTextOptionPopUp();
    void updatePasteTextOptionTip();
    void setupRemoveItemsChoicesPopUp();
    void updateDatabaseSizeLabel();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void refreshCheckboxes();
    static void selectTag(QComboBox* popUp, std::optional<int> tag);

    SettingsEnvironment m_env;
    DatabaseSizeCalculator m_calculator;
};
