#pragma once
// The decisions of the lists bar that need no window: the name check of the list prompts, the
// new order and sort weights after a list is dragged, the lines of an imported text file, and
// the horizontal scrolling of the bar by a mouse wheel.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace listsbar {

// ---- names ----

enum class ListNameProblem { none, empty, duplicate };

// The check of a name typed into the new-list or rename prompt. `nameIsTaken`: a list already
// carries the name; `takenByEditedList`: that list is the one being renamed. Only a name
// without any character is empty; spaces are a name. A list renamed to its own name is not a
// duplicate.
ListNameProblem checkListName(const QString& name, bool nameIsTaken, bool takenByEditedList = false);

// ---- reordering ----

// The sort weight of the All list, which a reorder never changes.
inline constexpr qint16 kUnnumberedWeight = -1;

struct ListMove {
    // The bar's lists in their new order, as indexes into the old order.
    QList<int> order;
    // Parallel to `order`: each list's new weight (its position, or -1 kept as it is).
    QList<qint16> weights;
};

// Moves the list at `from` to `to` in a bar whose lists carry `weights` (bar order, the All list
// at 0) and numbers every list but those of weight -1 with its new position. None when the move
// is not possible: an index outside the bar, the All list moved or a list put before it, or
// more lists than a 16-bit weight can number. The store then stays as it is.
std::optional<ListMove> moveList(const QList<qint16>& weights, int from, int to);

// ---- import ----

// The largest file "Import Content" reads.
inline constexpr qint64 kMaxImportFileSize = 32 * 1024 * 1024;

enum class ImportError { notText, tooLarge };

// The text of an imported file: strict UTF-8 without NUL characters; a byte-order mark at the
// start is dropped.
std::variant<QString, ImportError> decodeImportText(const QByteArray& data);

// One entry per line: the text split at CR LF, CR and LF, empty lines left out.
QStringList importLines(const QString& text);

// ---- wheel ----

struct WheelInput {
    bool hasPhase = false;   // a gesture or momentum phase: trackpad scrolling
    bool fromMouse = true;   // made by a mouse (not a trackpad, tablet or touch screen)
    double deltaY = 0;       // vertical delta in wheel steps (a notch is 1; down is negative)
};

struct ClipGeometry {
    bool hasDocument = true;
    double originX = 0;       // the visible part's left edge in the strip
    double boundsWidth = 0;   // the visible width
    double documentWidth = 0; // the strip's width
    double insetLeft = 0;
    double insetRight = 0;
};

// Where a wheel event scrolls the strip: the new left edge, or none when the event goes to the
// scroll view's own handling (trackpads, horizontal-only events, no strip). A step moves 10
// points, a downward turn towards later lists, never past either end.
std::optional<double> horizontalScrollTarget(const WheelInput& event, const ClipGeometry& clip);

} // namespace listsbar
