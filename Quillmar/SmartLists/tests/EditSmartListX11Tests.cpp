// The edit-smart-list window on a real desktop, driven with the pointer and the keyboard: a new
// smart list made of two conditions shows exactly its items in the item browser, and a save the
// store refuses keeps the window open.
#include "SmartListsFixture.h"

#include "Quillmar/Browser/PasteItemViewController.h"
#include "Quillmar/Browser/PasteItemListModel.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/SmartLists/EditSmartListWindowController.h"
#include "SmartListCore/PasteListExtension.h"
#include "SmartListKit/PredicateView.h"
#include "SmartListKit/RoundButton.h"

#include "Platform/Input/tests/helper/TestWindowProcess.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/PasteItem.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

using namespace smartliststest;
using namespace std::chrono_literals;

namespace {

QString xdotool(const QStringList& args) { return qmtest::run("xdotool", args); }

// Pointer and key input comes back through the X server and the window manager, so every result is
// polled for, up to 15 seconds, while events are processed.
bool eventually(const std::function<bool()>& pred) { return qmtest::waitUntil(pred, 15s); }

void clickAt(const QPoint& p) { xdotool({"mousemove", QString::number(p.x()), QString::number(p.y()), "click", "1"}); }

// A real click in the middle of the widget.
void click(QWidget* w) { clickAt(w->mapToGlobal(w->rect().center())); }

// Opens a pull-down menu and clicks the choice with that text. The menu runs an event loop of
// its own while it is open, so the choice is clicked from a timer inside that loop.
::testing::AssertionResult choose(QToolButton* button, const QString& text) {
    QMenu* menu = button->menu();
    QAction* choice = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == text) choice = a;
    if (!choice) return ::testing::AssertionFailure() << "no choice " << text.toStdString();
    bool clicked = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The timer also fires before the menu is up and laid out, when the choice has no area to
        // aim at, and again after the click; clicked keeps a second click from landing on whatever
        // is underneath.
        if (clicked || !menu->isVisible() || menu->actionGeometry(choice).isEmpty()) return;
        clicked = true;
        clickAt(menu->mapToGlobal(menu->actionGeometry(choice).center()));
    });
    // Started before the button is pressed, because once the menu's own loop runs, this function
    // gets no further until the menu closes.
    poll.start();
    click(button);
    // Waits for the menu to be gone as well, so that the next real click does not hit it. The
    // value of clicked then tells the two failures apart.
    if (!eventually([&] { return clicked && !menu->isVisible(); }))
        return ::testing::AssertionFailure() << (clicked ? "the menu stayed open" : "the menu did not open");
    return ::testing::AssertionSuccess();
}

// Puts the item browser and the editor on one desktop over the same view model and context, so a
// rule saved in one can be seen at work in the other.
class EditSmartListOnDesktop : public SmartListsTest {
protected:
    void SetUp() override {
        SmartListsTest::SetUp();
        registerAppDefaults();
        // The editor offers an application when the store has a record with a name and an
        // identifier and a desktop entry with that identifier is installed, so both halves are set
        // up.
        installDesktopEntry("firefox", "Firefox");
        auto* firefox = view().insert<Application>();
        firefox->setBundleID("firefox");
        firefox->setName("Firefox");
        all = PasteList::getOrCreateDefaultAllList(view());
        save(view());
        vm = std::make_unique<WindowViewModel>();
        vm->selectedList = all;
        // Called by hand for the first list, since the subscription below drops the value that is
        // current when it starts.
        showBrowser();
        // As the panel does: another selected list gets a fresh item collection.
        selection = vm->selectedList.publisher().dropFirst().receiveOnMain().sink([this](PasteList* const&) { showBrowser(); });
        window = std::make_unique<EditSmartListWindowController>(vm.get(), &view());
    }
    void TearDown() override {
        // The subscription goes first because its callback uses this fixture and would build a new
        // browser. The window and the browser follow, and the view model they were given goes
        // last.
        selection = platform::Cancellable();
        window.reset();
        browser.reset();
        vm.reset();
        SmartListsTest::TearDown();
    }

