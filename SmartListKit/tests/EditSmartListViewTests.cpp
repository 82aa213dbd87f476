// The rule editor against a model of its own: which buttons are enabled, what add and remove
// do, how rows keep the user's text and date while switching kinds and while rows come and go,
// and what Save and Cancel hand to the model.
#include "SmartListKit/EditSmartListView.h"
#include "SmartListKit/PredicateView.h"
#include "SmartListKit/RoundButton.h"
#include "SmartListKit/SmartListKitBundle.h"

#include "Platform/Core/Paths.h"
#include "Platform/Desktop/DesktopEntry.h"

#include "testing/TestSupport.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The desktop's file manager, before anything looks at the defaults (they are formed once).
class FileManagerOnTheDesktop : public ::testing::Environment {
public:
    void SetUp() override {
        const QString apps = platform::paths::xdgDataHome() + "/applications";
        // Opening a file for writing does not create its directory, so the path is made first.
        QDir().mkpath(apps);
        QFile entry(apps + "/qm-files.desktop");
        if (entry.open(QIODevice::WriteOnly)) entry.write("[Desktop Entry]\nType=Application\nName=QM Files\nMimeType=inode/directory;\n");
        entry.close();
        QFile list(platform::paths::xdgConfigHome() + "/mimeapps.list");
        if (list.open(QIODevice::WriteOnly)) list.write("[Default Applications]\ninode/directory=qm-files.desktop\n");
        list.close();
        // The index is read again so that it sees the entry and the default just written. The file
        // name qm-files.desktop is what gives the identifier "qm-files" expected further down.
        desktop::DesktopEntryIndex::shared().reload();
    }
};
// Registration happens during static initialization, and the framework runs SetUp before the first
// test. It also owns the environment and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FileManagerOnTheDesktop);

// An in-memory model that keeps the rule and the row models apart, so editing a row leaves the
// rule's conditions alone until something writes them back. Its setters emit the signal pair the
// editor redraws on, while cancel and save only record that they were called.
class TestModel : public SmartListModelProtocol {
public:
    explicit TestModel(const FilterRule& rule) : m_rule(rule) {
        for (const PredicateType& p : rule.predicateTypes) m_rows << std::make_shared<PredicateTypeModel>(p);
    }
    FilterRule filterRule() const override { return m_rule; }
    void setFilterRule(const FilterRule& rule) override {
        emit objectWillChange();
        m_rule = rule;
        emit changed();
    }
    QList<PredicateTypeModelPtr> predicateTypeModels() const override { return m_rows; }
    void setPredicateTypeModels(const QList<PredicateTypeModelPtr>& rows) override {
        emit objectWillChange();
        m_rows = rows;
        emit changed();
    }
    void cancel() override { ++cancels; }
    void save() override {
        ++saves;
        // A copy is taken at the moment of saving, so later edits to the rule cannot change what a
        // test inspects.
        savedRule = m_rule;
    }
    QList<AppBundle> appBundles() const override {
        // The counter is mutable because the query is const; it lets a test measure how often the
        // editor asks.
        ++appBundleCalls;
        return apps;
    }

    int cancels = 0;
    int saves = 0;
    mutable int appBundleCalls = 0;
    FilterRule savedRule;
    QList<AppBundle> apps{AppBundle("QM Files", QIcon(), "qm-files"), AppBundle("Firefox", QIcon(), "firefox")};

private:
    FilterRule m_rule;
    QList<PredicateTypeModelPtr> m_rows;
};

PredicateType today() { return PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::today)); }

// Triggers the menu's action directly, without opening the popup, which would wait for input. The
// text must match exactly. A failed assertion here leaves only this helper, and the calling test
// carries on.
void choose(QToolButton* button, const QString& text) {
    ASSERT_TRUE(button->menu());
    for (QAction* a : button->menu()->actions())
        if (a->text() == text) {
            a->trigger();
            return;
        }
    FAIL() << "no choice " << text.toStdString();
}

