/*
 * Checks colour parsing and arithmetic, then the version and display name lookups. Colours are
 * mostly compared as decimal channel strings through rgb(), so a failure prints readable values.
 */
#include "AppKitExtensions/Bundle.h"
#include "AppKitExtensions/Color.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace appkit;

namespace {
QString rgb(const QColor& c) {
    return QString("%1,%2,%3,%4").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

// Short forms are not expanded: "#F80" is 0x000F80, hence red 0, green 15 and blue 128. With eight
// digits the first two drop out, so "#11223344" leaves 0x223344, or 34, 51, 68. Text without a
// leading number gives opaque black.
TEST(ColorTest, HexStringGrammar) {
    struct Case {
        const char* text;
        const char* rgba;
    } cases[] = {
        {"#FF8800", "255,136,0,255"},
        {"FF8800", "255,136,0,255"},
        {"  #ff8800 \n", "255,136,0,255"},
        {"0x00FF00", "0,255,0,255"},
        {"#0X0000ff", "0,0,255,255"},
        {"#F80", "0,15,128,255"},              // read as the number 0xF80
        {"#11223344", "34,51,68,255"},         // low 24 bits: GGBBAA
        {"#123456zz", "18,52,86,255"},         // trailing text ends the number
        {"FFFFFFFFFF", "255,255,255,255"},     // too large: all bits set
        {"", "0,0,0,255"},
        {"#", "0,0,0,255"},
        {"G12345", "0,0,0,255"},
        {"##123456", "0,0,0,255"},             // one '#' only
        {"# 123456", "0,0,0,255"},
    };
    for (const auto& c : cases) EXPECT_EQ(rgb(colorFromHexString(c.text)), QString(c.rgba)) << c.text;
}

TEST(ColorTest, HexNumberIgnoresHighBits) {
    EXPECT_EQ(rgb(colorFromHex(0xFF8800)), "255,136,0,255");
    // The top byte 0xAB is not taken as alpha; the colour stays opaque.
    EXPECT_EQ(rgb(colorFromHex(0xAB00FF00)), "0,255,0,255");
}

// Lightness is judged by the mean of the channels: (1 + 1 + 0.3) / 3 is about 0.77 and not light,
// although two channels are full.
TEST(ColorTest, LightnessAndShifts) {
    EXPECT_TRUE(isLight(QColor::fromRgbF(0.9f, 0.9f, 0.9f)));
    EXPECT_FALSE(isLight(QColor::fromRgbF(0.79f, 0.79f, 0.79f)));
    EXPECT_FALSE(isLight(QColor::fromRgbF(1.0f, 1.0f, 0.3f))); // mean 0.77
    EXPECT_TRUE(isLight(Qt::white));

    const QColor half = QColor::fromRgbF(0.5f, 0.2f, 0.9f, 0.3f);
    const QColor l = lighter(half, 0.2), d = darker(half, 0.3);
    // The amount is added to each channel: 0.5 + 0.2 = 0.7, while 0.9 + 0.2 is cut to 1.
    EXPECT_NEAR(l.redF(), 0.7, 1e-3);
    EXPECT_NEAR(l.greenF(), 0.4, 1e-3);
    EXPECT_NEAR(l.blueF(), 1.0, 1e-3);  // capped
    EXPECT_EQ(l.alphaF(), 1.0f);        // alpha is not kept
    EXPECT_NEAR(d.redF(), 0.2, 1e-3);
    // 0.2 - 0.3 would be negative and is held at 0.
    EXPECT_NEAR(d.greenF(), 0.0, 1e-3);
    EXPECT_EQ(d.alphaF(), 1.0f);
}

// A missing or empty half turns both into "?", so a half-known version is never reported.
TEST(BundleTest, VersionAndBuildNeedBoth) {
    using P = std::pair<QString, QString>;
    EXPECT_EQ(versionAndBuild(QString("1.2.3"), QString("45")), P("1.2.3", "45"));
    EXPECT_EQ(versionAndBuild(QString("1.2.3"), std::nullopt), P("?", "?"));
    EXPECT_EQ(versionAndBuild(std::nullopt, QString("45")), P("?", "?"));
    EXPECT_EQ(versionAndBuild(QString("1.2.3"), QString("")), P("?", "?"));
    // The build settings give both.
    const auto [version, build] = versionAndBuild();
    EXPECT_NE(version, "?");
    EXPECT_FALSE(build.isEmpty());
}

TEST(BundleTest, DisplayNameFallsBackToTheApplicationName) {
    EXPECT_EQ(bundleDisplayName(), QGuiApplication::applicationDisplayName());
    QGuiApplication::setApplicationDisplayName("Quillmar Test");
    EXPECT_EQ(bundleDisplayName(), "Quillmar Test");
    // The display name is global to the process, so it is cleared again for the tests that run
    // later.
    QGuiApplication::setApplicationDisplayName(QString());
}
