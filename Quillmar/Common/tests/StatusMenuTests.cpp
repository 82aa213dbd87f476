#include "Quillmar/Common/StatusMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMenu>

#include <memory>

namespace {

QList<QAction*> intervalChoices(QMenu& menu) {
    QMenu* sub = menu.actions().at(1)->menu();
    if (!sub) return {};
    QList<QAction*> choices;
    for (QAction* a : sub->actions())
        if (!a->isSeparator()) choices << a;
    return choices;
}

QList<int> checkedRows(const QList<QAction*>& actions) {
    QList<int> rows;
    for (int i = 0; i < actions.size(); ++i)
        if (actions[i]->isChecked()) rows << i;
    return rows;
}

} // namespace

// The interval entries are one choice of three: one exclusive group in which the stored interval
// is the marked entry, and choosing another moves the mark instead of adding a second one.
TEST(StatusMenu, TheIntervalsAreOneExclusiveChoice) {
    setStatusMenuResponder(nullptr);
    const std::vector<std::pair<double, QList<int>>> cases = {{0.1, {0}}, {0.5, {1}}, {1.0, {2}}, {0.3, {}}};
    for (const auto& [interval, marked] : cases) {
        StatusMenuState state;
        state.monitorInterval = interval;
        std::unique_ptr<QMenu> menu(makeMenu(statusMenuEntries(state)));
        const QList<QAction*> choices = intervalChoices(*menu);
        ASSERT_EQ(choices.size(), 3) << interval;
        QActionGroup* group = choices[0]->actionGroup();
        ASSERT_NE(group, nullptr) << interval;
        EXPECT_TRUE(group->isExclusive());
        for (QAction* a : choices) {
            EXPECT_TRUE(a->isCheckable());
            EXPECT_EQ(a->actionGroup(), group);
        }
        EXPECT_EQ(checkedRows(choices), marked) << interval;

        choices[2]->trigger();
        EXPECT_EQ(checkedRows(choices), QList<int>{2}) << interval;
        choices[0]->trigger();
        EXPECT_EQ(checkedRows(choices), QList<int>{0}) << interval;
        choices[0]->trigger(); // choosing the marked entry again keeps it marked
        EXPECT_EQ(checkedRows(choices), QList<int>{0}) << interval;
    }
}

// The on/off switch of the main menu stays an independent check mark outside any group.
TEST(StatusMenu, StartAtLoginIsAPlainCheckMark) {
    StatusMenuState state;
    state.autoStartEnabled = true;
    std::unique_ptr<QMenu> menu(makeMenu(statusMenuEntries(state)));
    QAction* startAtLogin = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Start at Login")) startAtLogin = a;
    ASSERT_NE(startAtLogin, nullptr);
    EXPECT_TRUE(startAtLogin->isCheckable());
    EXPECT_TRUE(startAtLogin->isChecked());
    EXPECT_EQ(startAtLogin->actionGroup(), nullptr);
}
