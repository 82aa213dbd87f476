/*
 * Checks the pieces around the panel's content: the search field, the floating panel, the
 * standalone window and the small shared views. The field tests work in a real, active window,
 * because focus changes drive what the field reports to the view model. The window tests subscribe
 * to showWindow and check which request is sent and which window it names. Several tests change
 * state shared by the whole process, such as defaults, the application palette and the accessory
 * mode handler, and put it back at their end so that later tests don't see it.
 */
#include "PanelFixture.h"

#include "AppKitExtensions/Window.h"
#include "Platform/Core/Geometry.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Panel/MainContainerViewController.h"
#include "Quillmar/Panel/MainWindowController.h"
#include "Quillmar/Panel/PanelFactory.h"
#include "Quillmar/Panel/PasteFloatPanel.h"
#include "Quillmar/Panel/SearchField.h"
#include "Quillmar/Panel/SharedViews.h"

#include <QKeyEvent>
#include <QTest>

using namespace panelfixture;
using namespace std::chrono_literals;

namespace {

// A delegate with a view model, or a plain object that is none.
class FieldDelegate : public QObject, public SearchFieldDelegate {
public:
    // The field takes its delegate as a plain QObject, so this class derives from both QObject and
    // SearchFieldDelegate. The view model is only borrowed and has to outlive the field.
    explicit FieldDelegate(WindowViewModel* vm) : m_vm(vm) {}
    WindowViewModel* windowViewModel() const override { return m_vm; }

private:
    WindowViewModel* m_vm;
};

// The window is declared first because both fields are created as its children. Its destructor
// deletes them, so the raw pointers are never deleted here. The second line edit gives the focus
// somewhere to go when the search field is to lose it.
struct FieldWindow {
    QWidget window;
    QLineEdit* other = new QLineEdit(&window);
    SearchField* field = new SearchField(&window);
    explicit FieldWindow(QObject* delegate) {
        field->setDelegate(delegate);
        other->move(0, 40);
        window.show();
        window.activateWindow();
    }
};

} // namespace

// ---- the search field ----

TEST(SearchFieldTest, ReportsEditingAndInsertsThePendingTextOnce) {
    WindowViewModel vm;
    FieldDelegate delegate(&vm);
    FieldWindow w(&delegate);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));

    // Without pending text: the focus is reported and nothing is put in.
    w.field->setFocus();
    ASSERT_TRUE(qmtest::waitUntil([&] { return w.field->hasFocus(); }));
    EXPECT_TRUE(vm.searchTextFieldFocused.get());
    EXPECT_EQ(w.field->text(), "");
    w.other->setFocus();
    ASSERT_TRUE(qmtest::waitUntil([&] { return w.other->hasFocus(); }));
    EXPECT_FALSE(vm.searchTextFieldFocused.get());

    // With pending text: it goes in as typed text, one undo empties the field.
    QStringList edits;
    // Connected only after the first round of focus changes, so the list holds just what the
    // pending text and later typing cause.
    QObject::connect(w.field, &SearchField::searchTextChanged, [&](const QString& t) { edits << t; });
    w.field->initialText = QStringLiteral("a");
    w.field->setFocus();
    ASSERT_TRUE(qmtest::waitUntil([&] { return w.field->hasFocus(); }));
    EXPECT_EQ(w.field->text(), "a");
    EXPECT_EQ(edits, QStringList({"a"}));
    // The typed letter has to land behind the pending one. Had the pending text been left
    // selected, typing would replace it and give "b" instead of "ab".
    QTest::keyClicks(w.field, "b");
    EXPECT_EQ(w.field->text(), "ab");
    w.field->undo();
    // One undo for the typed letter and one for the pending text. Only the end result is checked,
    // so it would also hold if the field merged both into one step, as an undo with nothing left
    // does nothing.
    w.field->undo();
    EXPECT_EQ(w.field->text(), "");
    // Ending the editing forgets the pending text: the next focus puts nothing in.
    w.other->setFocus();
    ASSERT_TRUE(qmtest::waitUntil([&] { return w.other->hasFocus(); }));
    // The field is empty at this point, so a pending text that survived would show up as "a" at
    // the next focus.
    EXPECT_FALSE(w.field->initialText.has_value());
    w.field->setFocus();
    ASSERT_TRUE(qmtest::waitUntil([&] { return w.field->hasFocus(); }));
    EXPECT_EQ(w.field->text(), "");
}

