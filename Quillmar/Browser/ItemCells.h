#pragma once
// The item cells: one painter per cell style on a common base. A cell works out its content
// once per item (cached until the item changes), lays out its parts from its rectangle and
// paints them; the title is edited in place through a line edit over the title.

#include "Quillmar/Browser/CellDisplay.h"
#include "Platform/Store/Types.h"

#include <QCache>
#include <QFont>
#include <QRectF>
#include <QStyledItemDelegate>

class PasteItem;

// Where a cell's parts go, in cell coordinates.
struct CellGeometry {
    QRectF content;
    QRectF title;
    QRectF time;
    QRectF text;
    QRectF thumbnailBounds; // the room the thumbnail may fill (scaled down, centred)
    QRectF icon;
    int textLines = 2;
    bool textCentred = false; // vertically centred in `text`
};

// What the collection knows of a cell beyond its item.
struct CellState {
    bool selected = false;
    QString quickInsertText;
    double quickInsertOffset = 0; // 0 hidden (just outside the right edge) .. 40 shown
};

class ItemBaseCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ItemBaseCell(PasteListStyle style, QObject* parent = nullptr);

    PasteListStyle style() const { return m_style; }
    // The reuse identifier: the class name.
    virtual QString identifier() const = 0;

    // The content of the item (cached by object ID until invalidated).
    const CellContent& content(const PasteItem& item, const QPalette& palette) const;
    void invalidate(const store::ObjectID& id) { m_cache.remove(id); }
    void invalidateAll() { m_cache.clear(); }

    virtual CellGeometry layout(const QRectF& cell, const CellContent& content) const = 0;
    void paintCell(QPainter* painter, const QRectF& cell, const CellContent& content, const CellState& state,
                   const QPalette& palette) const;

    // The fonts of the labels.
    static QFont titleFont();
    static QFont timeFont();
    static QFont textFont();

    // QStyledItemDelegate: the title editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // Title and time at the top; the time as wide as its text, the title from `titleLeading` to
    // 20 before the time.
    void layoutTop(CellGeometry& g, double titleLeading, const QString& time) const;
    static double lineHeight(const QFont& font);

private:
    PasteListStyle m_style;
    mutable QCache<store::ObjectID, CellContent> m_cache{400};
};

class PlainTextCell : public ItemBaseCell {
    Q_OBJECT
public:
    explicit PlainTextCell(QObject* parent = nullptr) : ItemBaseCell(PasteListStyle::plainText, parent) {}
    QString identifier() const override { return QStringLiteral("PlainTextCell"); }
    CellGeometry layout(const QRectF& cell, const CellContent& content) const override;
};

class ListCell : public ItemBaseCell {
    Q_OBJECT
public:
    explicit ListCell(QObject* parent = nullptr) : ItemBaseCell(PasteListStyle::richList, parent) {}
    QString identifier() const override { return QStringLiteral("ListCell"); }
    CellGeometry layout(const QRectF& cell, const CellContent& content) const override;
};

class GridCell : public ItemBaseCell {
    Q_OBJECT
public:
    explicit GridCell(QObject* parent = nullptr) : ItemBaseCell(PasteListStyle::grid, parent) {}
    QString identifier() const override { return QStringLiteral("GridCell"); }
    CellGeometry layout(const QRectF& cell, const CellContent& content) const override;

private:
    mutable int m_loggedLines = 0;
};
