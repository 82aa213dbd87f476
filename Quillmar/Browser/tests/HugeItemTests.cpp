// Cells of very long items keep and lay out only the start that they can show.
#include "BrowserFixture.h"

#include "Quillmar/Browser/CellDisplay.h"
#include "Quillmar/Browser/ItemCells.h"
#include "QuillmarKit/AttributedString.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace browsertest;

namespace {

// Builds text of exactly the asked length. The loop can run past the target by part of a line,
// hence the extra room reserved and the final cut. The line is 39 characters, so a line break
// follows each run of 50 * 39 = 1950 characters.
QString longText(qsizetype characters) {
    QString line = QStringLiteral("a fairly ordinary line of copied words ");
    QString out;
    out.reserve(characters + line.size());
    int n = 0;
    while (out.size() < characters) {
        out += line;
        if (++n % 50 == 0) out += QLatin1Char('\n');
    }
    out.truncate(characters);
    return out;
}

} // namespace

class HugeItems : public BrowserTest {};

TEST_F(HugeItems, CellsKeepOnlyTheStartOfLongTexts) {
    const QString text = longText(8 * 1024 * 1024);
    PasteItem* plain = addItem(text);
    PasteItem* rich = addItem(QString());
    // The plain text is left empty and the words exist only as RTF, so a cell has to take its
    // content from the rich data.
    rich->setText(QString());
    rich->setRtfData(AttributedString(longText(2 * 1024 * 1024)).toRTF());
    PasteItem* titled = addItem(QStringLiteral("short"));
    titled->setTitle(longText(100000));
    save(view());

    QPalette palette;
    for (PasteListStyle style : {PasteListStyle::plainText, PasteListStyle::richList, PasteListStyle::grid}) {
        SCOPED_TRACE(int(style));
        const CellContent c = makeCellContent(style, *plain, false, palette);
        EXPECT_EQ(c.textKind, CellContent::Text::plain);
        // The text is far longer than the limit, so the kept part must fill the limit exactly; the
        // next check shows that it is the unchanged beginning and not some other slice.
        EXPECT_EQ(c.plainText.size(), kCellTextCharacterLimit);
        EXPECT_TRUE(text.startsWith(c.plainText));
        EXPECT_LE(makeCellContent(style, *titled, false, palette).title.size(), kCellTextCharacterLimit);
        // The rich item is checked only in the two styles expected to show formatted text.
        if (style == PasteListStyle::plainText) continue;
        const CellContent r = makeCellContent(style, *rich, false, palette);
        ASSERT_EQ(r.textKind, CellContent::Text::rich);
        // One character above the limit is tolerated. The lower bound matters as well: without it,
        // a cell that dropped the rich text altogether would pass.
        EXPECT_LE(r.richText.length(), kCellTextCharacterLimit + 1);
        EXPECT_GT(r.richText.length(), 1000);
    }

    // Painting lays out no more than the lines can hold, once per width.
    std::unique_ptr<ItemBaseCell> cells[] = {std::make_unique<PlainTextCell>(), std::make_unique<ListCell>(),
                                             std::make_unique<GridCell>()};
    QImage canvas(400, 400, QImage::Format_ARGB32_Premultiplied);
    // Each cell object is reused for all three items, so content kept from one item must not show
    // up for the next: a layout is checked only where the current content is rich.
    for (auto& cell : cells) {
        for (PasteItem* item : {plain, rich, titled}) {
            canvas.fill(Qt::white);
            QPainter p(&canvas);
            const CellContent& c = cell->content(*item, palette);
            cell->paintCell(&p, QRectF(0, 0, 330, cell->style() == PasteListStyle::grid ? 330 : 80), c, {}, palette);
            // The second paint repeats the first with the same rectangle, so it runs on content
            // that has already been painted once at this width.
            cell->paintCell(&p, QRectF(0, 0, 330, cell->style() == PasteListStyle::grid ? 330 : 80), c, {}, palette);
            p.end();
            if (c.textKind == CellContent::Text::rich) {
                ASSERT_TRUE(c.richLayout);
                // The bound is 6641 characters, against about two million in the rich item.
                EXPECT_LE(c.richLayout->length(), 20 * 332 + 1);
            }
        }
    }
}
