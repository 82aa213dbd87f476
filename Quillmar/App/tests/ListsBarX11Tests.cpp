// The lists bar of the real paste panel on a real desktop: lists created, renamed, reordered and
// deleted with the pointer and the keyboard, and items dragged from the item view onto a list.

#include "Platform/Desktop/tests/ProgramWindows.h"
#include "Platform/Input/Keystrokes.h"
#include "Quillmar/App/tests/PanelInProcess.h"
#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/Browser/ItemCollectionView.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/PanelSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Panel/MainContainerViewController.h"
#include "Quillmar/Panel/PanelContent.h"
#include "Quillmar/Panel/PanelFactory.h"
#include "Quillmar/Panel/PasteListViewController.h"
#include "Quillmar/Panel/PasteViewController.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

using qmtest::clickAt;
using qmtest::dragInBackground;
using qmtest::xdotool;

QPoint centerOnScreen(QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// Runs `act` once, from the event loop, as soon as a modal dialog of that name is the active
// window (the dialog's own loop is running then, so the test cannot wait for it itself).
void whenDialogIsActive(const QString& name, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act = std::move(act)] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != name || !w->isActiveWindow()) return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

void typeIntoDialog(const QString& text) {
    xdotool({"key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "40", text});
    xdotool({"key", "Return"});
}

class ListsBarOnDesktop : public qmtest::PanelInProcess {
protected:
    PasteList* makeList(const QString& name, qint16 weight) {
        auto* l = view()->insert<PasteList>();
        l->setName(name);
        l->setListType(PasteList::normalListType);
        l->setSortWeight(weight);
        return l;
    }

    void showPanel() {
        ASSERT_NO_FATAL_FAILURE(showPinnedPanel());
        ASSERT_NE(bar(), nullptr);
        ASSERT_TRUE(qmtest::waitUntil([&] { return bar()->numberOfItems() > 0 && bar()->cellAt(0)->isVisible(); }, 10s));
    }
    PasteListViewController* bar() const {
        return content() ? qobject_cast<PasteListViewController*>(content()->pasteListView()) : nullptr;
    }
    QStringList barNames() const {
        QStringList out;
        for (int i = 0; i < bar()->numberOfItems(); ++i) out << bar()->cellAt(i)->nameLabel()->text();
        return out;
    }
    QStringList storedNames() const {
        QStringList out;
        for (PasteList* l : view()->fetch<PasteList>(PasteList::listFetchRequest())) out << l->name();
        return out;
    }
    int indexOf(const QString& name) const { return int(barNames().indexOf(name)); }
    QPoint cellCenter(const QString& name) const { return centerOnScreen(bar()->cellAt(indexOf(name))); }

    // Clicks the row of the open popup menu that has this title.
    static bool chooseMenuRow(const QString& title) {
        if (!qmtest::waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10s))
            return false;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        for (QAction* a : menu->actions())
            if (a->text() == title) {
                clickAt(menu->mapToGlobal(menu->actionGeometry(a).center()));
                return true;
            }
        return false;
    }

};

} // namespace