// The model is declared before the view because members are built in that order and the view's
// constructor takes the model. It also means the view is destroyed first.
struct Editor {
    explicit Editor(const FilterRule& rule) : model(std::make_shared<TestModel>(rule)), view(model) { view.show(); }
    // value() gives a null pointer for an index out of range, so tests assert the row count before
    // using a new row.
    PredicateView* row(int i) const { return view.rows().value(i); }
    std::shared_ptr<TestModel> model;
    EditSmartListView view;
};

} // namespace

TEST(EditSmartListView, TheButtonsFollowTheRowCountAndComposition) {
    struct Case {
        ComposeType compose;
        int rows;
        bool disableAdd;
        bool disableRemove;
    };
    // Under "all", adding stops at four rows and stays off at five; under "any" it stays on.
    // Removing depends on the count alone and is off only for a single row.
    const Case cases[] = {
        {ComposeType::all, 1, false, true},  {ComposeType::all, 2, false, false}, {ComposeType::all, 3, false, false},
        {ComposeType::all, 4, true, false},  {ComposeType::all, 5, true, false},  {ComposeType::any, 1, false, true},
        {ComposeType::any, 2, false, false}, {ComposeType::any, 4, false, false}, {ComposeType::any, 5, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditSmartListView::disableAdd(c.compose, c.rows), c.disableAdd) << c.rows;
        EXPECT_EQ(EditSmartListView::disableRemove(c.rows), c.disableRemove) << c.rows;
        // The drawn rows carry the same flags.
        QList<PredicateType> conditions;
        // These rows all share one kind, which shows that the count decides and not the kinds in
        // use: four text rows under "all" turn adding off although other kinds are free.
        for (int i = 0; i < c.rows; ++i) conditions << PredicateType::containText(QString::number(i));
        Editor e(FilterRule{"r", c.compose, conditions});
        ASSERT_EQ(e.view.rows().size(), c.rows);
        for (PredicateView* r : e.view.rows()) {
            EXPECT_EQ(r->addButton()->isEnabled(), !c.disableAdd);
            EXPECT_EQ(r->removeButton()->isEnabled(), !c.disableRemove);
        }
    }
}

TEST(EditSmartListView, ANewListShowsOneTodayRowAndSaveWaitsForAName) {
    Editor e(FilterRule{"", ComposeType::all, {today()}});
    ASSERT_EQ(e.view.rows().size(), 1);
    PredicateView* row = e.row(0);
    EXPECT_EQ(row->kindButton()->text(), "Creation Date");
    EXPECT_EQ(row->dateButton()->text(), "is today");
    // isVisibleTo asks whether the control would show if the editor did, so the result does not
    // depend on the window really being on screen.
    EXPECT_TRUE(row->dateButton()->isVisibleTo(&e.view));
    EXPECT_FALSE(row->datePicker()->isVisibleTo(&e.view));
    EXPECT_FALSE(row->removeButton()->isEnabled());
    EXPECT_TRUE(row->addButton()->isEnabled());
    EXPECT_FALSE(e.view.saveButton()->isEnabled());
    EXPECT_EQ(e.view.composeButton()->text(), "all");
    // One space is a name.
    QTest::keyClicks(e.view.nameField(), " ");
    EXPECT_EQ(e.model->filterRule().ruleName, " ");
    EXPECT_TRUE(e.view.saveButton()->isEnabled());
    QTest::keyClick(e.view.nameField(), Qt::Key_Backspace);
    EXPECT_FALSE(e.view.saveButton()->isEnabled());
    // Return in the name field saves only what Save could save.
    QTest::keyClick(e.view.nameField(), Qt::Key_Return);
    // The field is empty again after the backspace, so Return must not reach the model.
    EXPECT_EQ(e.model->saves, 0);
    QTest::keyClicks(e.view.nameField(), "Recent");
    QTest::keyClick(e.view.nameField(), Qt::Key_Return);
    EXPECT_EQ(e.model->saves, 1);
    EXPECT_EQ(e.model->savedRule.ruleName, "Recent");
}

