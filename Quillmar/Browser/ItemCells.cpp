/*
 * Paints the item cells and places their inline title editor. paint() looks up the item behind a
 * row, takes its prepared content from m_cache and hands it to paintCell(), which asks the
 * concrete cell class for the rectangles through layout() and then draws from background to
 * selection ring. The editor takes its rectangle from the same layout(), so it covers the drawn
 * title. The laid-out rich text is kept inside the cached content, so drawing also fills shared
 * state although the methods are const.
 */
#include "Quillmar/Browser/ItemCells.h"

#include "Platform/Core/Logger.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Common/AppResources.h"
#include "Quillmar/Browser/PasteItemListModel.h"
#include "QuillmarKit/PasteItem.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

const platform::Logger& gridLog() {
    static const platform::Logger log(QStringLiteral("GridCell"));
    return log;
}

// Plain text in at most `maxLines` lines, the last visible line cut with an ellipsis.
// No glyph is narrower than a pixel, so `maxLines` lines of `width` never hold more characters
// than this; the rest of a long text is never laid out or measured.
qsizetype shownCharacterBound(double width, int maxLines) {
    // A width of 200 and 2 lines allow 201 * 2 + 1 = 403 characters, unless
    // kCellTextCharacterLimit is lower. The lower limits of 1 keep the bound positive for an empty
    // rectangle.
    const double perLine = std::max(1.0, std::ceil(width)) + 1;
    return qsizetype(std::min(perLine * std::max(1, maxLines) + 1, double(kCellTextCharacterLimit)));
}

