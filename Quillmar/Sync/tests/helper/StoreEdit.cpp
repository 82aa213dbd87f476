// Edits of an installation's item store for the sync desktop tests, made the way the program's
// own windows make them (the value changes, then markUnsynced() and one save), for the actions a
// headless test has no other way to perform. Run it while that installation's program is not
// running: it opens the store of $XDG_DATA_HOME/Quillmar like the program does.
//
//   qm-store-edit list-add NAME
//   qm-store-edit list-rename NAME NEWNAME
//   qm-store-edit list-delete NAME
//   qm-store-edit item-title TEXT TITLE      the item whose text is TEXT
//   qm-store-edit item-to-list TEXT NAME
//   qm-store-edit item-from-list TEXT
//   qm-store-edit item-delete TEXT
//   qm-store-edit rule-add BUNDLEID NAME     an exclusion rule for that application
//
// Exit status 0 when the edit was saved, 1 when it could not be made, 2 for a wrong command.
#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <functional>

namespace {

int fail(const char* what) {
    std::fprintf(stderr, "qm-store-edit: %s\n", what);
    return 1;
}

PasteItem* itemWithText(store::Context& c, const QString& text) {
    for (PasteItem* item : c.fetch<PasteItem>(PasteItem::fetchRequest()))
        if (item->text() == text) return item;
    return nullptr;
}

int edit(store::Context& c, const QStringList& a) {
    const QString command = a.value(0);
    if (command == "list-add" && a.size() == 2) {
        if (PasteList::fetchList(a[1], c)) return fail("a list of that name exists");
        auto* list = c.insert<PasteList>();
        list->setListType(PasteList::normalListType);
        list->setListStyle(qint16(PasteListStyle::richList));
        list->setName(a[1]);
        list->setSortWeight(qint16(c.fetch<PasteList>(PasteList::fetchRequest()).size()));
        list->markUnsynced();
    } else if (command == "list-rename" && a.size() == 3) {
        PasteList* list = PasteList::fetchList(a[1], c);
        if (!list) return fail("no such list");
        list->setName(a[2]);
        list->markUnsynced();
    } else if (command == "list-delete" && a.size() == 2) {
        PasteList* list = PasteList::fetchList(a[1], c);
        if (!list) return fail("no such list");
        list->deleteList();
    } else if (command == "item-title" && a.size() == 3) {
        PasteItem* item = itemWithText(c, a[1]);
        if (!item) return fail("no such item");
        item->setTitle(a[2]);
        item->markUnsynced();
    } else if (command == "item-to-list" && a.size() == 3) {
        PasteItem* item = itemWithText(c, a[1]);
        PasteList* list = PasteList::fetchList(a[2], c);
        if (!item || !list) return fail("no such item or list");
        item->setList(list);
        item->markUnsynced();
    } else if (command == "item-from-list" && a.size() == 2) {
        PasteItem* item = itemWithText(c, a[1]);
        if (!item) return fail("no such item");
        item->setList(nullptr);
        item->markUnsynced();
    } else if (command == "item-delete" && a.size() == 2) {
        PasteItem* item = itemWithText(c, a[1]);
        if (!item) return fail("no such item");
        c.deleteObject(item);
    } else if (command == "rule-add" && a.size() == 3) {
        Application* app = Application::findApplication(a[1], c);
        if (!app) {
            app = c.insert<Application>();
            app->setBundleID(a[1]);
            app->setName(a[2]);
            app->markUnsynced();
        }
        auto* rule = c.insert<ExcludeRule>();
        rule->setApp(app);
        app->setExcludeRule(rule);
        rule->setEnabled(true);
        rule->markUnsynced();
    } else {
        std::fprintf(stderr, "usage: qm-store-edit list-add|list-rename|list-delete|item-title|item-to-list|item-delete|rule-add ...\n");
        return 2;
    }
    if (auto e = c.save()) return fail("the store refused the edit");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    auto& pc = PersistenceController::shared();
    int status = 1;
    QEventLoop loop;
    pc.loadPersistentStores([&](std::optional<store::Error> error) {
        if (error) status = fail("the store did not open");
        else if (store::Context* c = pc.viewContext()) status = edit(*c, args);
        loop.quit();
    });
    loop.exec();
    pc.waitForBackgroundWork();
    return status;
}