TEST(EditSmartListView, AddingUnderAllTakesTheFirstKindNoRowHas) {
    Editor e(FilterRule{"r", ComposeType::all, {PredicateType::appBundleID("firefox"), today()}});
    // The row whose button is clicked has no influence on the place: this click on the second row
    // and the later one on the first both append at the end.
    e.row(1)->addButton()->click();
    ASSERT_EQ(e.view.rows().size(), 3);
    EXPECT_EQ(e.row(2)->kindButton()->text(), "Content Type");
    EXPECT_EQ(e.row(2)->typeButton()->text(), "Text");
    // The application and date kinds are taken, so the content type is the first free one.
    EXPECT_EQ(e.row(2)->model()->predicateType(), PredicateType::uniformType("public.text"));
    e.row(0)->addButton()->click();
    ASSERT_EQ(e.view.rows().size(), 4);
    // An added text row shows the kind's default text, because the new model's constructor copies
    // the condition's text into the placeholder. Switching an existing row to the text kind does
    // not do this.
    EXPECT_EQ(e.row(3)->textField()->text(), "Untitled");
    for (PredicateView* r : e.view.rows()) EXPECT_FALSE(r->addButton()->isEnabled());
    // The direct call gets past the disabled buttons, so the limit has to hold in addPredicate as
    // well.
    e.view.addPredicate(); // nothing is left to add
    EXPECT_EQ(e.view.rows().size(), 4);

    // Three application rows (possible after "any"): the date comes next.
    Editor apps(FilterRule{"r", ComposeType::all,
                           {PredicateType::appBundleID("a"), PredicateType::appBundleID("b"), PredicateType::appBundleID("c")}});
    // Three rows but a single kind: below the limit of four the button works, and the search
    // passes over the application kind however often it occurs.
    apps.row(0)->addButton()->click();
    ASSERT_EQ(apps.view.rows().size(), 4);
    EXPECT_EQ(apps.row(3)->dateButton()->text(), "is today");
}

TEST(EditSmartListView, AddingUnderAnyTakesTheFileManagerAndSwitchingCompositionRemovesNothing) {
    Editor e(FilterRule{"r", ComposeType::all,
                        {PredicateType::containText("a"), PredicateType::containText("b"), PredicateType::containText("c"),
                         PredicateType::containText("d")}});
    EXPECT_FALSE(e.row(0)->addButton()->isEnabled());
    choose(e.view.composeButton(), "any");
    EXPECT_EQ(e.model->filterRule().composeType, ComposeType::any);
    EXPECT_TRUE(e.row(0)->addButton()->isEnabled());
    // With "any" in force a fifth row is allowed, and its condition is the file manager set up by
    // the test environment.
    e.row(3)->addButton()->click();
    ASSERT_EQ(e.view.rows().size(), 5);
    EXPECT_EQ(e.row(4)->model()->predicateType(), PredicateType::appBundleID("qm-files"));
    EXPECT_EQ(e.row(4)->appButton()->text(), "QM Files"); // the application's name when it is offered
    choose(e.view.composeButton(), "all");
    // Five rows are more than "all" would let the user build, yet they stay; only the add buttons
    // go off.
    EXPECT_EQ(e.view.rows().size(), 5);
    for (PredicateView* r : e.view.rows()) EXPECT_FALSE(r->addButton()->isEnabled());

    // An identifier no application offers shows as it is.
    e.model->apps.clear();
    Editor unknown(FilterRule{"r", ComposeType::any, {PredicateType::appBundleID("gone.app"), PredicateType::uniformType("public.pdf")}});
    EXPECT_EQ(unknown.row(0)->appButton()->text(), "gone.app");
    // Content types follow the same fallback: an identifier with no entry in the list is its own
    // title.
    EXPECT_EQ(unknown.row(1)->typeButton()->text(), "public.pdf");
}

