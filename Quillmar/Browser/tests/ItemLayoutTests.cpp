/*
 * Checks the arithmetic of the item collection and the look of its cells without opening a window.
 * The layout part turns a width and two insets into item rectangles, and maps points and vertical
 * bands back to item indexes. The cell part covers line counts, time labels, the room those labels
 * get and the colours chosen for readable text. Dates and palettes are passed in as arguments,
 * while the locale is the process default, which one test changes and restores.
 */
#include "Quillmar/Browser/CellDisplay.h"
#include "Quillmar/Browser/ItemCells.h"
#include "Quillmar/Browser/ItemLayout.h"
#include "Quillmar/Browser/PasteItemViewController.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

struct GridCase {
    double width, leading, trailing;
    double rowHeight, cellWidth;
};

// A row is half the width left after the insets, and a cell is 5 narrower, which leaves 10 between
// two cells. For 330 with insets of 15 that is 300 / 2 = 150 and 145. When the insets exceed the
// width, both sizes are 0 rather than negative.
TEST(ItemLayoutTest, GridRowsAreHalfTheWidthAfterInsets) {
    const GridCase cases[] = {
        {330, 15, 15, 150, 145}, // overlay scroll bars
        {330, 15, 0, 157.5, 152.5}, // a scroll bar that takes its own room
        {430, 15, 15, 200, 195},
        {20, 15, 15, 0, 0},      // narrower than the insets
    };
    for (const auto& c : cases) {
        ItemLayout layout(ItemLayout::Kind::grid, c.width, c.leading, c.trailing);
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(layout.rowHeight(), c.rowHeight);
        EXPECT_DOUBLE_EQ(layout.cellWidth(), c.cellWidth);
    }
    ItemLayout grid(ItemLayout::Kind::grid, 330, 15, 15);
    EXPECT_EQ(grid.itemRect(0), QRectF(15, 10, 145, 150));
    // The second column starts at 15 + 145 + 10 = 170.
    EXPECT_EQ(grid.itemRect(1), QRectF(170, 10, 145, 150));
    // The third item opens the second row, at 10 + 150 + 10 = 170.
    EXPECT_EQ(grid.itemRect(2), QRectF(15, 170, 145, 150));
    EXPECT_DOUBLE_EQ(grid.contentHeight(3), 10 + 150 + 10 + 150 + 10);
    EXPECT_EQ(grid.indexAt(180, 20, 3), 1);
    EXPECT_EQ(grid.indexAt(165, 20, 3), -1);  // the spacing between the cells
    // The point lies where a fourth cell would be, so the item count has to be checked as well as
    // the position.
    EXPECT_EQ(grid.indexAt(180, 200, 3), -1); // no fourth item
}

TEST(ItemLayoutTest, ListRowsAreEightyHighTenApart) {
    ItemLayout list(ItemLayout::Kind::list, 330, 15, 15);
    EXPECT_EQ(list.itemRect(0), QRectF(15, 10, 300, 80));
    EXPECT_EQ(list.itemRect(1), QRectF(15, 100, 300, 80));
    // A far row comes from its index alone: 10 + index * 90.
    EXPECT_EQ(list.itemRect(99999), QRectF(15, 10 + 99999 * 90.0, 300, 80));
    EXPECT_DOUBLE_EQ(list.contentHeight(2), 10 + 80 + 10 + 80 + 10);
    // An empty list keeps its top and bottom margins of 10 each.
    EXPECT_DOUBLE_EQ(list.contentHeight(0), 20);
    EXPECT_EQ(list.indexAt(20, 95, 5), -1); // between rows
    EXPECT_EQ(list.indexAt(20, 100, 5), 1);
    EXPECT_EQ(list.indexAt(5, 100, 5), -1); // in the leading inset
    // The band of rows a viewport meets, without walking the items.
    EXPECT_EQ(list.indexRange(0, 100, 100000), std::make_pair(0, 2));
    // Row 99 spans 8920 to 9000, so a band starting at 8999 still meets it and one starting at
    // 9000 does not.
    EXPECT_EQ(list.indexRange(8999, 9600, 100000).first, 99); // row 99 ends at 9000
    EXPECT_EQ(list.indexRange(9000, 9600, 100000).first, 100);
    // The band could hold more rows than exist, so the range stops at the item count.
    EXPECT_EQ(list.indexRange(0, 1000, 3), std::make_pair(0, 3));
}

