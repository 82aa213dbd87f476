// The item commands of the real paste panel on a real desktop: the right-click menu, Delete and
// Ctrl+Z, an image dragged out into another program's folder and text dropped in from another
// program.

#include "Platform/Core/Paths.h"
#include "Platform/Desktop/Workspace.h"
#include "Platform/Desktop/tests/ProgramWindows.h"
#include "Quillmar/App/tests/PanelInProcess.h"
#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/Browser/ItemCollectionView.h"
#include "Quillmar/Browser/PasteItemListModel.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/PanelSettings.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Panel/MainContainerViewController.h"
#include "Quillmar/Panel/PanelContent.h"
#include "Quillmar/Panel/PanelFactory.h"
#include "Quillmar/Panel/PasteViewController.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

using qmtest::clickAt;
using qmtest::dragInBackground;
using qmtest::xdotool;

QString num(int v) { return QString::number(v); }

// The second program: its window at `geometry`, told what to do by `args`.
class DragPeer {
public:
    // The arguments are "--place", four numbers for the window, then the mode and its value.
    // start() returns before the window is up, so callers wait for "ready" before dragging.
    DragPeer(const QRect& geometry, const QStringList& args) {
        m_process.setProgram(QStringLiteral(QM_BINARY_DIR "/Quillmar/App/qm-drag-peer"));
        m_process.setArguments(QStringList{"--place", num(geometry.x()), num(geometry.y()), num(geometry.width()),
                                           num(geometry.height())} + args);
        m_process.start();
    }
    // The peer runs until it is stopped. Waiting after the kill, for at most five seconds, lets
    // the process end before its QProcess is destroyed.
    ~DragPeer() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Output is collected across calls and the text is looked for anywhere in it, not just at the
    // start of a line. A message that came in during an earlier wait is therefore still found.
    bool waitFor(const QString& prefix, std::chrono::milliseconds timeout = 15s) {
        return qmtest::waitUntil([&] {
            m_output += QString::fromUtf8(m_process.readAllStandardOutput());
            return m_output.contains(prefix);
        }, timeout);
    }
    QString output() const { return m_output; }

private:
    QProcess m_process;
    QString m_output;
};

// Adds items to the store and reads the outcome from three places: the list model (shownTexts),
// the selection (selectedTexts) and a fresh fetch (storedTexts). Store and panel need not change
// at the same moment, so the tests wait for each of them.
class ItemCommandsOnDesktop : public qmtest::PanelInProcess {
protected:
    // Inserts the item and its data without saving; the test saves once after adding its items.
    // The age sets the place in the list, newest first: ages 30, 20 and 10 show as third, second,
    // first. The checksum comes from the text, so different texts give different checksums.
    PasteItem* addText(const QString& text, int secondsAgo) {
        auto* item = view()->insert<PasteItem>();
        item->setText(text);
        item->setBaseUniformType(QStringLiteral("public.utf8-plain-text"));
        item->setChecksum(QStringLiteral("sum-") + text);
        item->setTimestamp(QDateTime::currentDateTime().addSecs(-secondsAgo));
        auto* data = view()->insert<PasteItemData>();
        data->savePasteboardData({{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}});
        item->setItemData(data);
        return item;
    }

    void showPanel() {
        // The panel shows at the pointer: on the right half, away from the other program.
        xdotool({"mousemove", "900", "300"});
        // A failed ASSERT leaves just the function it stands in, so this wrapper is needed to stop
        // here when showing the panel fails.
        ASSERT_NO_FATAL_FAILURE(showPinnedPanel());
        ASSERT_NE(collection(), nullptr);
        // cellCenter needs cells that have been laid out, so wait until at least one row is
        // visible. This is also why a test must store an item before calling showPanel.
        ASSERT_TRUE(qmtest::waitUntil([&] { return !collection()->visibleRows().isEmpty(); }, 10s));
    }
    // The real item collection of the panel.
    ItemCollectionView* collection() const {
        // Null as long as there is no panel content, which lets showPanel test the result before
        // using it.
        PasteItemArea* area = content() ? content()->pasteItemViewController() : nullptr;
        return area ? qobject_cast<ItemCollectionView*>(area->collectionView()) : nullptr;
    }
    // itemRect counts from the viewport, while the simulated pointer works on the whole screen, so
    // the point is mapped to global coordinates.
    QPoint cellCenter(int row) const { return collection()->viewport()->mapToGlobal(collection()->itemRect(row).center()); }
    QStringList shownTexts() const {
        QStringList out;
        for (int r = 0; r < collection()->itemsModel()->count(); ++r)
            if (PasteItem* i = collection()->itemsModel()->itemAt(r)) out << i->text();
        return out;
    }
    QStringList selectedTexts() const {
        QStringList out;
        for (int r : collection()->selectedRows())
            if (PasteItem* i = collection()->itemsModel()->itemAt(r)) out << i->text();
        return out;
    }
    // Asks the store and not the list model, so a deletion counts here only once the store has it.
    QStringList storedTexts() const {
        QStringList out;
        for (PasteItem* i : view()->fetch<PasteItem>(PasteItem::createAllItemsFetchRequest())) out << i->text();
        return out;
    }

};

