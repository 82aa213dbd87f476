/*
 * Maps item indexes to rectangles, and points or vertical bands back to indexes. All of it rests
 * on one pitch, row height plus row spacing, counted from kSectionTop. itemRect, indexAt and
 * indexRange each work that pitch out for themselves, so a change to the spacing in one has to be
 * made in the others too.
 */
#include "Quillmar/Browser/ItemLayout.h"

#include <algorithm>
#include <cmath>

double ItemLayout::availableWidth() const { return std::max(0.0, m_width - m_leading - m_trailing); }

// Half the available width without taking off the column gap, so with 400 available a grid row is
// 200 high and its cells 195 wide.
double ItemLayout::rowHeight() const { return m_kind == Kind::grid ? availableWidth() / 2 : kCellHeight; }

double ItemLayout::cellWidth() const {
    if (m_kind == Kind::grid) return std::max(0.0, (availableWidth() - kGridSpacing) / 2);
    return availableWidth();
}

QRectF ItemLayout::itemRect(int index) const {
    const int row = rowOf(index);
    const int column = index % columns();
    const double y = kSectionTop + row * (rowHeight() + rowSpacing());
    const double x = m_leading + column * (cellWidth() + kGridSpacing);
    return QRectF(x, y, cellWidth(), rowHeight());
}

double ItemLayout::contentHeight(int count) const {
    if (count <= 0) return kSectionTop + kSectionBottom;
    // Rounds up, so 3 items in the grid take 2 rows.
    const int rows = (count + columns() - 1) / columns();
    return kSectionTop + rows * rowHeight() + (rows - 1) * rowSpacing() + kSectionBottom;
}

int ItemLayout::indexAt(double x, double y, int count) const {
    const double pitch = rowHeight() + rowSpacing();
    if (count <= 0 || pitch <= 0 || y < kSectionTop) return -1;
    const int row = int((y - kSectionTop) / pitch);
    if (y - kSectionTop - row * pitch >= rowHeight()) return -1;
    const double cx = x - m_leading;
    if (cx < 0) return -1;
    const int column = int(cx / (cellWidth() + kGridSpacing));
    if (column >= columns() || cx - column * (cellWidth() + kGridSpacing) >= cellWidth()) return -1;
    const int index = row * columns() + column;
    return index < count ? index : -1;
}

std::pair<int, int> ItemLayout::indexRange(double top, double bottom, int count) const {
    const double pitch = rowHeight() + rowSpacing();
    if (count <= 0 || pitch <= 0 || bottom <= top) return {0, 0};
    // Finds the first row whose bottom edge lies below top. In the list (pitch 90) a band from 90
    // to 150 gives rows 1 to 1, as row 0 ends exactly at 90.
    const int firstRow = std::max(0, int(std::floor((top - kSectionTop - rowHeight()) / pitch)) + 1);
    const int lastRow = std::max(0, int(std::floor((bottom - kSectionTop) / pitch)));
    const int first = std::min(count, firstRow * columns());
    const int last = std::min(count, (lastRow + 1) * columns());
    return {first, std::max(first, last)};
}