TEST(EditSmartListView, RemovingARowKeepsTheOthersAndTheirValues) {
    Editor e(FilterRule{"r", ComposeType::any, {PredicateType::containText("first"), PredicateType::containText("second")}});
    EXPECT_TRUE(e.row(0)->removeButton()->isEnabled());
    EXPECT_TRUE(e.row(1)->removeButton()->isEnabled());
    // The pointer is kept to prove later that the very same widget survives, and not a new one
    // with equal text.
    PredicateView* second = e.row(1);
    QTest::keyClicks(second->textField(), " typed");
    // A row added and the first removed: the second row is the same row, with what was typed.
    e.row(0)->addButton()->click();
    // The count goes from two to three and back to two, so the row that was second is now first.
    e.row(0)->removeButton()->click();
    ASSERT_EQ(e.view.rows().size(), 2);
    EXPECT_EQ(e.row(0), second);
    EXPECT_EQ(second->textField()->text(), "second typed");
    // This is the row added above; taking it away leaves the typed one alone, and the last row
    // cannot be removed.
    e.row(1)->removeButton()->click();
    ASSERT_EQ(e.view.rows().size(), 1);
    EXPECT_FALSE(e.row(0)->removeButton()->isEnabled());
}

TEST(EditSmartListView, RowsKeepTheirDateAndTextAcrossKindsAndSaveWritesThem) {
    const QDateTime picked(QDate(2024, 3, 15), QTime(14, 0));
    Editor e(FilterRule{"r", ComposeType::any, {today(), PredicateType::containText("invoice")}});
    PredicateView* date = e.row(0);
    PredicateView* text = e.row(1);
    EXPECT_EQ(text->textField()->text(), "invoice");

    choose(date->dateButton(), "is the date");
    EXPECT_TRUE(date->datePicker()->isVisibleTo(&e.view));
    // setDate emits dateChanged just as a pick in the calendar does, so the day reaches the
    // placeholder. The condition itself still holds the earlier date.
    date->datePicker()->setDate(picked.date());
    // Choosing the kind replaces the condition with "is today" but leaves the placeholder, which
    // is why the picked day is back once "is the date" is chosen again.
    choose(date->kindButton(), "Creation Date"); // back to the kind's default
    EXPECT_EQ(date->dateButton()->text(), "is today");
    choose(date->dateButton(), "is the date");
    EXPECT_EQ(date->datePicker()->date(), picked.date());

    // The typing goes on at the end of "invoice", which gives "invoices 2024" in the placeholder.
    QTest::keyClicks(text->textField(), "s 2024");
    choose(text->kindButton(), "From the App");
    EXPECT_FALSE(text->textField()->isVisibleTo(&e.view));
    choose(text->appButton(), "Firefox");
    choose(text->kindButton(), "Contain Text");
    // The condition now carries the kind's default text, but the field shows the placeholder,
    // which survived the switch to an application and back.
    EXPECT_EQ(text->textField()->text(), "invoices 2024");

    e.view.saveButton()->click();
    ASSERT_EQ(e.model->saves, 1);
    ASSERT_EQ(e.model->savedRule.predicateTypes.size(), 2);
    const PredicateType savedDate = e.model->savedRule.predicateTypes[0];
    ASSERT_FALSE(savedDate.creationDateType().isDynamic());
    // The instant is turned into local time before its day is compared, since in another zone the
    // same moment can fall on a different day.
    EXPECT_EQ(savedDate.creationDateType().instant().toDateTime().toLocalTime().date(), picked.date());
    EXPECT_EQ(e.model->savedRule.predicateTypes[1], PredicateType::containText("invoices 2024"));
    EXPECT_EQ(e.model->savedRule.ruleName, "r");
    EXPECT_EQ(e.model->cancels, 0);
}