// The menu opens some time after the click. Null after ten seconds without one, so callers assert
// before using it.
QMenu* openMenu() {
    if (!qmtest::waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 10s)) return nullptr;
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// A menu text holds the title, a tab and the key, so "Delete\tDel" becomes "Delete". Separators
// are listed as "-".
QStringList rowTitles(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text().section(QLatin1Char('\t'), 0, 0));
    return out;
}

} // namespace

TEST_F(ItemCommandsOnDesktop, TheRightClickMenuActsOnTheClickedItem) {
    addText("first", 30);
    addText("second", 20);
    addText("third", 10);
    ASSERT_FALSE(view()->save().has_value());
    showPanel();
    ASSERT_EQ(shownTexts(), QStringList({"third", "second", "first"}));

    // A right click selects the cell and shows its menu, with the keys as they are pressed here.
    clickAt(cellCenter(1), 3);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(selectedTexts(), QStringList{"second"});
    const QStringList rows = rowTitles(menu);
    EXPECT_TRUE(rows.contains("Copy")) << rows.join(",").toStdString();
    EXPECT_TRUE(rows.contains("Copy As"));
    EXPECT_TRUE(rows.contains("Add Title"));
    EXPECT_TRUE(rows.contains("Add To List"));
    EXPECT_TRUE(rows.contains("Preview"));
    // Only our own windows were ever active: no application to paste into.
    EXPECT_FALSE(rows.first().startsWith("Paste"));
    QAction* remove = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().startsWith("Delete")) remove = a;
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "Delete\tDel");

    // Delete from the menu, then Ctrl+Z brings the item back.
    clickAt(menu->mapToGlobal(menu->actionGeometry(remove).center()));
    // The panel follows the deletion with a delay; once it shows two items the store is read
    // directly.
    ASSERT_TRUE(qmtest::waitUntil([&] { return shownTexts() == QStringList({"third", "first"}); }, 10s))
        << shownTexts().join(",").toStdString();
    EXPECT_EQ(storedTexts(), QStringList({"third", "first"}));
    // The menu had the keyboard until now. Ctrl+Z goes to whatever has the focus, so it must wait
    // until the collection has it back.
    ASSERT_TRUE(qmtest::waitUntil([&] { return collection()->hasFocus(); }, 10s));
    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return shownTexts() == QStringList({"third", "second", "first"}); }, 10s))
        << shownTexts().join(",").toStdString();
}

TEST_F(ItemCommandsOnDesktop, DeleteThenCtrlZThenCtrlShiftZ) {
    addText("keep", 20);
    addText("gone", 10);
    ASSERT_FALSE(view()->save().has_value());
    showPanel();
    clickAt(cellCenter(0));
    // The Delete key needs both the focus in the collection and a selected item, and a click need
    // not bring about both at the same moment.
    ASSERT_TRUE(qmtest::waitUntil([&] { return collection()->hasFocus() && selectedTexts().size() == 1; }, 10s));
    xdotool({"key", "--clearmodifiers", "Delete"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return storedTexts() == QStringList{"keep"}; }, 10s)) << storedTexts().join(",").toStdString();
    ASSERT_TRUE(qmtest::waitUntil([&] { return shownTexts() == QStringList{"keep"}; }, 10s));
    // The selection moved on to the item that follows.
    EXPECT_EQ(selectedTexts(), QStringList{"keep"});
    xdotool({"key", "--clearmodifiers", "ctrl+z"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return shownTexts() == QStringList({"gone", "keep"}); }, 10s))
        << shownTexts().join(",").toStdString();
    // Redo repeats the deletion of "gone" without a new selection, which is possible only because
    // the undo just before put the item back.
    xdotool({"key", "--clearmodifiers", "ctrl+shift+z"});
    ASSERT_TRUE(qmtest::waitUntil([&] { return storedTexts() == QStringList{"keep"}; }, 10s)) << storedTexts().join(",").toStdString();
    // A new item in the store empties the undo steps.
    vm->pasteItemsDidUpdate.send();
}

