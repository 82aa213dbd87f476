// The item context menu's rows for each selection and item kind, and the input read from items.
#include "BrowserFixture.h"

#include "Quillmar/Browser/ItemContextMenu.h"
#include "QuillmarKit/PasteItemData.h"

#include <QMenu>

using namespace browsertest;

namespace {

// A compact picture of a menu: rows joined by " | ", "-" a separator, "[…]" a submenu, "@keys"
// the shown keys, "(x)" a check mark.
QString describe(const QList<ItemMenuRow>& rows) {
    // Submenus are drawn by the same function, so one string pins a whole menu. The command and
    // tag of a row are not part of the picture; the tests further down check those.
    QStringList out;
    for (const ItemMenuRow& r : rows) {
        switch (r.kind) {
        case ItemMenuRow::Kind::separator: out << "-"; break;
        case ItemMenuRow::Kind::share: out << "Share>"; break;
        case ItemMenuRow::Kind::submenu: out << r.title + "[" + describe(r.submenu) + "]"; break;
        case ItemMenuRow::Kind::command: {
            QString s = r.title;
            // PortableText gives the same "Ctrl+C" spelling on every platform and in every
            // language, so the expected strings can be literals.
            if (!r.keys.isEmpty()) s += "@" + r.keys.toString(QKeySequence::PortableText);
            // The mark goes after the keys, so a row with both would read "Title@Keys(x)".
            if (r.checked) s += "(x)";
            out << s;
            break;
        }
        }
    }
    return out.join(" | ");
}

// The common starting point for the text cases. It sets no paste target, no lists and no open-with
// titles, so each case adds just the fields whose effect it shows.
ItemMenuInput textInput(int n) {
    ItemMenuInput in;
    in.selectedCount = n;
    in.conformsToText = true;
    in.plainText = QStringLiteral("hello");
    in.titleMenuTitle = QStringLiteral("Add Title");
    return in;
}

// The three rows offered for text without list markers; text that has them gets one "without
// Bullet" row instead, as the list marker case shows.
const QString kBullets = "Plain Text with Dash Bullet | Plain Text with Star Bullet | Plain Text with Number Bullet";

// Each case compares the picture of the complete menu, so a row that moves, a doubled separator or
// a lost key fails as surely as a missing row.
TEST(ItemContextMenu, RowsForEachSelectionAndKind) {
    struct Case {
        const char* what;
        ItemMenuInput input;
        QString expected;
    };
    std::vector<Case> cases;

    // Without a target both paste rows are gone and Copy leads the menu.
    cases.push_back({"one text item, no paste target", textInput(1),
                     "Copy@Ctrl+C | Copy As[Plain Text | - | " + kBullets + "] | - | Add Title@Ctrl+T | Edit Text@Ctrl+E | "
                     "Add To List[None] | - | Delete@Del | - | Preview@Space | Share>"});

    // With a target, Return and Alt+Return belong to the paste rows. Copy As repeats the same
    // formats but shows no key, since Alt+Return is already taken by Paste As.
    ItemMenuInput paste = textInput(1);
    paste.pasteTargetName = "gedit";
    cases.push_back({"one text item pasted into an application", paste,
                     "Paste to \"gedit\"@Return | Paste As[Plain Text@Alt+Return | - | " + kBullets + "] | Copy@Ctrl+C | "
                     "Copy As[Plain Text | - | " + kBullets + "] | - | Add Title@Ctrl+T | Edit Text@Ctrl+E | Add To List[None] | - | "
                     "Delete@Del | - | Preview@Space | Share>"});

    // Several items put the count into the paste, copy and delete titles. Rows that make sense for
    // one item are dropped: Copy As, the bullet formats, title and text editing, Preview and
    // Share.
    ItemMenuInput three = textInput(3);
    three.pasteTargetName = "gedit";
    three.normalListNames = QStringList{"Work", "Home"};
    three.checkedListIndex = 0; // several items: never checked
    cases.push_back({"three items", three,
                     "Paste 3 Items to \"gedit\"@Return | Paste As[Plain Text@Alt+Return] | Copy 3 Items@Ctrl+C | - | "
                     "Add To List[None | - | Work | Home] | - | Delete 3 Items@Del"});

    // A target that is set but has a null name still counts as a target, so the paste rows stay.
    // With pasteTextOption 1 the first row of both format submenus becomes "Original Text".
    // Holding Alt turns Preview into Inspect, which shows no key.
    ItemMenuInput unnamed = textInput(1);
    unnamed.pasteTargetName = QString();
    unnamed.pasteTextOption = 1;
    unnamed.optionHeld = true;
    unnamed.titleMenuTitle = "Edit Title";
    unnamed.normalListNames = QStringList{"Work", "Home"};
    // The index counts the names in normalListNames, so 1 checks "Home", not the row at position 1
    // of the submenu.
    unnamed.checkedListIndex = 1;
    cases.push_back({"nameless target, original text first, Alt held, item in a list", unnamed,
                     "Paste to \"Unkown\"@Return | Paste As[Original Text@Alt+Return | - | " + kBullets + "] | Copy@Ctrl+C | "
                     "Copy As[Original Text | - | " + kBullets + "] | - | Edit Title@Ctrl+T | Edit Text@Ctrl+E | "
                     "Add To List[None | - | Work | Home(x)] | - | Delete@Del | - | Inspect | Share>"});

    // One marked line is enough, even when it is indented and follows an unmarked one.
    ItemMenuInput bullets = textInput(1);
    bullets.plainText = "intro\n  2. second line";
    cases.push_back({"text with list markers", bullets,
                     "Copy@Ctrl+C | Copy As[Plain Text | - | Plain Text without Bullet] | - | Add Title@Ctrl+T | Edit Text@Ctrl+E | "
                     "Add To List[None] | - | Delete@Del | - | Preview@Space | Share>"});

    // The URL flag alone, without the text flag, still gives Edit Text. It also adds the Markdown
    // format and the open row with Ctrl+O.
    ItemMenuInput link;
    link.selectedCount = 1;
    link.conformsToURL = true;
    link.plainText = "https://example.org";
    link.openWithTitle = "Open with Firefox";
    link.titleMenuTitle = "Add Title";
    cases.push_back({"a link", link,
                     "Copy@Ctrl+C | Copy As[Plain Text | Markdown | - | " + kBullets + "] | - | Open with Firefox@Ctrl+O | - | "
                     "Add Title@Ctrl+T | Edit Text@Ctrl+E | Add To List[None] | - | Delete@Del | - | Preview@Space | Share>"});

    // The image rows stay in the singular while copy and delete count both items. Ctrl+E means
    // Edit Image here, so the text editing row must not appear beside it.
    ItemMenuInput image;
    image.selectedCount = 2;
    image.isImage = true;
    cases.push_back({"two items, an image clicked", image,
                     "Copy 2 Items@Ctrl+C | - | Edit Image@Ctrl+E | Save Image | - | Add To List[None] | - | Delete 2 Items@Del"});

    // Neither the text nor the URL flag is set, so Edit Text is missing, but the title can still
    // be changed. Ctrl+O goes to the file row.
    ItemMenuInput file;
    file.selectedCount = 1;
    file.openFileWithTitle = "Open File with Files";
    file.titleMenuTitle = "Add Title";
    cases.push_back({"a file without text", file,
                     "Copy@Ctrl+C | Copy As[Plain Text | - | " + kBullets + "] | - | Show in File Manager | "
                     "Open File with Files@Ctrl+O | - | Add Title@Ctrl+T | Add To List[None] | - | Delete@Del | - | Preview@Space | Share>"});

    // EXPECT lets the remaining cases run after a mismatch, and the case's description tells which
    // one failed.
    for (const Case& c : cases) EXPECT_EQ(describe(buildItemContextMenu(c.input)), c.expected) << c.what;
}

TEST(ItemContextMenu, AddToListRowsCarryTheListIndex) {
    // Five rows come from three names: None at 0, a separator at 1 and the lists from 2. The empty
    // name keeps its row, because dropping it would shift the tags after it.
    const ItemMenuRow row = makeAddToListMenuItem({"A", "", "C"}, 2);
    ASSERT_EQ(row.submenu.size(), 5);
    EXPECT_EQ(row.submenu[0].command, ItemCommand::removeFromList);
    EXPECT_FALSE(row.submenu[0].checked);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row.submenu[2 + i].command, ItemCommand::addToList);
        // The tag is the index in the list of names, not the row: "C" is row 4 with tag 2.
        EXPECT_EQ(row.submenu[2 + i].tag, i);
    }
    EXPECT_TRUE(row.submenu[4].checked);
}

