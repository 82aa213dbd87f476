// The paste panel on a real desktop: made and shown by the window presenter, typed into with
// synthesized keystrokes, closed with Escape and with Command-W.

#include "Quillmar/Panel/tests/PanelFixture.h"

#include "Platform/Input/Keystrokes.h"
#include "Quillmar/Common/AppSettings.h"
#include "Quillmar/App/ShellHooks.h"
#include "Quillmar/App/WindowPresenter.h"
#include "Quillmar/App/tests/PanelInProcess.h"
#include "Quillmar/Capture/QuickSelectKeys.h"
#include "Quillmar/Panel/MainContainerViewController.h"
#include "Quillmar/Panel/PanelFactory.h"
#include "Quillmar/Panel/PasteFloatPanel.h"

#include <QKeyEvent>
#include <QTest>

using namespace panelfixture;
using namespace std::chrono_literals;

namespace {

// An item area whose collection starts a search with what is typed into it, as the item
// collection does.
class TypingItemArea : public PasteItemArea {
public:
    // The widget is built first because the area hangs itself below it: whoever deletes the view
    // also deletes this object, and the collection with it.
    TypingItemArea(WindowViewModel* vm, std::shared_ptr<Journal> journal)
        : m_journal(std::move(journal)), m_view(new QWidget) {
        setParent(m_view);
        // Made without a parent; adding it to the layout below gives it to m_view, which then owns
        // it.
        m_collection = new Collection(vm);
        auto* layout = new QVBoxLayout(m_view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_collection);
    }
    QWidget* view() const override { return m_view; }
    QWidget* collectionView() const override { return m_collection; }
    void toggleQuickInsertMode(QuickInsertMode, bool) override {}
    void quickInsert(QuillmarKeyCode) override {}
    void showItemActions(QuillmarKeyCode) override {}
    // Each refetch leaves one entry in the shared journal, so a test can count them without
    // reaching into this object.
    void updateFetchedResultsForQuery() override { m_journal->events << "refetch"; }

private:
    class Collection : public QListView {
    public:
        explicit Collection(WindowViewModel* vm) : m_vm(vm) { setFocusPolicy(Qt::StrongFocus); }

    protected:
        void keyPressEvent(QKeyEvent* e) override {
            // Only a letter or digit without Control starts a search. Keys such as Escape, and
            // Control combinations such as Command-W, fall through to QListView.
            if (!e->text().isEmpty() && e->text().at(0).isLetterOrNumber() && !(e->modifiers() & Qt::ControlModifier)) {
                // The typed text travels with the focus request; otherwise the character that
                // opened the search would be lost.
                m_vm->focusSearchField.send(e->text());
                return;
            }
            QListView::keyPressEvent(e);
        }

    private:
        WindowViewModel* m_vm;
    };
    std::shared_ptr<Journal> m_journal;
    QWidget* m_view;
    QListView* m_collection;
};

class PanelOnDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        registerAppDefaults();
        journal = std::make_shared<Journal>();
        PanelContentFactories f;
        // The factory holds its own reference to the journal, so an item area can still write to
        // it whatever the fixture does with its copy.
        f.makeItemArea = [j = journal](WindowViewModel* vm, bool) -> PasteItemArea* { return new TypingItemArea(vm, j); };
        f.makeListsBar = [](WindowViewModel*) { return new QWidget; };
        setPanelContentFactories(f);
        vm = std::make_unique<WindowViewModel>();
        presenter = std::make_unique<WindowPresenter>(vm.get());
        presenter->setFactories(panelWindowFactories(vm.get()));
        // Hands requests sent on the view model to the presenter, among them the close request
        // that Command-W sends.
        vm->showWindow.sink(presenter.get(), [p = presenter.get()](const WindowViewModel::WindowType& t) { p->showWindow(t); });
        keys = std::make_unique<QuickSelectKeys>(*vm, quickSelectKeysShellHooks(presenter.get()));
        keys->install();
    }
    // Users go before what they use: keys refers to both the view model and the presenter, and the
    // presenter holds a plain pointer to the view model.
    void TearDown() override {
        keys.reset();
        presenter.reset();
        vm.reset();
    }

    void showPanel() { ASSERT_NO_FATAL_FAILURE(qmtest::showFloatPanelAndWait(*presenter)); }
    // Null until a panel has been made, so call it after showPanel().
    PasteViewController* content() const { return qmtest::panelContent(*presenter); }
    // False both when no panel exists and when it exists but is hidden.
    bool panelVisible() const { return presenter->floatPanel() && presenter->floatPanel()->isVisible(); }

    std::shared_ptr<Journal> journal;
    std::unique_ptr<WindowViewModel> vm;
    std::unique_ptr<WindowPresenter> presenter;
    std::unique_ptr<QuickSelectKeys> keys;
};

} // namespace