TEST_F(ItemCommandsOnDesktop, AnImageDraggedOutLandsInAnotherProgramsFolder) {
    // One flat colour, stored as PNG, which loses nothing. That is why size and pixel can be
    // compared exactly at the end.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(10, 120, 200));
    auto* picture = view()->insert<PasteItem>();
    picture->setBaseUniformType(CommonPasteboardType::png);
    picture->setChecksum(QStringLiteral("sum-picture"));
    picture->setTimestamp(QDateTime::currentDateTime());
    auto* data = view()->insert<PasteItemData>();
    data->savePasteboardData({{CommonPasteboardType::png, *ImageUtils::pngData(image)}});
    picture->setItemData(data);
    ASSERT_FALSE(view()->save().has_value());

    const QString folder = QDir(qmtest::sandboxDir()).filePath("drop-folder");
    QDir().mkpath(folder);
    const QRect peerRect(40, 80, 300, 300); // left of the panel
    DragPeer peer(peerRect, {"--drop-folder", folder});
    // The peer has to be up before the gesture starts, or the drop would find no window at that
    // spot.
    ASSERT_TRUE(peer.waitFor("ready"));
    showPanel();
    clickAt(cellCenter(0));
    ASSERT_TRUE(qmtest::waitUntil([&] { return selectedTexts().size() == 1; }, 10s));

    // This process is the source of the drag and has to go on handling events meanwhile, so the
    // pointer is moved in the background while the test waits for the peer's answer.
    dragInBackground(cellCenter(0), peerRect.center());
    ASSERT_TRUE(peer.waitFor("dropped ", 30s)) << peer.output().toStdString();
    const QStringList files = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << files.join(",").toStdString();
    // The file is named after a date and a time with dots in place of colons, such as 09.05.07,
    // and may carry a space and a number before ".png".
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d( \d+)?\.png$)").match(files[0]).hasMatch())
        << files[0].toStdString();
    QImage written(QDir(folder).filePath(files[0]));
    // A file that could not be decoded loads as a null image, so this comes before size and pixel
    // are read.
    ASSERT_FALSE(written.isNull());
    EXPECT_EQ(written.size(), image.size());
    EXPECT_EQ(written.pixelColor(5, 5), QColor(10, 120, 200));
}

TEST_F(ItemCommandsOnDesktop, TextDroppedInFromAnotherProgramIsStored) {
    addText("already here", 10);
    ASSERT_FALSE(view()->save().has_value());
    showPanel();
    // The other program to the left of the panel.
    const QRect peerRect(40, 80, 300, 300);
    // The peer covers x from 40 to 339, since right() is 40 + 300 - 1. The panel must begin beyond
    // 359; if the windows overlapped, the drag could start or end on the wrong one.
    ASSERT_GT(presenter->floatPanel()->frameGeometry().left(), peerRect.right() + 20);
    DragPeer peer(peerRect, {"--drag-text", "words from another program"});
    ASSERT_TRUE(peer.waitFor("ready"));
    // Half a second more after "ready", with events still being handled, before the pointer is
    // sent off.
    QTest::qWait(500);

    ItemCollectionView* v = collection();
    // The drop aims at the middle of the first cell, so it needs the item stored at the start.
    const QPoint target = v->viewport()->mapToGlobal(v->itemRect(0).center());
    dragInBackground(peerRect.center(), target);
    // The item has to reach the store first and the panel after that. On failure the peer's output
    // is printed too, since the fault may lie on either side of the drag.
    ASSERT_TRUE(qmtest::waitUntil([&] { return storedTexts().contains("words from another program"); }, 30s))
        << storedTexts().join(",").toStdString() << " " << peer.output().toStdString();
    ASSERT_TRUE(qmtest::waitUntil([&] { return shownTexts().contains("words from another program"); }, 10s));
    EXPECT_TRUE(peer.waitFor("drag-finished 1")) << peer.output().toStdString(); // answered: copied
}