TEST(SearchFieldTest, TheClearButtonShowsWithTextAndAClickEmptiesTheFieldAsAnEdit) {
    WindowViewModel vm;
    FieldDelegate delegate(&vm);
    FieldWindow w(&delegate);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QStringList edits;
    QObject::connect(w.field, &SearchField::searchTextChanged, [&](const QString& t) { edits << t; });
    // The button has no accessor, so it is found through its action. The action is associated with
    // the line edit itself as well as with the button that shows it, which is why the field is
    // skipped. The result is null if there is no such action.
    auto clearButton = [&]() -> QWidget* {
        for (QAction* a : w.field->actions())
            if (a->objectName() == QLatin1String("clearSearchText"))
                for (QObject* o : a->associatedObjects())
                    if (auto* b = qobject_cast<QWidget*>(o); b && b != w.field) return b;
        return nullptr;
    };
    ASSERT_NE(clearButton(), nullptr);
    EXPECT_FALSE(clearButton()->isVisible()) << "no button on an empty field";
    w.field->setFocus();
    // keyClicks sends one key at a time, so the list gets "a" and then "ab". The click on the
    // button adds the empty text as the third entry.
    QTest::keyClicks(w.field, "ab");
    ASSERT_TRUE(qmtest::waitUntil([&] { return clearButton()->isVisible(); })) << "the button shows with text";
    QTest::mouseClick(clearButton(), Qt::LeftButton);
    EXPECT_EQ(w.field->text(), "");
    EXPECT_EQ(edits, QStringList({"a", "ab", ""})) << "clearing is reported like typing";
    EXPECT_TRUE(qmtest::waitUntil([&] { return !clearButton()->isVisible(); }));
    // Text set by the program shows the button too; clearing it is no edit of the user's.
    w.field->setText("set");
    EXPECT_TRUE(qmtest::waitUntil([&] { return clearButton()->isVisible(); }));
    // Still the three entries from before: setText() changed the text and showed the button
    // without adding a fourth.
    EXPECT_EQ(edits.size(), 3);
}

TEST(SearchFieldTest, EditingGoesOnWhileTheWindowIsInactive) {
    WindowViewModel vm;
    FieldDelegate delegate(&vm);
    FieldWindow w(&delegate);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.field->setFocus();
    ASSERT_TRUE(qmtest::waitUntil([&] { return w.field->hasFocus(); }));
    ASSERT_TRUE(vm.searchTextFieldFocused.get());
    // The event is sent straight to the field, so the window stays active and only the field's
    // reaction to the focus reason is tested. Another window becoming active must not end the
    // editing, or the view model would take the search as left.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(w.field, &out);
    EXPECT_TRUE(vm.searchTextFieldFocused.get());
    EXPECT_TRUE(w.field->isEditing());
    // Popup is the reason Qt gives when a menu opens, for example the field's own context menu.
    // The focus comes back afterwards, so this is no end of editing either.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(w.field, &popup);
    EXPECT_TRUE(vm.searchTextFieldFocused.get());
}

TEST(SearchFieldTest, OtherDelegatesGetNoReportsAndNoText) {
    WindowViewModel vm;
    QObject plain;
    // The delegate is a bare QObject without the SearchFieldDelegate interface. The view model is
    // connected to nothing here and is there to show that its flag stays untouched.
    FieldWindow w(&plain);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.field->initialText = QStringLiteral("a");
    w.field->setFocus();
    ASSERT_TRUE(qmtest::waitUntil([&] { return w.field->hasFocus(); }));
    EXPECT_FALSE(vm.searchTextFieldFocused.get());
    EXPECT_EQ(w.field->text(), "");
}

// ---- the panel ----