// A standalone window raises the first inset from 100 to 120, and the hidden flag lowers the third
// from 40 to 10. With a scroller width of 12 the last inset becomes 0, not 15 - 12 = 3, because
// the bar takes that margin's place.
TEST(ItemLayoutTest, ContentInsetsFollowWindowBarAndScrollBars) {
    struct Case {
        bool standalone, hidden;
        double scroller;
        platform::EdgeInsets expected;
    } cases[] = {
        {true, false, 0, {120, 15, 40, 15}},
        {false, false, 0, {100, 15, 40, 15}},
        {false, true, 0, {100, 15, 10, 15}},
        {true, true, 12, {120, 15, 10, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasteItemViewController::makeContentInset(c.standalone, c.hidden, c.scroller), c.expected)
            << c.standalone << c.hidden << c.scroller;
}

TEST(CellDisplayTest, GridTextLinesFollowTheHeight) {
    // The figures fit one line for each 25 of height, with part of a line counted up (62.5 gives
    // 3) and the result held between 2 and 20.
    const std::pair<double, int> cases[] = {{100, 4}, {30, 2}, {600, 20}, {62.5, 3}, {0, 2}, {150, 6}};
    for (auto [h, lines] : cases) EXPECT_EQ(gridTextLineCount(h), lines) << h;
}

TEST(CellDisplayTest, TimeOfTodayIsHoursAndMinutesOtherDaysTheShortDate) {
    const QDateTime now(QDate(2026, 5, 6), QTime(10, 0));
    EXPECT_EQ(TimeUtility::shared().timeString(QDateTime(QDate(2026, 5, 6), QTime(0, 5)), now), "00:05");
    // Only ten hours before now, but on another calendar day, so the date is shown instead of the
    // time.
    const QDateTime yesterday(QDate(2026, 5, 5), QTime(23, 59));
    EXPECT_EQ(TimeUtility::shared().timeString(yesterday, now), QLocale().toString(yesterday.date(), QLocale::ShortFormat));
}

// The time label of every style holds its whole text: the day of "10 Nov 2026" is not cut off
// however the locale writes its dates.
TEST(CellDisplayTest, TheTimeLabelHoldsTheWholeDateOfEveryDay) {
    // The default locale belongs to the process, so it is kept here and set again after the loop.
    const QLocale before;
    const QDateTime now(QDate(2026, 12, 30), QTime(10, 0));
    const struct {
        const char* locale;
        QDateTime date;
        const char* expected;
    } cases[] = {
        {"C", QDateTime(QDate(2026, 12, 30), QTime(0, 5)), "00:05"},       // today
        {"C", QDateTime(QDate(2026, 12, 29), QTime(23, 59)), "29 Dec 2026"}, // yesterday
        {"C", QDateTime(QDate(2026, 11, 10), QTime(12, 0)), "10 Nov 2026"},  // an earlier month
        {"C", QDateTime(QDate(2026, 12, 1), QTime(8, 0)), "1 Dec 2026"},     // the first of the month
        {"C", QDateTime(QDate(2024, 2, 29), QTime(8, 0)), "29 Feb 2024"},    // an earlier year
        {"C", QDateTime(QDate(2019, 1, 1), QTime(0, 0)), "1 Jan 2019"},
        {"en_US", QDateTime(QDate(2026, 11, 20), QTime(9, 0)), "11/20/26"},
        {"en_US", QDateTime(QDate(2026, 12, 30), QTime(21, 7)), "21:07"},
        {"en_GB", QDateTime(QDate(2026, 11, 30), QTime(9, 0)), "30/11/2026"},
        {"de_DE", QDateTime(QDate(2025, 10, 20), QTime(9, 0)), "20.10.25"},
    };
    const PlainTextCell plain;
    const ListCell list;
    const GridCell grid;
    const ItemBaseCell* cells[] = {&plain, &list, &grid};
    const QFontMetricsF fm(ItemBaseCell::timeFont());
    for (const auto& c : cases) {
        // This has to come before timeString, which formats with the default locale.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        CellContent content;
        content.time = TimeUtility::shared().timeString(c.date, now);
        EXPECT_EQ(content.time, c.expected) << c.locale;
        for (const ItemBaseCell* cell : cells) {
            // The grid cell is measured at its own size, where the narrow 145 leaves the title the
            // least room.
            const QRectF rect(0, 0, cell == &grid ? 145 : 330, cell == &grid ? 150 : 80);
            const CellGeometry g = cell->layout(rect, content);
            EXPECT_GE(g.time.width(), fm.horizontalAdvance(content.time)) << c.expected << " " << cell->identifier().toStdString();
            EXPECT_DOUBLE_EQ(g.time.right(), rect.right() - 20) << c.expected;
            // The title must end at least 20 before the time; the tiny allowance absorbs
            // floating-point rounding.
            EXPECT_LE(g.title.right(), g.time.left() - 20 + 1e-9) << c.expected;
        }
    }
    QLocale::setDefault(before);
}

// The text colour follows the brightness of the cell's own colour, not the dark flag: black on
// yellow in both modes, white on navy even in the light one. The time takes the palette's tertiary
// colour just for a light cell in light mode.
TEST(CellDisplayTest, ColourCellsKeepTextReadable) {
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    const QColor yellow(255, 240, 120), navy(10, 20, 90);
    const CellColors l = cellColors(yellow, false, light);
    EXPECT_EQ(l.background, yellow);
    EXPECT_EQ(l.text, QColor(Qt::black));
    EXPECT_EQ(l.time, tertiaryLabelColor(light));
    const CellColors ld = cellColors(yellow, true, light);
    EXPECT_EQ(ld.text, QColor(Qt::black));
    EXPECT_EQ(ld.time, lightGrayColor());
    const CellColors d = cellColors(navy, false, light);
    EXPECT_EQ(d.text, QColor(Qt::white));
    EXPECT_EQ(d.time, lightGrayColor());
    // The two greys lie on either side of the threshold: 128 / 255 is about 0.502 and 120 / 255
    // about 0.471.
    EXPECT_TRUE(isLight(QColor(128, 128, 128), 0.5));
    EXPECT_FALSE(isLight(QColor(120, 120, 120), 0.5));
}

TEST(CellDisplayTest, RichTextGetsReadableColoursInTheDark) {
    AttributedString dark(QStringLiteral("dark text"));
    dark.setForegroundColor(0, dark.length(), QColor(20, 20, 20));
    // Dark text of a fixed colour keeps its colour and gets a white ground in the dark.
    const AttributedString inTheDark = adaptedForDisplay(dark, true, true);
    EXPECT_EQ(inTheDark.foregroundColor(0), QColor(20, 20, 20));
    EXPECT_EQ(inTheDark.backgroundColor(0), QColor(Qt::white));
    EXPECT_EQ(adaptedForDisplay(dark, false, true).foregroundColor(0), QColor(20, 20, 20));
    // Text without a colour of its own can be recoloured, so it turns white and needs no ground
    // behind it.
    AttributedString plain(QStringLiteral("no colour"));
    EXPECT_EQ(adaptedForDisplay(plain, true, true).foregroundColor(0), QColor(Qt::white));
    // Black on black cannot be read in light mode either, so the ground is replaced and the text
    // colour is left out of it.
    AttributedString same(QStringLiteral("hidden"));
    same.setForegroundColor(0, same.length(), QColor(0, 0, 0));
    same.setBackgroundColor(0, same.length(), QColor(0, 0, 0));
    EXPECT_EQ(adaptedForDisplay(same, false, false).backgroundColor(0), QColor(255, 255, 255));
    // The text's own light ground decides here: white letters would vanish on it, so black is
    // chosen although the mode is dark.
    AttributedString onLight(QStringLiteral("note"));
    onLight.setBackgroundColor(0, onLight.length(), QColor(250, 250, 200));
    EXPECT_EQ(adaptedForDisplay(onLight, true, true).foregroundColor(0), QColor(Qt::black));
    QPalette pal;
    // Given a text instead of a colour, cellColors takes the background found in the text as the
    // ground of the whole cell.
    const CellColors c = cellColors(onLight, true, pal);
    EXPECT_EQ(c.background, QColor(250, 250, 200));
    EXPECT_EQ(c.text, QColor(Qt::black));
}

} // namespace