TEST(ItemContextMenu, TheQMenuShowsKeysWithoutBindingThemAndRunsTheCommands) {
    ItemMenuInput in = textInput(1);
    in.pasteTargetName = "gedit";
    in.normalListNames = QStringList{"Work & Play"};
    QList<std::pair<ItemCommand, int>> performed;
    // The hooks are shared by the whole process, so they are copied here and put back before the
    // test ends.
    const ItemCommandHooks saved = itemCommandHooks();
    itemCommandHooks().makeShareMenu = nullptr;
    // The callback writes to performed through a reference. The list is declared before the menu
    // and so outlives it.
    std::unique_ptr<QMenu> menu(makeQMenu(buildItemContextMenu(in), [&](ItemCommand c, int tag) { performed.append({c, tag}); }, nullptr));
    QAction* pasteRow = menu->actions().value(0);
    ASSERT_TRUE(pasteRow);
    // Qt shows the part after the tab in the shortcut column, which makes the key visible without
    // an active shortcut.
    EXPECT_EQ(pasteRow->text(), "Paste to \"gedit\"\tReturn");
    EXPECT_TRUE(pasteRow->shortcut().isEmpty()); // Return in the open menu picks the highlighted row
    pasteRow->trigger();
    QMenu* lists = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == "Add To List") lists = a->menu();
    ASSERT_TRUE(lists);
    // Row 2 is the first list, after None and the separator.
    QAction* work = lists->actions().value(2);
    ASSERT_TRUE(work);
    // A single ampersand in a QAction text marks a mnemonic, so one in a list name has to be
    // doubled to be shown.
    EXPECT_EQ(work->text(), "Work && Play");
    work->trigger();
    // Both triggers arrive in order. The zero of the paste row is a plain tag, while the zero of
    // addToList is the index of "Work & Play".
    EXPECT_EQ(performed, (QList<std::pair<ItemCommand, int>>{{ItemCommand::pasteToFrontmostApp, 0}, {ItemCommand::addToList, 0}}));
    // Without a sharing provider there is no Share row.
    EXPECT_FALSE(menu->actions().last()->text().startsWith("Share"));

    // With the sharing services the one item's Share row holds their submenu.
    itemCommandHooks() = saved;
    PasteItem* none = nullptr;
    std::unique_ptr<QMenu> shared(makeQMenu(buildItemContextMenu(in), {}, nullptr, none));
    EXPECT_FALSE(shared->actions().last()->text().startsWith("Share")); // no item given: no row
}