TEST(PasteFloatPanelTest, CommandWClosesThePanelAndNothingElse) {
    using input::flags::Command;
    using input::flags::Option;
    using input::flags::Shift;
    // closes is both the expected return value and the expected number of messages. A key that
    // isn't handled must return false, so that it can go on to whoever else wants it.
    struct Case {
        input::ModifierFlags flags;
        QString characters;
        bool closes;
    };
    const std::vector<Case> cases = {
        {Command, "w", true},
        {Command | 0x108, "w", true}, // device-dependent bits do not count
        {Command | Shift, "w", false},
        {Command | Option, "w", false},
        {Command, "q", false},
        {0, "w", false},
        {Command, "", false},
    };
    WindowViewModel vm;
    PasteFloatPanel panel(platform::Rect(0, 0, 300, 400), FloatPanel::kClosable | FloatPanel::kNonactivatingPanel);
    panel.windowViewModel = &vm;
    QList<WindowViewModel::WindowType> sent;
    auto sub = vm.showWindow.sink([&](const WindowViewModel::WindowType& t) { sent << t; });
    // handleKeyDown() is called directly, without a Qt event. A case passes on the message sent
    // through showWindow, not on whether the panel is still visible.
    for (const Case& k : cases) {
        sent.clear();
        input::KeyEvent e;
        e.characters = k.characters;
        e.charactersIgnoringModifiers = k.characters;
        e.modifierFlags = k.flags;
        EXPECT_EQ(panel.handleKeyDown(e), k.closes) << k.flags << " " << k.characters.toStdString();
        EXPECT_EQ(sent.size(), k.closes ? 1 : 0);
        // EXPECT doesn't stop the test, so the list is checked again before front() is called on
        // it.
        if (k.closes && !sent.isEmpty()) {
            EXPECT_EQ(sent.front().kind, WindowViewModel::WindowType::Kind::close);
            EXPECT_EQ(sent.front().window.data(), &panel);
        }
    }
    // Ctrl+W from a widget in the panel.
    sent.clear();
    // This time the key starts as a Qt event in a child widget. It has to travel up to the panel,
    // count as the Command key there, and send one message, not two.
    auto* field = new QLineEdit;
    panel.setSubContentView(field, false);
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(sent.size(), 1);
}

TEST(PasteFloatPanelTest, SettingsFoldToTheKnownValues) {
    auto& d = sharedDefaults();
    struct Case {
        QVariant stored;
        int folded;
    };
    // 0, 1 and 2 are kept. A missing value and numbers outside that range read as 0, so a stored 3
    // or -1 gives the first choice. Both settings follow the same rule, so one table serves for
    // both.
    const std::vector<Case> cases = {{QVariant(), 0}, {0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}, {7, 0}};
    for (const Case& k : cases) {
        d.set(SettingsKey::appearPosition, k.stored);
        d.set(SettingsKey::keepState, k.stored);
        EXPECT_EQ(int(PasteFloatPanel::appearPosition()), k.folded) << k.stored.toString().toStdString();
        EXPECT_EQ(PasteFloatPanel::keepState(), k.folded);
    }
    // The defaults are shared by all tests of the process, so the keys are taken out again.
    d.remove(SettingsKey::appearPosition);
    d.remove(SettingsKey::keepState);

    using P = PasteFloatPanel::AppearPosition;
    // Unlike appearPosition(), which folds a stored 3 to 0, this conversion reports an unknown
    // number as no value.
    EXPECT_EQ(PasteFloatPanel::appearPositionFromRawValue(3), std::nullopt);
    EXPECT_EQ(PasteFloatPanel::appearPositionFromRawValue(1), P::cursor);
    EXPECT_EQ(PasteFloatPanel::allAppearPositions(), (std::array<P, 3>{P::statusItem, P::cursor, P::lastPosition}));
    EXPECT_EQ(PasteFloatPanel::description(P::statusItem), "Appears at Status Icon");
    EXPECT_EQ(PasteFloatPanel::description(P::lastPosition), "Appears at Last Position");
    using K = PasteFloatPanel::KeepState;
    EXPECT_EQ(PasteFloatPanel::menuTitle(K::resetOnlyWhenNew), "Reset State when has new item");
    EXPECT_EQ(PasteFloatPanel::explanation(K::keepLastState), "Keep search status and scroll position");
}

// ---- the standalone window ----

