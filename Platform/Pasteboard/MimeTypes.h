#pragma once
// The one table between X11 selection targets (MIME types and a few X atoms) and our type
// identifiers, and the rules that turn an owner's targets into pasteboard items and our
// items into targets. Pure functions: X11Clipboard does the talking.

#include "Platform/Pasteboard/Pasteboard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace pasteboard::mime {

inline constexpr char kURIList[] = "text/uri-list";
inline constexpr char kGnomeCopiedFiles[] = "x-special/gnome-copied-files";
inline constexpr char kPasswordManagerHint[] = "x-kde-passwordManagerHint";
inline constexpr char kQtImage[] = "application/x-qt-image";

// The type identifier a target stands for; empty when the target carries no content of its
// own (meta targets such as TARGETS, other X protocol atoms, Qt's virtual formats) or is a
// list of URIs (text/uri-list, x-special/gnome-copied-files: see layoutOffer).
// MIME types of the table map to their identifiers, targets spelled as type identifiers
// ("org.nspasteboard.ConcealedType") pass as they are, other MIME types are kept unchanged.
QString typeForTarget(const QString& target);
bool isURIListTarget(const QString& target);

// The targets that may carry `type`, best first: the order in which a reader tries them and
// the order in which a writer offers them.
QStringList targetsForType(const QString& type);
// Readers only: the writable targets plus those we read but never offer (STRING).
QStringList readTargetsForType(const QString& type);

// Turns what a target delivered into the representation of its type: Latin-1 STRING becomes
// UTF-8; HTML in UTF-16 with a byte-order mark becomes UTF-8.
QByteArray decodeTargetData(const QString& target, const QByteArray& raw);
// The inverse for writing: what to answer when `target` is asked for data of type `type`.
QByteArray encodeTargetData(const QString& target, const QByteArray& data);

// text/uri-list (RFC 2483: CRLF lines, '#' comments) and x-special/gnome-copied-files
// ("copy" or "cut", then one URI a line).
QStringList parseURIList(const QByteArray& data);
QByteArray formatURIList(const QStringList& uris);
QStringList parseGnomeCopiedFiles(const QByteArray& data);
QByteArray formatGnomeCopiedFiles(const QStringList& uris);
// "public.file-url" for file: URIs, "public.url" for the others.
QString typeForURI(const QString& uri);

// What a reader sees of an owner's offer.
struct OfferedType {
    QString type;
    QStringList targets; // offered targets that carry it, best first; empty for a URI entry
    QString uri;         // the URI of a URI entry
};
struct OfferLayout {
    std::vector<std::vector<OfferedType>> items;
    QString uriListTarget; // the target whose URIs make the items, empty when there is none
};

// First step: the owner's targets in its order, mapped and de-duplicated; the URI list target
// (text/uri-list preferred over gnome-copied-files) is noted, its URIs are not known yet.
OfferLayout mapTargets(const QStringList& targets);
// Second step: splits the URIs of the list into one item each. Item 0 keeps every other type,
// with its URI at the place of the list among the owner's targets; each further URI is an item
// of its own.
OfferLayout layoutOffer(const QStringList& targets, const QStringList& uris);

// Writing: the targets (in the order offered) and their answers for our items. Item 0's types
// come first in its order. The URIs of every item (file and other URLs) form one text/uri-list
// (with x-special/gnome-copied-files when all are files) at the place of item 0's first URL
// type. Texts of several items are joined by newlines; any other type comes from the first
// item that has it. Items without text offer the URIs (file paths for files) as plain text.
struct OwnedTarget {
    QString target;
    QByteArray data;
};
std::vector<OwnedTarget> targetsForItems(const std::vector<PasteboardItem>& items);

} // namespace pasteboard::mime