    void showBrowser() {
        // The new controller is built before the old one is destroyed by the assignment, so the
        // two exist together for a moment.
        browser = std::make_unique<PasteItemViewController>(vm.get(), false, nullptr, pc->viewContext());
        browser->resize(330, 500);
        browser->move(0, 0);
        browser->show();
    }

    void item(const QString& text, const QString& app, const QString& base, const QString& secondary = {}) {
        auto* i = view().insert<PasteItem>();
        i->setText(text);
        i->setAppBundleID(app);
        i->setBaseUniformType(base);
        if (!secondary.isEmpty()) i->setSecondaryUniformType(secondary);
        i->setChecksum("sum-" + text);
        // Each item is a second newer than the one before: the first lies 100 seconds back, the
        // second 99. The order is thus fixed, with all times in the past.
        i->setTimestamp(QDateTime::currentDateTime().addSecs(-100 + serial++));
    }

    ::testing::AssertionResult openFor(PasteList* list) {
        window->configure(list);
        window->makeKeyAndOrderFront();
        window->center();
        // Being visible is not enough: typed keys go to the window that has the keyboard, so it
        // must be the active one.
        if (!eventually([&] { return window->isVisible() && QApplication::activeWindow() == window.get(); }))
            return ::testing::AssertionFailure() << "the window did not become active";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult typeName(const QString& name) {
        QLineEdit* field = window->editorView()->nameField();
        click(field);
        // Keys sent before the field has focus would go elsewhere and be missing from the name.
        if (!eventually([&] { return field->hasFocus(); })) return ::testing::AssertionFailure() << "the name field has no focus";
        xdotool({"type", "--delay", "20", name});
        // The keys arrive one by one, 20 milliseconds apart, so the full text is waited for.
        if (!eventually([&] { return field->text() == name; }))
            return ::testing::AssertionFailure() << "typed " << field->text().toStdString();
        return ::testing::AssertionSuccess();
    }

    // Texts in the browser's row order, so comparisons check the sorting as well as the content.
    QStringList shownTexts() const {
        QStringList out;
        for (int r = 0; r < browser->itemsModel()->count(); ++r) out << browser->itemsModel()->itemAt(r)->text();
        return out;
    }

    PasteList* all = nullptr;
    std::unique_ptr<WindowViewModel> vm;
    std::unique_ptr<PasteItemViewController> browser;
    platform::Cancellable selection;
    std::unique_ptr<EditSmartListWindowController> window;
    int serial = 0;
};

// The five items differ in application and type so that each condition on its own would let
// through too many: four come from firefox and three carry a link, but just two meet both.
TEST_F(EditSmartListOnDesktop, ASmartListMadeInTheWindowShowsExactlyItsItems) {
    item("https://a.example/", "firefox", "public.url");
    item("https://b.example/", "org.gnome.Evolution", "public.url");
    item("firefox words", "firefox", "public.text");
    // A file by its base type and a link by its secondary type; it must still match the link
    // condition.
    item("file with a link", "firefox", "public.file-url", "public.url");
    item("picture", "firefox", "public.image");
    save(view());
    // The starting list shows all five, so whatever is missing later was left out by the new rule.
    ASSERT_TRUE(eventually([&] { return shownTexts().size() == 5; }));

    ASSERT_TRUE(openFor(nullptr));
    ASSERT_TRUE(typeName("Links from the browser"));
    EditSmartListView* editor = window->editorView();
    ASSERT_EQ(editor->rows().size(), 1);
    PredicateView* first = editor->rows()[0];
    ASSERT_TRUE(choose(first->kindButton(), "From the App"));
    // Choosing another kind swaps the control shown in the row, and a real click needs the new one
    // on screen.
    ASSERT_TRUE(eventually([&] { return first->appButton()->isVisible(); }));
    ASSERT_TRUE(choose(first->appButton(), "Firefox"));
    EXPECT_EQ(first->appButton()->text(), "Firefox");

    click(first->addButton());
    ASSERT_TRUE(eventually([&] { return editor->rows().size() == 2 && editor->rows()[1]->isVisible(); }));
    PredicateView* second = editor->rows()[1];
    // An added row starts with the same condition as a new list, whatever the row above it holds.
    EXPECT_EQ(second->dateButton()->text(), "is today");
    ASSERT_TRUE(choose(second->kindButton(), "Content Type"));
    ASSERT_TRUE(eventually([&] { return second->typeButton()->isVisible(); }));
    ASSERT_TRUE(choose(second->typeButton(), "Link"));
    EXPECT_EQ(first->appButton()->text(), "Firefox"); // the first row kept its choice

    click(editor->saveButton());
    ASSERT_TRUE(eventually([&] { return !window->isVisible(); }));
    PasteList* list = PasteList::fetchList("Links from the browser", view());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->filterRuleData(),
              QByteArray(R"({"ruleName":"Links from the browser","composeType":1,"predicateTypes":[{"appBundleID":"firefox"},{"uniformType":"public.url"}]})"));