TEST(MainWindowControllerTest, ClosingStoresTheFrame) {
    // This test doesn't use PanelTest, so it installs the factories itself, before the container
    // makes its content. The journal isn't needed here; the factory holds its own reference to it.
    installFakeAreas();
    WindowViewModel vm;
    vm.isStandaloneWindow = true;
    // With the old value gone, the rectangle read at the end can only come from this window.
    sharedDefaults().remove(SettingsKey::detachedWindowRect);
    const auto factories = panelWindowFactories(&vm);
    MainWindowBase* window = factories.makeMainWindow(&vm);
    ASSERT_NE(qobject_cast<MainWindowController*>(window), nullptr);
    auto* container = qobject_cast<MainContainerViewController*>(factories.makeMainContainerViewController(&vm));
    ASSERT_NE(container, nullptr);
    // The window becomes the owner of the container, so the delete at the end frees both while the
    // view model still exists.
    container->setParent(window);
    appkit::pinToEdges(container->view(), window->body());
    window->setGeometry(120, 140, 380, 520);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(container->pasteViewController()->isStandaloneWindow());
    EXPECT_TRUE(qmtest::waitUntil([&] { return container->pasteViewController()->headerHeight() == 110; }));
    int closes = 0;
    QObject::connect(window, &OnDemandWindow::windowWillClose, [&] { ++closes; });
    // Taken before the window closes, and converted from Qt's coordinates the same way as the
    // stored rectangle, so that the two can be compared.
    const platform::Rect frame = platform::flippedFromQt(QRectF(window->geometry()));
    window->close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(sharedDefaults().rect(SettingsKey::detachedWindowRect), std::optional<platform::Rect>(frame));
    delete window;
}

// ---- small views ----

TEST(SharedViewsTest, ContentLabelIsReadOnlyAndPlain) {
    // The label must not get in the way of what lies beneath it: it takes no focus, allows no text
    // selection and lets mouse events pass through to the widget below.
    ContentLabel label(QStringLiteral("text"));
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(label.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(label.frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(label.autoFillBackground());
    EXPECT_TRUE(label.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(SharedViewsTest, ListTitleColours) {
    // The palette belongs to the whole application, so it is saved here and set back at the end.
    const QPalette saved = QApplication::palette();
    QPalette light = saved;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Highlight, QColor(0, 100, 220));
    QApplication::setPalette(light);
    ListTitleLabel label;
    // The colour is worked out in updateTextColor(), so the test calls it after each change of
    // selection or palette.
    label.isSelected = true;
    label.updateTextColor();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 100, 220));
    label.isSelected = false;
    label.updateTextColor();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(85, 85, 85));

    // Copied from the light palette, so the blue highlight (0, 100, 220) is still in it. A label
    // that kept using the accent would show that blue and not (230, 230, 230).
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    label.isSelected = true;
    label.updateTextColor();
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(230, 230, 230)) << "the label colour, not the accent";
    QApplication::setPalette(saved);
}

TEST(SharedViewsTest, ListsBarViewNeverTakesTheFocus) {
    NonFirstResponderCollectionView view;
    EXPECT_FALSE(view.acceptsFirstResponder());
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
}

TEST(SharedViewsTest, ToastContentComesFromItsFactory) {
    QObject owner;
    // The caller deletes the view, which happens below before owner goes out of scope.
    HUDContentView* view = loadNib<HUDContentView>(&owner);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->titleLabel);
    view->titleLabel->setText(QStringLiteral("Clipboard is Emptied"));
    delete view;
}

TEST(SharedViewsTest, ReleaseNotesWindowReportsItsClose) {
    WindowViewModel vm;
    ReleaseNoteWindowController controller;
    controller.windowViewModel = &vm;
    QList<WindowViewModel::WindowType> sent;
    auto sub = vm.showWindow.sink([&](const WindowViewModel::WindowType& t) { sent << t; });
    controller.showWindow();
    controller.window()->close();
    // ASSERT, because the checks below read the first entry. The message has to name the
    // controller's own window, so the receiver can tell which one closed.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.front().kind, WindowViewModel::WindowType::Kind::close);
    EXPECT_EQ(sent.front().window.data(), controller.window());
}

TEST(SharedViewsTest, AccessoryModeOnlyWithoutVisibleWindows) {
    int switched = 0;
    // The handler is global and refers to a local counter, so it is cleared before the test ends.
    setAccessoryModeHandler([&] { ++switched; });
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    enterAccessoryModeIfNoWindowIsVisible();
    EXPECT_EQ(switched, 0);
    // A floating panel does not count.
    FloatPanel panel(platform::Rect(0, 0, 200, 200), FloatPanel::kClosable);
    // The panel is on screen when the window is hidden. If it counted as a visible window, the
    // counter would stay at 0.
    panel.show();
    window.hide();
    enterAccessoryModeIfNoWindowIsVisible();
    EXPECT_EQ(switched, 1);
    setAccessoryModeHandler(nullptr);
}
