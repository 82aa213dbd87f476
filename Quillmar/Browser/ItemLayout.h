#pragma once
// The geometry of the item collection: one item per row (the list layout of the plain-text and
// rich-list styles) or two per row (the grid). Pure arithmetic on the index, so that 100 000
// items cost nothing to lay out.
//
// Coordinates are those of the collection's content: y = 0 is the top of the section, above
// its top inset. The scroll view's own insets (the header above, the bottom bar below) come on
// top of these and are the view's.

#include <QRectF>

#include <utility>

class ItemLayout {
public:
    enum class Kind { list, grid };

    static constexpr double kCellHeight = 80;    // row height of the list layout
    static constexpr double kCellLineSpace = 10; // spacing between rows of the list layout
    static constexpr double kSectionTop = 10;
    static constexpr double kSectionBottom = 10;
    static constexpr double kGridSpacing = 10;   // between the two cells of a row and between rows

    ItemLayout() = default;
    // `width` is the collection's width; `leading` and `trailing` the section's side insets.
    ItemLayout(Kind kind, double width, double leading, double trailing)
        : m_kind(kind), m_width(width), m_leading(leading), m_trailing(trailing) {}

    Kind kind() const { return m_kind; }
    double width() const { return m_width; }
    double leadingInset() const { return m_leading; }
    double trailingInset() const { return m_trailing; }
    // The width left for the items after the side insets (never negative).
    double availableWidth() const;
    int columns() const { return m_kind == Kind::grid ? 2 : 1; }
    double rowHeight() const;
    double rowSpacing() const { return m_kind == Kind::grid ? kGridSpacing : kCellLineSpace; }
    double cellWidth() const;

    int rowOf(int index) const { return index / columns(); }
    QRectF itemRect(int index) const;
    // The height of the content for `count` items (the section insets included).
    double contentHeight(int count) const;
    // The item under a point of the content, or -1 (spacing and insets hit nothing).
    int indexAt(double x, double y, int count) const;
    // The first and one-past-last index of the items that meet the band [top, bottom).
    std::pair<int, int> indexRange(double top, double bottom, int count) const;

private:
    Kind m_kind = Kind::list;
    double m_width = 0;
    double m_leading = 15;
    double m_trailing = 15;
};
