#include "Platform/Core/Geometry.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(GeometryTest, RectTextRoundTrip) {
    struct Case {
        Rect rect;
        const char* text;
    } cases[] = {
        {{10, 20.5, 300, 400}, "{{10, 20.5}, {300, 400}}"},
        {{0, 0, 0, 0}, "{{0, 0}, {0, 0}}"},
        {{-1280, 12.25, 1e6, 3}, "{{-1280, 12.25}, {1000000, 3}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rectToString(c.rect), QString(c.text));
        ASSERT_TRUE(rectFromString(c.text).has_value()) << c.text;
        EXPECT_EQ(*rectFromString(c.text), c.rect) << c.text;
    }
}

TEST(GeometryTest, RectTextParserRejectsMalformed) {
    for (const char* bad : {"", "{{1, 2}, {3}}", "{1, 2, 3, 4}", "{{a, 2}, {3, 4}}", "{{1, 2}, {3, 4}} x", "{{1,2},{3,4}"})
        EXPECT_FALSE(rectFromString(bad).has_value()) << bad;
    EXPECT_TRUE(rectFromString(" {{1,2},{3,4}} ").has_value());
}

TEST(GeometryTest, FlipsAgainstThePrimaryScreenHeight) {
    // A 100x50 window at the top-left corner of an 800-high primary screen.
    const Rect flipped = flippedFromQt(QRectF(0, 0, 100, 50), 800);
    EXPECT_EQ(flipped, Rect(0, 750, 100, 50));
    EXPECT_EQ(qtFromFlipped(flipped, 800), QRectF(0, 0, 100, 50));
    // A screen above the primary one has negative Qt y and a flipped y above the primary's top.
    EXPECT_EQ(flippedFromQt(QRectF(0, -600, 1024, 600), 800), Rect(0, 800, 1024, 600));
    EXPECT_EQ(flippedFromQt(QPointF(10, 790), 800), (Point{10, 10}));
}
