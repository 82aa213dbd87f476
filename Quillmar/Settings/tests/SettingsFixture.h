/*
 * Stands in for the program around the settings window: tests set plain fields to choose what the
 * environment answers, and read lists and counters to see what it was asked. The callbacks made by
 * environment() capture this fixture, and the environment also carries raw pointers to both
 * stores, so the fixture must stay in place and outlive every user of it. Fields read inside
 * callbacks can change at any time, while cloud is copied when environment() runs. The database is
 * opened only when store() is first called.
 */
#pragma once
// A settings store of its own for each test (with the program's registered defaults), the
// standard defaults beside it, and an environment whose alerts are answered and recorded.
#include "Platform/Defaults/UserDefaults.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Settings/SettingsEnvironment.h"
#include "QuillmarKit/PersistenceController.h"
#include "QuillmarKit/tests/KitFixture.h"

class CloudKitManager;
#include "testing/TestSupport.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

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
        // Answers the box without showing it. The first button is the fallback, also when no
        // button has the text in answer; a box without buttons is only recorded.
        e.runModal = [this](QMessageBox& box) {
            alerts << box.text();
            informativeTexts << box.informativeText();
            QAbstractButton* chosen = box.buttons().isEmpty() ? nullptr : box.buttons().first();
            for (QAbstractButton* b : box.buttons())
                if (!answer.isEmpty() && b->text() == answer) chosen = b;
            if (chosen) chosen->click();
        };
        e.queryDoNotDisturbAvailable = [this](std::function<void(bool)> done) { done(doNotDisturbAvailable); };
        // Only the key code is compared, so a listed key counts as taken with any modifiers.
        e.isShortcutTakenElsewhere = [this](const input::Shortcut& s) { return takenElsewhere.contains(s.keyCode); };
        e.databaseFolder = [this] { return databaseFolder; };
        e.isDvorakLayoutActive = [this] { return dvorak; };
        // Null until store() has run, so a test that needs a context must call store() first.
        e.viewContext = [this]() -> store::Context* { return pc ? pc->viewContext() : nullptr; };
        e.saveContext = [this](store::Context& c) -> std::optional<store::Error> {
            // Returns before save() is reached, so the changes stay pending in the context.
            if (failSaves) return store::Error{store::ErrorCode::SQLite, QStringLiteral("disk full")};
            return c.save();
        };
        e.keyboardModifiers = [this] { return modifiers; };
        e.chooseApplications = [this](QWidget*, std::function<void(const QStringList&)> done) {
            ++pickerShown;
            // An empty choice stands for a dismissed picker: it is counted as shown, but the
            // callback is not called.
            if (!chosenApplications.isEmpty()) done(chosenApplications);
        };
        e.cloudManager = cloud;
        // Account settings share the standard defaults, so a test finds them in standard and not
        // in settings.
        e.accountSettings = standard.get();
        e.accountChanged = [this] { ++accountChanges; };
        e.scheduleDelayedSync = [this] { ++delayedSyncs; };
        e.openURL = [this](const QString& url) { openedURLs << url; };
        e.performBackgroundTask = [this](std::function<void(store::Context&)> task) {
            // Makes sure that pc exists before it is used on the next line.
            store();
            pc->performBackgroundTask(std::move(task));
        };
        e.revealDatabase = [this] { ++revealed; };
        e.resetDatabase = [this] { ++databaseResets; };
        return e;
    }

    // A store of its own, loaded (its view context is the environment's).
    store::Context& store() {
        if (!pc) {
            // The random folder name gives each fixture a new, empty database path.
            pc = std::make_unique<PersistenceController>(
                dir.filePath(QStringLiteral("store-%1/Quillmar.sqlite").arg(QUuid::createUuid().toString(QUuid::Id128))));
            bool done = false;
            std::optional<store::Error> error;
            // Completion may come after this call returns, so the result goes into locals that the
            // wait below watches.
            pc->loadPersistentStores([&](std::optional<store::Error> e) {
                error = e;
                done = true;
            });
            qmtest::waitUntil([&] { return done; }, std::chrono::seconds(20));
            // A load error marks the test as failed but does not stop it; the context is still
            // returned.
            if (error) ADD_FAILURE() << error->message.toStdString();
        }
        return *pc->viewContext();
    }

    // Declared first because the constructor builds both store paths from it. It is also destroyed
    // last, after the stores and the database that keep their files inside.
    QTemporaryDir dir;
    std::unique_ptr<defaults::UserDefaults> settings;
    std::unique_ptr<defaults::UserDefaults> standard;
    bool doNotDisturbAvailable = true;
    QList<int> takenElsewhere; // key codes another program holds
    QString databaseFolder;
    // Three states: Dvorak, not Dvorak, and unset when the layout is unknown.
    std::optional<bool> dvorak;
    std::unique_ptr<PersistenceController> pc;
    bool failSaves = false;
    Qt::KeyboardModifiers modifiers;
    QStringList chosenApplications; // what the application picker answers
    int pickerShown = 0;
    CloudKitManager* cloud = nullptr; // the Sync tab's engine (none: the program's)
    int accountChanges = 0, delayedSyncs = 0, revealed = 0, databaseResets = 0;
    QStringList openedURLs;
};

