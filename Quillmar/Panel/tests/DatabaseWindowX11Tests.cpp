// The database window on a real desktop: the toolbar's Export writes the store to a file, and
// the Import of a second, empty installation's window brings every item into its table.
#include "QuillmarKit/tests/KitFixture.h"

#include "Quillmar/Common/OnDemandWindows.h"
#include "Quillmar/Panel/DatabaseView.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// Finds the button the toolbar built for an action, so that a test clicks what a user clicks
// instead of triggering the QAction. The action is looked up by object name. The result is null
// when the view has no toolbar or no such action, or when the toolbar shows it as another kind of
// widget.
QToolButton* toolbarButton(QWidget* view, const char* action) {
    auto* toolbar = view->findChild<QToolBar*>();
    if (!toolbar) return nullptr;
    QAction* a = toolbar->findChild<QAction*>(QString::fromLatin1(action));
    return a ? qobject_cast<QToolButton*>(toolbar->widgetForAction(a)) : nullptr;
}

TEST(DatabaseWindowOnDesktop, ExportFromOneInstallationAndImportIntoAnEmptyOne) {
    PersistenceController source(kitfixture::freshStorePath());
    ASSERT_FALSE(kitfixture::load(source).has_value());
    store::Context& c = *source.viewContext();
    PasteList::getOrCreateDefaultAllList(c);
    for (int n = 0; n < 30; ++n) {
        auto* item = c.insert<PasteItem>();
        item->setText(QStringLiteral("copied text %1").arg(n));
        item->setChecksum(QStringLiteral("sum-%1").arg(n));
        item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
        // Item n is dated n seconds back, so "copied text 0" is the newest. The check of row 0
        // after the import relies on this, as the table puts the newest item first.
        item->setTimestamp(QDateTime::currentDateTimeUtc().addSecs(-n));
    }
    ASSERT_FALSE(c.save().has_value());

    QTemporaryDir dir(qmtest::sandboxDir() + QStringLiteral("/dbwin-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("backup.json"));
    QStringList alerts;
    auto alert = [&](const QString& title, const QString& message) { alerts << title + QStringLiteral(": ") + message; };

    DatabaseWindow window;
    auto* view = new DatabaseView(nullptr, &source);
    // The hooks take the place of the dialogs, in the order export path, import path, alert. This
    // window only exports, so its import hook stays empty; the second window leaves out the export
    // hook instead.
    view->setHooks({[&](const QString&) { return path; }, {}, alert});
    window.setContent(view, nullptr);
    window.resize(800, 500);
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(view->itemsModel()->rowCount(), 30);

    QSignalSpy exported(view, &DatabaseView::finished);
    QToolButton* exportButton = toolbarButton(view, "export");
    ASSERT_NE(exportButton, nullptr);
    QTest::mouseClick(exportButton, Qt::LeftButton);
    // QSignalSpy::wait counts only signals that arrive during the call, so this relies on the
    // export finishing after the click has returned.
    ASSERT_TRUE(exported.wait(15000));
    ASSERT_EQ(alerts.value(0), QStringLiteral("Export Successful: 30 items exported."));
    ASSERT_TRUE(QFile::exists(path));

    PersistenceController empty(kitfixture::freshStorePath());
    ASSERT_FALSE(kitfixture::load(empty).has_value());
    DatabaseWindow second;
    auto* secondView = new DatabaseView(nullptr, &empty);
    secondView->setHooks({{}, [&] { return path; }, alert});
    second.setContent(secondView, nullptr);
    second.resize(800, 500);
    second.makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    EXPECT_EQ(secondView->itemsModel()->rowCount(), 0);

    QSignalSpy imported(secondView, &DatabaseView::finished);
    QTest::mouseClick(toolbarButton(secondView, "import"), Qt::LeftButton);
    ASSERT_TRUE(imported.wait(15000));
    EXPECT_EQ(alerts.value(1), QStringLiteral("Import Successful: 30 items imported."));
    // The finished signal is not taken as proof that the table has caught up with the store, so
    // the row count is polled for up to five seconds.
    EXPECT_TRUE(qmtest::waitUntil([&] { return secondView->itemsModel()->rowCount() == 30; }, std::chrono::seconds(5)));
    EXPECT_EQ(secondView->itemsModel()->data(secondView->itemsModel()->index(0, DatabaseItemsModel::textColumn), Qt::DisplayRole),
              QStringLiteral("copied text 0"));
    // Background work has to end while both controllers still exist; they are locals and are
    // destroyed when the test returns.
    source.waitForBackgroundWork();
    empty.waitForBackgroundWork();
}

} // namespace