    vm->selectedList = list;
    // Newest first: the file was the fourth item and the firefox link the first. The second item
    // has another application; the words and the picture are no links.
    ASSERT_TRUE(eventually([&] { return shownTexts() == QStringList({"file with a link", "https://a.example/"}); }))
        << shownTexts().join(", ").toStdString();

    // Editing the list on show: the item view follows the new rule at once.
    ASSERT_TRUE(openFor(list));
    ASSERT_EQ(window->editorView()->rows().size(), 2);
    EXPECT_EQ(window->editorView()->nameField()->text(), "Links from the browser");
    // Turns the second condition from link to text while the application stays firefox, which
    // leaves "firefox words" as the one match.
    ASSERT_TRUE(choose(window->editorView()->rows()[1]->typeButton(), "Text"));
    click(window->editorView()->saveButton());
    ASSERT_TRUE(eventually([&] { return !window->isVisible(); }));
    // The save sets the selection to null and back, which makes the subscription rebuild the
    // browser; it must end on the same list.
    EXPECT_EQ(vm->selectedList.get(), list);
    ASSERT_TRUE(eventually([&] { return shownTexts() == QStringList({"firefox words"}); })) << shownTexts().join(", ").toStdString();
}

// Goes through a refused save with real clicks, including dismissing the alert, and then saves
// again without retyping.
TEST_F(EditSmartListOnDesktop, ASaveTheStoreRefusesKeepsTheWindowOpen) {
    // Comes after SetUp() has saved its records, which need a store that takes writes.
    setListWritesFail(true);
    ASSERT_TRUE(openFor(nullptr));
    ASSERT_TRUE(typeName("Kept"));
    click(window->editorView()->saveButton());
    ASSERT_TRUE(eventually([&] { return window->saveFailedAlert() && window->saveFailedAlert()->isVisible(); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->editorView()->nameField()->text(), "Kept");
    EXPECT_EQ(PasteList::fetchList("Kept", view()), nullptr);

    // Dismissed, the store taking writes again: the same edits save.
    QMessageBox* alert = window->saveFailedAlert();
    ASSERT_FALSE(alert->buttons().isEmpty());
    click(alert->buttons().first());
    // The accessor gives null once the alert is dismissed, so the pointer taken above must not be
    // used from here on.
    ASSERT_TRUE(eventually([&] { return !window->saveFailedAlert(); }));
    EXPECT_TRUE(window->isVisible());
    setListWritesFail(false);
    click(window->editorView()->saveButton());
    ASSERT_TRUE(eventually([&] { return !window->isVisible(); }));
    EXPECT_NE(PasteList::fetchList("Kept", view()), nullptr);
    // "All" comes from SetUp(). One "Kept" after two presses of Save shows that the refused
    // attempt left no second list behind.
    EXPECT_EQ(listNames(), (QStringList{"All", "Kept"}));
}

} // namespace