void drawPlainText(QPainter* p, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
                   int maxLines, bool centred) {
    const qsizetype bound = shownCharacterBound(rect.width(), maxLines);
    QString t = text.size() > bound ? text.left(bound) : text;
    // QTextLayout breaks lines at the line separator, not at a newline character.
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(t, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF fm(font);
    struct Line { int start, length; };
    std::vector<Line> lines;
    layout.beginLayout();
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        // One line more than allowed is created just to learn whether text remains; it is not
        // stored. With maxLines 2, a valid third line sets more.
        if (int(lines.size()) == maxLines) {
            more = true;
            break;
        }
        lines.push_back({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const double lh = fm.lineSpacing();
    double y = rect.top();
    if (centred) y = rect.center().y() - lh * double(lines.size()) / 2;
    p->setFont(font);
    p->setPen(color);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The last line runs on into the text it hides, as far as one line can show.
        const qsizetype runOn = qsizetype(std::ceil(rect.width())) + 2;
        QString s = t.mid(lines[i].start, i + 1 == lines.size() && more ? std::max<qsizetype>(lines[i].length, runOn)
                                                                       : lines[i].length);
        // Each line is drawn as single-line text, so a separator, its own or one in the text run
        // on, becomes a space.
        s.replace(QChar::LineSeparator, QLatin1Char(' '));
        if (i + 1 == lines.size()) s = fm.elidedText(s.trimmed(), Qt::ElideRight, rect.width());
        p->drawText(QRectF(rect.left(), y, rect.width(), lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, s);
        y += lh;
    }
}

// Rich text in at most `maxLines` lines (clipped below the last one). The text is cut to what
// the lines can hold and laid out once per width; later paints only draw.
void drawRichText(QPainter* p, const QRectF& rect, const CellContent& content, const QFont& font, const QColor& color,
                  int maxLines, bool centred) {
    // The layout is reused while width and line count stay the same. The colour needs no place in
    // this test, since it comes in with the paint context below.
    if (!content.richLayout || content.richLayoutWidth != rect.width() || content.richLayoutLines != maxLines) {
        auto copy = std::make_shared<AttributedString>(content.richText);
        const qsizetype bound = shownCharacterBound(rect.width(), maxLines);
        if (copy->length() > bound) copy->remove(int(bound), copy->length() - int(bound));
        QTextDocument& doc = copy->mutableDocument();
        doc.setDefaultFont(font);
        doc.setDocumentMargin(0);
        doc.setTextWidth(rect.width());
        content.richLayout = std::move(copy);
        content.richLayoutWidth = rect.width();
        content.richLayoutLines = maxLines;
    }
    QTextDocument& doc = content.richLayout->mutableDocument();
    // Height of the first maxLines lines.
    double height = 0;
    int lines = 0;
    for (QTextBlock b = doc.begin(); b.isValid() && lines < maxLines; b = b.next()) {
        QTextLayout* l = b.layout();
        // Line rectangles are relative to their block, so the block's top is added to get document
        // coordinates.
        const QRectF br = doc.documentLayout()->blockBoundingRect(b);
        for (int i = 0; i < l->lineCount() && lines < maxLines; ++i, ++lines)
            height = br.top() + l->lineAt(i).rect().bottom();
    }
    height = std::min(height, rect.height());
    double y = rect.top();
    if (centred) y = rect.center().y() - height / 2;
    p->save();
    p->translate(rect.left(), y);
    const QRectF clip(0, 0, rect.width(), height);
    // IntersectClip keeps the card's rounded clip from paintCell() in force as well.
    p->setClipRect(clip, Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = clip;
    ctx.palette.setColor(QPalette::Text, color);
    doc.documentLayout()->draw(p, ctx);
    p->restore();
}

void drawQuestionMark(QPainter* p, const QRectF& bounds, const QColor& color) {
    QFont f = QApplication::font();
    f.setPointSizeF(20);
    p->setFont(f);
    p->setPen(color);
    p->drawText(bounds, Qt::AlignCenter, QStringLiteral("?"));
}

} // namespace

ItemBaseCell::ItemBaseCell(PasteListStyle style, QObject* parent) : QStyledItemDelegate(parent), m_style(style) {}

QFont ItemBaseCell::titleFont() {
    QFont f = QApplication::font();
    f.setBold(true);
    return f;
}

QFont ItemBaseCell::timeFont() {
    QFont f = QApplication::font();
    // Two points below the application font but at least 6: 10 gives 8, 7 gives 6. A font set in
    // pixels reports -1 here and gets 6 too.
    f.setPointSizeF(std::max(6.0, f.pointSizeF() - 2));
    return f;
}

QFont ItemBaseCell::textFont() { return QApplication::font(); }

double ItemBaseCell::lineHeight(const QFont& font) { return QFontMetricsF(font).height(); }

// Content is built on the first request and found by the item's identity afterwards; style and
// palette count only at that moment. The reference points into the cache, so use it at once and
// don't store it.
const CellContent& ItemBaseCell::content(const PasteItem& item, const QPalette& palette) const {
    if (const CellContent* c = m_cache.object(item.objectID())) return *c;
    auto* c = new CellContent(makeCellContent(m_style, item, isDarkAppearance(palette), palette));
    m_cache.insert(item.objectID(), c);
    return *c;
}

// Places the time first, at the right, because the title gets what is left. In a cell 300 wide
// with a time 40 wide, the time starts at 240, the title ends at 220, and with a leading of 20 it
// is 200 wide. A very narrow cell gives a title width of 0, not a negative one.
void ItemBaseCell::layoutTop(CellGeometry& g, double titleLeading, const QString& time) const {
    const QRectF& c = g.content;
    const QFontMetricsF tf(timeFont());
    // The whole text, whatever the locale's date looks like ("10 Nov 2026", "11/15/26"); a
    // pixel more so that rounding never clips its first character.
    const double timeWidth = std::max(1.0, std::ceil(tf.horizontalAdvance(time)) + 1);
    g.time = QRectF(c.right() - 20 - timeWidth, c.top() + 10, timeWidth, tf.height());
    const double titleRight = g.time.left() - 20;
    g.title = QRectF(c.left() + titleLeading, c.top() + 10, std::max(0.0, titleRight - c.left() - titleLeading),
                     lineHeight(titleFont()));
}

CellGeometry PlainTextCell::layout(const QRectF& cell, const CellContent& content) const {
    CellGeometry g;
    g.content = cell;
    layoutTop(g, 20, content.time);
    const double lh = QFontMetricsF(textFont()).lineSpacing();
    g.textLines = 2;
    // Without a title the text gets the full cell height and is centred; with one it starts 5
    // below the title and has room for two lines.
    if (content.hasTitle) {
        g.text = QRectF(cell.left() + 20, g.title.bottom() + 5, cell.width() - 40, lh * 2);
    } else {
        g.text = QRectF(cell.left() + 20, cell.top(), cell.width() - 40, cell.height());
        g.textCentred = true;
    }
    g.thumbnailBounds = cell.adjusted(20, 20, -20, -20).translated(0, content.hasTitle ? 3 : 0);
    return g;
}

CellGeometry ListCell::layout(const QRectF& cell, const CellContent& content) const {
    CellGeometry g;
    g.content = cell;
    g.icon = QRectF(cell.left() + 20, cell.center().y() - 16, 32, 32);
    // Left margin, icon and gap make 67, so in a cell 400 wide the text is 400 - 67 - 20 = 313
    // wide.
    const double leading = 20 + 32 + 15;
    layoutTop(g, leading, content.time);
    const double lh = QFontMetricsF(textFont()).lineSpacing();
    g.textLines = 2;
    const double width = cell.width() - leading - 20;
    if (content.hasTitle) {
        const double top = g.title.bottom() + 5;
        g.text = QRectF(cell.left() + leading, top, width, std::min(lh * 2, cell.bottom() - top));
    } else {
        g.text = QRectF(cell.left() + leading, cell.top(), width, cell.height());
        g.textCentred = true;
    }
    g.thumbnailBounds = QRectF(g.icon.right() + 20, cell.top() + 20, cell.right() - 20 - g.icon.right() - 20, cell.height() - 40)
                            .translated(0, content.hasTitle ? 3 : 0);
    return g;
}

CellGeometry GridCell::layout(const QRectF& cell, const CellContent& content) const {
    CellGeometry g;
    g.content = cell;
    layoutTop(g, 15, content.time);
    // The line count follows the cell height. m_loggedLines remembers the last one, so the log
    // gets an entry when it changes and not for each painted cell.
    g.textLines = gridTextLineCount(cell.height());
    if (g.textLines != m_loggedLines) {
        m_loggedLines = g.textLines;
        gridLog().info(QStringLiteral("Set text label: maximumNumberOfLines: %ld"), qint64(g.textLines));
    }
    const double top = g.title.bottom() + 10;
    // Ends 20 above the cell's bottom: with a height of 200 and the title's bottom at 30, the text
    // starts at 40 and is 140 high. The maximum with 0 covers cells too low for any text.
    g.text = QRectF(cell.left() + 15, top, cell.width() - 35, std::max(0.0, cell.bottom() - 20 - top));
    g.thumbnailBounds = cell.adjusted(20, 20, -20, -20).translated(0, content.hasTitle ? 3 : 0);
    return g;
}

// Order matters, since later parts cover earlier ones. Everything up to the quick-insert label is
// clipped to the rounded card; save and restore leave the painter as the view handed it over.
void ItemBaseCell::paintCell(QPainter* p, const QRectF& cell, const CellContent& content, const CellState& state,
                             const QPalette& palette) const {
    const CellGeometry g = layout(cell, content);
    const QColor background = content.colors ? content.colors->background : itemContentBackgroundColor();
    const QColor textColor = content.colors ? content.colors->text : labelColor(palette);
    const QColor timeColor = content.colors ? content.colors->time : tertiaryLabelColor(palette);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(g.content, 15, 15);
    p->fillPath(path, background);
    p->setClipPath(path);

    if (content.thumbnail && !content.thumbnail->isNull()) {
        const QSizeF size = QSizeF(content.thumbnail->size()).scaled(g.thumbnailBounds.size(), Qt::KeepAspectRatio);
        // A picture is shrunk to fit but not enlarged: 100 x 50 in bounds of 400 x 300 would scale
        // to 400 x 200 and is held at 100 x 50. At 800 x 400 it becomes 400 x 200.
        const QSizeF shown(std::min(size.width(), double(content.thumbnail->width())),
                           std::min(size.height(), double(content.thumbnail->height())));
        QRectF r(QPointF(0, 0), shown);
        r.moveCenter(g.thumbnailBounds.center());
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(r, *content.thumbnail);
    } else if (content.unknownSymbol) {
        drawQuestionMark(p, g.thumbnailBounds, textColor);
    }
    if (content.icon && !content.icon->isNull() && !g.icon.isEmpty()) {
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(g.icon, *content.icon);
    }
    if (!content.title.isEmpty()) {
        p->setFont(titleFont());
        p->setPen(textColor);
        const QString t = QFontMetricsF(titleFont()).elidedText(content.title, Qt::ElideRight, g.title.width());
        p->drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, t);
    }
    if (!content.time.isEmpty()) {
        p->setFont(timeFont());
        p->setPen(timeColor);
        p->drawText(g.time, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, content.time);
    }
    if (content.textKind == CellContent::Text::plain)
        drawPlainText(p, g.text, content.plainText, textFont(), textColor, g.textLines, g.textCentred);
    else if (content.textKind == CellContent::Text::rich)
        drawRichText(p, g.text, content, textFont(), textColor, g.textLines, g.textCentred);
    if (!state.quickInsertText.isEmpty() && state.quickInsertOffset > 0) {
        const QFontMetricsF fm(textFont());
        // The label slides in from the right edge; fully shown (offset 40) it starts 40 before
        // the edge, or further in when a long key name ("Shift+0") needs more room.
        const double shownStart = std::max(40.0, std::ceil(fm.horizontalAdvance(state.quickInsertText)) + 15);
        // A label 45 wide needs 60, so offset 20 shows it halfway, starting 30 from the edge;
        // offsets above 40 move it no further.
        const double start = shownStart * std::min(1.0, state.quickInsertOffset / 40);
        const QRectF r(g.content.right() - start, g.content.bottom() - 8 - fm.height(), start, fm.height());
        p->setFont(textFont());
        p->setPen(textColor);
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, state.quickInsertText);
    }
    // The ring is drawn without the card's clip. Inset by 1, the 2-wide pen stays just inside the
    // cell, and radius 14 follows the card's corner of 15.
    p->setClipping(false);
    if (state.selected) {
        QPen pen(palette.color(QPalette::Highlight), 2);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(g.content.adjusted(1, 1, -1, -1), 14, 14);
    }
    p->restore();
}

void ItemBaseCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // An index from another model class, such as a proxy, yields no item and paints nothing. Only
    // the selection is passed on here; the quick-insert fields keep their defaults.
    const auto* model = qobject_cast<const PasteItemListModel*>(index.model());
    PasteItem* item = model ? model->itemAt(index.row()) : nullptr;
    if (!item) return;
    CellState state;
    state.selected = option.state & QStyle::State_Selected;
    paintCell(painter, option.rect, content(*item, option.palette), state, option.palette);
}

QWidget* ItemBaseCell::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setFont(titleFont());
    edit->setObjectName(QStringLiteral("editableTitleLabel"));
    return edit;
}

void ItemBaseCell::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        const auto* model = qobject_cast<const PasteItemListModel*>(index.model());
        PasteItem* item = model ? model->itemAt(index.row()) : nullptr;
        edit->setText(item ? content(*item, editor->palette()).title : QString());
    }
}

// Nothing is written to the item or the cache here; the model's setData() handles the new title.
void ItemBaseCell::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) model->setData(index, edit->text(), Qt::EditRole);
}

void ItemBaseCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const PasteItemListModel*>(index.model());
    PasteItem* item = model ? model->itemAt(index.row()) : nullptr;
    // A copy, so that setting hasTitle leaves the cached content alone. The editor needs its title
    // rectangle for an untitled item too.
    CellContent c = item ? content(*item, option.palette) : CellContent();
    c.hasTitle = true;
    editor->setGeometry(layout(option.rect, c).title.toAlignedRect());
}
