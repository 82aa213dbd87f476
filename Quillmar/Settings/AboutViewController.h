#pragma once
// The About tab: the program's icon, name and version, the copyright line and the buttons to
// share the program, see more of the maker's programs, the home page and the privacy policy.
// With Alt held as the tab comes up it lists the usage-statistics records of the store in place
// of the name line; each can be deleted from its context menu, after a confirmation.

#include "Quillmar/Settings/PreferencesWindowController.h"
#include "Quillmar/Settings/SettingsEnvironment.h"

#include <QUrl>

class QLabel;
class QListWidget;
class QPushButton;
class PasteStats;

class AboutViewController : public PreferencesTabController {
    Q_OBJECT
public:
    explicit AboutViewController(SettingsEnvironment environment, QObject* parent = nullptr);

    QLabel* nameLabel = nullptr;
    QLabel* copyrightLabel = nullptr;
    QListWidget* statsList = nullptr; // debug mode only
    QPushButton* shareButton = nullptr;
    QPushButton* moreAppsButton = nullptr;
    QPushButton* homepageButton = nullptr;
    QPushButton* privacyPolicyButton = nullptr;

    bool debugMode() const { return m_debugMode; }
    void viewWillAppear() override;
    void setupHostingView(bool debugMode);
    // Deletes the statistics record of row `row` once the user confirms; false otherwise.
    bool deleteStatsRow(int row);
    void reloadStats();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    void open(const QUrl& url, const char* breadcrumb);
    SettingsEnvironment m_env;
    bool m_debugMode = false;
    QList<store::ObjectID> m_rows;
};