TEST_F(PanelOnDesktop, TypingSearchesAndEscapeStepsBackThenCloses) {
    showPanel();
    ASSERT_NE(qobject_cast<PasteFloatPanel*>(presenter->floatPanel()), nullptr);
    PasteViewController* c = content();
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->isStandaloneWindow());
    EXPECT_EQ(c->headerHeight(), 90);
    // The keyboard starts in the collection; typing there moves it to the search field.
    ASSERT_TRUE(qmtest::waitUntil([&] { return c->pasteItemViewController()->collectionView()->hasFocus(); }, 10s));
    ASSERT_TRUE(input::postKeystroke(input::vk::N));
    // The second key must wait for the focus. Sent too early, O would reach the collection and be
    // sent as a search text of its own instead of being added to the N.
    ASSERT_TRUE(qmtest::waitUntil([&] { return c->searchField()->hasFocus(); }, 10s));
    ASSERT_TRUE(input::postKeystroke(input::vk::O));
    // The N arrives through focusSearchField and the O is typed into the field itself, so "no"
    // shows that both routes end in one query.
    ASSERT_TRUE(qmtest::waitUntil([&] { return vm->queryText.get() == "no"; }, 10s)) << vm->queryText.get().toStdString();
    EXPECT_EQ(c->searchField()->text(), "no");
    EXPECT_TRUE(vm->searchTextFieldFocused.get());
    EXPECT_TRUE(vm->inSearchMode.get());
    // At least one refetch for each of the two characters; more are allowed.
    EXPECT_TRUE(qmtest::waitUntil([&] { return journal->events.count("refetch") >= 2; }, 10s));

    // Escape leaves the search first, the panel stays.
    ASSERT_TRUE(input::postKeystroke(input::vk::Escape));
    ASSERT_TRUE(qmtest::waitUntil([&] { return !vm->inSearchMode.get(); }, 10s));
    EXPECT_EQ(c->searchField()->text(), "");
    EXPECT_EQ(vm->queryText.get(), "");
    // The focus has to be back in the collection before the next Escape, so that this key starts
    // from the same state as a panel without a search.
    EXPECT_TRUE(qmtest::waitUntil([&] { return c->pasteItemViewController()->collectionView()->hasFocus(); }, 10s));
    EXPECT_TRUE(panelVisible());
    // The next Escape closes the panel.
    ASSERT_TRUE(input::postKeystroke(input::vk::Escape));
    EXPECT_TRUE(qmtest::waitUntil([&] { return !panelVisible(); }, 10s));
}

TEST_F(PanelOnDesktop, CommandWClosesThePanel) {
    showPanel();
    QList<WindowViewModel::WindowType> sent;
    // Listens beside the fixture's own sink, which still passes the request on to the presenter.
    auto sub = vm->showWindow.sink([&](const WindowViewModel::WindowType& t) { sent << t; });
    ASSERT_TRUE(qmtest::waitUntil([&] { return content() && content()->pasteItemViewController()->collectionView()->hasFocus(); }, 10s));
    ASSERT_TRUE(input::postKeystroke(input::vk::W, input::flags::Command));
    ASSERT_TRUE(qmtest::waitUntil([&] { return !panelVisible(); }, 10s));
    // Exactly one request: a key press handled twice on its way would show up here as a second
    // close.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.front().kind, WindowViewModel::WindowType::Kind::close);
    EXPECT_EQ(sent.front().window.data(), presenter->floatPanel());

}

TEST_F(PanelOnDesktop, CommandWInTheSearchFieldClosesThePanel) {
    showPanel();
    QList<WindowViewModel::WindowType> sent;
    auto sub = vm->showWindow.sink([&](const WindowViewModel::WindowType& t) { sent << t; });
    // Moves the focus to the search field without typing, so the field is still empty when
    // Command-W arrives.
    content()->performFindPanelAction();
    ASSERT_TRUE(qmtest::waitUntil([&] { return content()->searchField()->hasFocus(); }, 10s));
    EXPECT_TRUE(vm->searchTextFieldFocused.get());
    ASSERT_TRUE(input::postKeystroke(input::vk::W, input::flags::Command));
    ASSERT_TRUE(qmtest::waitUntil([&] { return !panelVisible(); }, 10s));
    EXPECT_EQ(sent.size(), 1);
    // The shortcut was not also entered as a "w" in the field that had the focus.
    EXPECT_EQ(content()->searchField()->text(), "");
}
