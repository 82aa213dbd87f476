// The sharing picker anchor: a flag that shows the Share menu and goes back when it closes.
#include "Quillmar/Panel/SharingsPicker.h"

#include "testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

using namespace std::chrono_literals;

namespace {

TEST(SharingsPicker, EachRequestMakesAPickerAndDismissingResetsTheFlag) {
    QWidget window;
    auto* picker = new SharingsPicker(&window);
    window.resize(200, 100);
    window.show();
    QList<bool> changes;
    QObject::connect(picker, &SharingsPicker::isPresentedChanged, [&](bool on) { changes << on; });

    picker->setPresented(true);
    EXPECT_EQ(picker->pickerCount(), 0) << "shown after the current update";
    ASSERT_TRUE(qmtest::waitUntil([&] { return picker->currentPicker() && picker->currentPicker()->isVisible(); }, 5s));
    EXPECT_EQ(picker->currentPicker()->title(), "Share");
    ASSERT_FALSE(picker->currentPicker()->actions().isEmpty());

    // Set again without a choice in between: a second picker.
    QMenu* first = picker->currentPicker();
    first->close();
    picker->setPresented(true);
    ASSERT_TRUE(qmtest::waitUntil([&] { return picker->pickerCount() == 2 && picker->currentPicker() != first; }, 5s));
    EXPECT_TRUE(picker->isPresented());

    // Dismissed without a choice: the flag goes back.
    picker->currentPicker()->close();
    ASSERT_TRUE(qmtest::waitUntil([&] { return !picker->isPresented(); }, 5s));
    EXPECT_EQ(changes.last(), false);

    picker->setPresented(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->pickerCount(), 2) << "false shows nothing";
}

} // namespace