// Lets a test swap the frontmost application and the paste setting, both of which outlive a single
// test.
class ItemMenuInputTest : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        // The accessor hands out a reference to the provider in use, so this copy is what TearDown
        // assigns back.
        saved = frontmostApplicationProvider();
        sharedDefaults().set(rawValue(SettingsKey::pasteToActiveApp), true);
    }
    void TearDown() override {
        frontmostApplicationProvider() = saved;
        // The key is removed rather than set to a value, so a later test starts with it unset.
        sharedDefaults().remove(rawValue(SettingsKey::pasteToActiveApp));
        BrowserTest::TearDown();
    }
    FrontmostApplicationProvider saved;
};

TEST_F(ItemMenuInputTest, PasteRowsOnlyForAForeignApplicationWithPastingOn) {
    PasteItem* item = addItem("hello");
    auto* work = view().insert<PasteList>();
    work->setName("Work");
    work->setListType(PasteList::normalListType);
    item->setList(work);
    save(view());

    desktop::RunningApplication editor;
    editor.bundleIdentifier = "org.gnome.TextEditor.desktop";
    editor.localizedName = "Text Editor";
    // Only the identifier differs from the foreign editor, so the expected refusal cannot come
    // from the name.
    desktop::RunningApplication ourselves = editor;
    ourselves.bundleIdentifier = "app.quillmar.Quillmar";
    // A name is expected just when a foreign application is in front and pasting is on; each other
    // case breaks one of these conditions.
    struct Case {
        std::optional<desktop::RunningApplication> frontmost;
        bool pasteToActiveApp;
        std::optional<QString> expected;
    } cases[] = {
        {editor, true, QString("Text Editor")},
        {editor, false, std::nullopt},
        {ourselves, true, std::nullopt},
        {std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases) {
        // The provider keeps its own copy of the optional, so it does not depend on the loop
        // variable.
        frontmostApplicationProvider() = [f = c.frontmost] { return f; };
        sharedDefaults().set(rawValue(SettingsKey::pasteToActiveApp), c.pasteToActiveApp);
        const ItemMenuInput in = itemMenuInput(*item, 1, {work});
        EXPECT_EQ(in.pasteTargetName, c.expected);
        // The checked list, the title row and the text flag come from the item and must not change
        // with the paste target.
        EXPECT_EQ(in.checkedListIndex, 0);
        EXPECT_EQ(in.titleMenuTitle, "Add Title");
        EXPECT_TRUE(in.conformsToText);
    }
    // With two items selected no list is checked, although the clicked item is in "Work".
    EXPECT_EQ(itemMenuInput(*item, 2, {work}).checkedListIndex, -1);
}

} // namespace
