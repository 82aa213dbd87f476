#pragma once
// A loaded store, installed desktop entries for application records, and a way to make the
// store refuse writes to lists (a trigger of another connection to the same file).

#include "Platform/Core/Paths.h"
#include "Platform/Desktop/DesktopEntry.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/tests/KitFixture.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace smartliststest {

inline void installDesktopEntry(const QString& id, const QString& name) {
    const QString apps = platform::paths::xdgDataHome() + "/applications";
    QDir().mkpath(apps);
    QFile f(apps + "/" + id + ".desktop");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=true\n").arg(name).toUtf8());
    f.close();
    desktop::DesktopEntryIndex::shared().reload();
}

class SmartListsTest : public kitfixture::StoreTest {
protected:
    // While on, every insert or update of a list fails in the store.
    void setListWritesFail(bool on) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(pc->storePath().toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        const char* sql = on ? "CREATE TRIGGER qm_test_no_list_insert BEFORE INSERT ON \"PasteList\" BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                               "CREATE TRIGGER qm_test_no_list_update BEFORE UPDATE ON \"PasteList\" BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                             : "DROP TRIGGER IF EXISTS qm_test_no_list_insert; DROP TRIGGER IF EXISTS qm_test_no_list_update;";
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    QStringList listNames() {
        QStringList names;
        for (PasteList* l : view().fetch<PasteList>(PasteList::fetchRequest())) names << l->name();
        return names;
    }
};

} // namespace smartliststest
