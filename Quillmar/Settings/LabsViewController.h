#pragma once
// The Labs tab: three features that are not stable yet, each switched by one check box that
// writes its setting at once. The states are read when the tab is first shown.

#include "Quillmar/Settings/PreferencesWindowController.h"
#include "Quillmar/Settings/SettingsEnvironment.h"

class QCheckBox;
class QLabel;

class LabsViewController : public PreferencesTabController {
    Q_OBJECT
public:
    explicit LabsViewController(SettingsEnvironment environment, QObject* parent = nullptr);

    // Outlets, made with the view.
    QLabel* lablsDescriptionLabel = nullptr;
    QCheckBox* enableNewPinWindowFeature = nullptr;
    QCheckBox* fetchTitleForLinkItemsAutomatically = nullptr;
    QCheckBox* hexColorAutomaticRecognitionButton = nullptr;

    // Actions.
    void onEnableNewPinWindowFeature();
    void onEnableLinkPreview();
    void onEnableHexColorAutomaticRecognition();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    SettingsEnvironment m_env;
};
