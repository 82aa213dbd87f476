#pragma once
// A settings store of its own for each test (with the program's registered defaults), the
// standard defaults beside it, and an environment whose alerts are answered and recorded.
#include "Platform/Defaults/UserDefaults.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Settings/SettingsEnvironment.h"
#include "testing/TestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>

#include <memory>

struct SettingsFixture {
    SettingsFixture()
        : dir(qmtest::sandboxDir() + "/settings.XXXXXX"),
          settings(std::make_unique<defaults::UserDefaults>(dir.filePath("shared.json"))),
          standard(std::make_unique<defaults::UserDefaults>(dir.filePath("standard.json"))) {
        settings->registerDefaults(appRegisteredDefaults());
    }

    // The alerts shown, by their message text; the button with `answer` as its text is clicked
    // (none: the first button).
    QStringList alerts;
    QStringList informativeTexts;
    QString answer;

    SettingsEnvironment environment() {
        SettingsEnvironment e;
        e.settings = settings.get();
        e.standardDefaults = standard.get();
        e.runModal = [this](QMessageBox& box) {
            alerts << box.text();
            informativeTexts << box.informativeText();
            QAbstractButton* chosen = box.buttons().isEmpty() ? nullptr : box.buttons().first();
            for (QAbstractButton* b : box.buttons())
                if (!answer.isEmpty() && b->text() == answer) chosen = b;
            if (chosen) chosen->click();
        };
        e.queryDoNotDisturbAvailable = [this](std::function<void(bool)> done) { done(doNotDisturbAvailable); };
        e.isShortcutTakenElsewhere = [this](const input::Shortcut& s) { return takenElsewhere.contains(s.keyCode); };
        e.databaseFolder = [this] { return databaseFolder; };
        e.isDvorakLayoutActive = [this] { return dvorak; };
        return e;
    }

    QTemporaryDir dir;
    std::unique_ptr<defaults::UserDefaults> settings;
    std::unique_ptr<defaults::UserDefaults> standard;
    bool doNotDisturbAvailable = true;
    QList<int> takenElsewhere; // key codes another program holds
    QString databaseFolder;
    std::optional<bool> dvorak;
};

#include <ostream>
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
