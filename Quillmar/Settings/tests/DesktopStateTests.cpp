/*
 * Checks how desktopstate splits a NUL-separated keyboard rules string into layouts, and how the
 * active group picks the variant that makes a layout Dvorak.
 */
#include "Quillmar/Settings/DesktopState.h"

#include <gtest/gtest.h>

TEST(KeyboardLayouts, TheActiveGroupDecidesDvorak) {
    static const char raw[] = "evdev\0pc105\0us,us,de\0,dvorak,\0grp:alt_shift_toggle\0";
    // Subtracting one drops only the literal's implicit terminator; the written trailing NUL
    // stays.
    const QByteArray rules(raw, sizeof(raw) - 1);
    auto k = desktopstate::parseRulesNames(rules, 0);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->layouts, (QStringList{"us", "us", "de"}));
    EXPECT_FALSE(desktopstate::isDvorak(*k));
    k->activeGroup = 1;
    EXPECT_TRUE(desktopstate::isDvorak(*k));
    // Three layouts give groups 0 to 2, so 5 is out of range and must yield false.
    k->activeGroup = 5;
    EXPECT_FALSE(desktopstate::isDvorak(*k));
    auto plain = desktopstate::parseRulesNames(QByteArray("evdev\0pc105\0dvorak\0\0", 20), 0);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(desktopstate::isDvorak(*plain));
    EXPECT_FALSE(desktopstate::parseRulesNames(QByteArray("evdev"), 0));
}