TEST(EditSmartListView, ATextRowFromTheKindMenuStartsEmptyAndOtherConditionsSaveAsChosen) {
    const QDateTime stored(QDate(2023, 7, 1), QTime(9, 30));
    Editor e(FilterRule{"r", ComposeType::any,
                        {PredicateType::uniformType("public.image"), PredicateType::creationDate(CreationDateType::staticDate(stored)),
                         PredicateType::appBundleID("firefox"), today()}});
    // The row model's constructor took the stored date as its placeholder, and the picker shows
    // that.
    EXPECT_EQ(e.row(1)->datePicker()->date(), stored.date());
    choose(e.row(0)->kindButton(), "Contain Text");
    // This row began as a content type, so its text placeholder is empty. The kind menu puts the
    // default text into the condition only, and Save takes the empty placeholder.
    EXPECT_EQ(e.row(0)->textField()->text(), "");
    choose(e.row(3)->dateButton(), "is this month");
    e.view.saveButton()->click();
    ASSERT_EQ(e.model->saves, 1);
    // Comparing the whole list also checks the order and the stored 09:30: filling the picker is
    // not an edit, so the time passes through the placeholder untouched.
    EXPECT_EQ(e.model->savedRule.predicateTypes,
              (QList<PredicateType>{PredicateType::containText(""), PredicateType::creationDate(CreationDateType::staticDate(stored)),
                                    PredicateType::appBundleID("firefox"),
                                    PredicateType::creationDate(CreationDateType::dynamicDate(DynamicDateType::thisMonth))}));
}

TEST(EditSmartListView, ARuleWithoutConditionsHasNoRowsAndSavesWithout) {
    Editor e(FilterRule{"empty", ComposeType::all, {}});
    EXPECT_TRUE(e.view.rows().isEmpty());
    // A click on a disabled button does nothing, so the save counted next also shows that a name
    // is enough, even without a condition.
    e.view.saveButton()->click();
    ASSERT_EQ(e.model->saves, 1);
    EXPECT_TRUE(e.model->savedRule.predicateTypes.isEmpty());
}

TEST(EditSmartListView, CancelOnlyCancels) {
    Editor e(FilterRule{"r", ComposeType::all, {PredicateType::containText("a")}});
    // The added row and the typing change row models only, and the rule still has its single
    // condition "a" after Cancel.
    e.row(0)->addButton()->click();
    QTest::keyClicks(e.row(0)->textField(), "bc");
    QTest::keyClicks(e.view.nameField(), "x");
    e.view.cancelButton()->click();
    EXPECT_EQ(e.model->cancels, 1);
    EXPECT_EQ(e.model->saves, 0);
    EXPECT_EQ(e.model->filterRule().predicateTypes, QList<PredicateType>{PredicateType::containText("a")});
    EXPECT_EQ(e.model->filterRule().ruleName, "rx"); // the name is written as it is typed
}

TEST(EditSmartListView, EachDrawingAsksForTheApplicationsAndTextsComeFromTheBundle) {
    Editor e(FilterRule{"r", ComposeType::any, {PredicateType::appBundleID("firefox"), PredicateType::containText("x")}});
    // Building the editor has already drawn it, so the calls up to here are taken as the baseline.
    const int before = e.model->appBundleCalls;
    QTest::keyClicks(e.view.nameField(), "y");
    // One typed character changes the rule's name, which causes one redraw; with two rows that
    // makes two calls.
    EXPECT_EQ(e.model->appBundleCalls, before + 2); // once per row
    EXPECT_EQ(e.row(0)->appButton()->text(), "Firefox");
    EXPECT_EQ(e.row(1)->textField()->placeholderText(), "Keywords...");
    // The colon is part of both the key and the text.
    EXPECT_EQ(smartListKitString("smart-list.of-the-following-conditions:"), "of the following conditions:");
    EXPECT_EQ(e.view.saveButton()->text(), "Save");
    EXPECT_EQ(e.view.cancelButton()->text(), "Cancel");
    EXPECT_GE(e.view.minimumWidth(), 640);
    EXPECT_GE(e.view.minimumHeight(), 270);
}