TEST_F(ListsBarOnDesktop, ListsAreCreatedRenamedReorderedAndDeletedFromTheBar) {
    makeList("One", 1);
    makeList("Two", 2);
    ASSERT_FALSE(view()->save().has_value());
    showPanel();
    ASSERT_EQ(barNames(), QStringList({"All", "One", "Two"}));

    // Create: the add button, "Create Normal List", a name and Return.
    whenDialogIsActive(QStringLiteral("ListNamePrompt"), [](QWidget*) { typeIntoDialog(QStringLiteral("Alpha")); });
    clickAt(centerOnScreen(bar()->addButton()));
    ASSERT_TRUE(chooseMenuRow(QStringLiteral("Create Normal List")));
    ASSERT_TRUE(qmtest::waitUntil([&] { return barNames().contains("Alpha"); }, 15s)) << barNames().join(",").toStdString();
    // A new list weighs 0: it stands first after All.
    EXPECT_EQ(barNames(), QStringList({"All", "Alpha", "One", "Two"}));
    EXPECT_EQ(storedNames(), barNames());

    // Rename: right click, "Edit List", the new name.
    whenDialogIsActive(QStringLiteral("ListNamePrompt"), [](QWidget* dialog) {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("nameField"));
        EXPECT_EQ(field ? field->text() : QString(), "Alpha");
        typeIntoDialog(QStringLiteral("Beta"));
    });
    clickAt(cellCenter("Alpha"), 3);
    ASSERT_TRUE(chooseMenuRow(QStringLiteral("Edit List")));
    ASSERT_TRUE(qmtest::waitUntil([&] { return barNames().contains("Beta"); }, 15s)) << barNames().join(",").toStdString();
    EXPECT_EQ(storedNames(), QStringList({"All", "Beta", "One", "Two"}));

    // Reorder: "Two" dragged onto "Beta" takes its place.
    dragInBackground(cellCenter("Two"), cellCenter("Beta"));
    ASSERT_TRUE(qmtest::waitUntil([&] { return storedNames() == QStringList({"All", "Two", "Beta", "One"}); }, 20s))
        << storedNames().join(",").toStdString();
    ASSERT_TRUE(qmtest::waitUntil([&] { return barNames() == storedNames(); }, 10s));
    QList<qint16> weights;
    for (PasteList* l : view()->fetch<PasteList>(PasteList::listFetchRequest())) weights << l->sortWeight();
    EXPECT_EQ(weights, QList<qint16>({-1, 1, 2, 3}));
    // The dragged cell is drawn again.
    ASSERT_TRUE(qmtest::waitUntil([&] { return bar()->draggingItem() == nullptr; }, 10s));
    for (int i = 0; i < bar()->numberOfItems(); ++i) EXPECT_TRUE(bar()->cellAt(i)->isVisible()) << i;

    // Delete the selected list: confirmed with Return (Delete is the default button).
    clickAt(cellCenter("Beta"));
    ASSERT_TRUE(qmtest::waitUntil([&] { return vm->selectedList.get() && vm->selectedList.get()->name() == "Beta"; }, 10s));
    whenDialogIsActive(QStringLiteral("DeleteListConfirmation"), [](QWidget*) { xdotool({"key", "Return"}); });
    clickAt(cellCenter("Beta"), 3);
    ASSERT_TRUE(chooseMenuRow(QStringLiteral("Delete List")));
    ASSERT_TRUE(qmtest::waitUntil([&] { return storedNames() == QStringList({"All", "Two", "One"}); }, 15s))
        << storedNames().join(",").toStdString();
    ASSERT_TRUE(qmtest::waitUntil([&] { return barNames() == storedNames(); }, 10s));
    // The windows show the All list instead.
    EXPECT_EQ(vm->selectedList.get(), all);
    EXPECT_EQ(bar()->selectedIndex(), 0);
}

TEST_F(ListsBarOnDesktop, TheListKeysOfTheItemViewWalkThroughTheBar) {
    sharedDefaults().set(SettingsKey::navigationByVimKey, true);
    makeList("One", 1);
    makeList("Two", 2);
    ASSERT_FALSE(view()->save().has_value());
    showPanel();
    auto selected = [&] { return vm->selectedList.get() ? vm->selectedList.get()->name() : QString(); };
    // l and h in the item view: the next and the previous list, round the ends.
    struct Step {
        std::uint16_t key;
        const char* list;
    } steps[] = {{input::vk::L, "One"}, {input::vk::L, "Two"}, {input::vk::L, "All"}, {input::vk::H, "Two"}};
    for (const Step& s : steps) {
        ASSERT_TRUE(qmtest::waitUntil([&] { return content()->pasteItemViewController()->collectionView()->hasFocus(); }, 10s));
        ASSERT_TRUE(input::postKeystroke(s.key));
        ASSERT_TRUE(qmtest::waitUntil([&] { return selected() == s.list; }, 10s)) << s.list << " " << selected().toStdString();
        EXPECT_EQ(bar()->selectedIndex(), indexOf(s.list));
    }
}

TEST_F(ListsBarOnDesktop, ItemsDraggedFromTheItemViewJoinTheListTheyAreDroppedOn) {
    PasteList* work = makeList("Work", 1);
    auto* item = view()->insert<PasteItem>();
    item->setText(QStringLiteral("dragged text"));
    item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
    item->setChecksum(QStringLiteral("dragged-sum"));
    item->setTimestamp(QDateTime::currentDateTime());
    ASSERT_FALSE(view()->save().has_value());
    showPanel();
    auto* collection = qobject_cast<ItemCollectionView*>(content()->pasteItemViewController()->collectionView());
    ASSERT_NE(collection, nullptr);
    ASSERT_TRUE(qmtest::waitUntil([&] { return collection->model() && collection->model()->rowCount() == 1; }, 10s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !collection->itemRect(0).isEmpty(); }, 5000));
    const QPoint from = collection->viewport()->mapToGlobal(collection->itemRect(0).center());
    dragInBackground(from, cellCenter("Work"));
    ASSERT_TRUE(qmtest::waitUntil([&] { return item->list() == work; }, 20s));
    EXPECT_FALSE(item->synced());
    // The drop-target border is gone again.
    ASSERT_TRUE(qmtest::waitUntil([&] { return !bar()->cellAt(indexOf("Work"))->isBorderHighlighted(); }, 10s));
}
