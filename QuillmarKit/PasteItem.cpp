/*
 * Gives typed access to a stored item whose values live in the store under attribute names.
 * Getters and setters go straight to those attributes, with null standing for nil. Content edits
 * take a longer path: content() or fields() copies the attributes into a PasteItemContent, that
 * value does the work, and applyContent() writes back what differs. A field left unset in that
 * value means "clear it", except for the item data, where unset means "leave the record alone".
 * textLength is derived from the text and is refreshed both by setText() and by willSave().
 */
#include "QuillmarKit/PasteItem.h"

#include "QuillmarKit/Application.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteItemStruct.h"
#include "QuillmarKit/PasteList.h"

#include "Platform/Core/Logger.h"
#include "Platform/Store/Predicate.h"

#include <QTextBoundaryFinder>

using namespace quillmarkit_detail;

namespace {
const platform::Logger logger("PasteItem");

// Only null becomes "no value"; an empty but non-null string stays an engaged optional holding "".
// The comparisons in applyContent() therefore tell a cleared field from an empty one.
std::optional<QString> maybe(const QString& s) { return s.isNull() ? std::nullopt : std::optional<QString>(s); }
std::optional<QByteArray> maybe(const QByteArray& b) { return b.isNull() ? std::nullopt : std::optional<QByteArray>(b); }
} // namespace

QString PasteItem::text() const { return stringValue(*this, "text"); }
void PasteItem::setText(const QString& text) {
    setValue(QStringLiteral("text"), optionalString(text));
    // Updated at once so that textLength() is right before the next save. It is written only when
    // it differs, which leaves the attribute unchanged when, say, "abc" is replaced by "xyz".
    const qint64 length = graphemeCount(text);
    if (textLength() != length) setValue(QStringLiteral("textLength"), length);
}
void PasteItem::willSave() {
    // Catches text set through setValue() by name, which bypasses setText(). A stored item whose
    // text did not change returns here, so saving a new colour or copy count neither reads the
    // text nor counts it.
    if (!isInserted() && !changedKeys().contains(QStringLiteral("text"))) return;
    const qint64 length = graphemeCount(text());
    // After setText() the length already matches and nothing is written during the save.
    if (textLength() != length) setValue(QStringLiteral("textLength"), length);
}

QString PasteItem::title() const { return stringValue(*this, "title"); }
void PasteItem::setTitle(const QString& title) { setValue(QStringLiteral("title"), optionalString(title)); }
QDateTime PasteItem::timestamp() const { return dateValue(*this, "timestamp"); }
void PasteItem::setTimestamp(const QDateTime& date) { setValue(QStringLiteral("timestamp"), optionalDate(date)); }
QByteArray PasteItem::rtfData() const { return bytesValue(*this, "rtfData"); }
void PasteItem::setRtfData(const QByteArray& data) { setValue(QStringLiteral("rtfData"), optionalBytes(data)); }
QByteArray PasteItem::urlData() const { return bytesValue(*this, "urlData"); }
void PasteItem::setUrlData(const QByteArray& data) { setValue(QStringLiteral("urlData"), optionalBytes(data)); }
QByteArray PasteItem::fileUrlData() const { return bytesValue(*this, "fileUrlData"); }
void PasteItem::setFileUrlData(const QByteArray& data) { setValue(QStringLiteral("fileUrlData"), optionalBytes(data)); }
QByteArray PasteItem::thumbnailImage() const { return bytesValue(*this, "thumbnailImage"); }
void PasteItem::setThumbnailImage(const QByteArray& data) { setValue(QStringLiteral("thumbnailImage"), optionalBytes(data)); }
QString PasteItem::checksum() const { return stringValue(*this, "checksum"); }
void PasteItem::setChecksum(const QString& checksum) { setValue(QStringLiteral("checksum"), optionalString(checksum)); }
// The attribute is 32 bits wide in the model, so narrowing the 64-bit value read here loses
// nothing.
qint32 PasteItem::colorHex() const { return qint32(integerValue(*this, "colorHex")); }
void PasteItem::setColorHex(qint32 color) { setValue(QStringLiteral("colorHex"), color); }
qint64 PasteItem::copyCount() const { return integerValue(*this, "copyCount"); }
void PasteItem::setCopyCount(qint64 count) { setValue(QStringLiteral("copyCount"), count); }
QString PasteItem::baseUniformType() const { return stringValue(*this, "baseUniformType"); }
void PasteItem::setBaseUniformType(const QString& type) { setValue(QStringLiteral("baseUniformType"), optionalString(type)); }
QString PasteItem::secondaryUniformType() const { return stringValue(*this, "secondaryUniformType"); }
void PasteItem::setSecondaryUniformType(const QString& type) {
    setValue(QStringLiteral("secondaryUniformType"), optionalString(type));
}
QString PasteItem::appBundleID() const { return stringValue(*this, "appBundleID"); }
void PasteItem::setAppBundleID(const QString& bundleID) { setValue(QStringLiteral("appBundleID"), optionalString(bundleID)); }
bool PasteItem::removedFromAll() const { return boolValue(*this, "removedFromAll"); }
void PasteItem::setRemovedFromAll(bool removed) { setValue(QStringLiteral("removedFromAll"), removed); }

Application* PasteItem::app() const { return toOne<Application>(QStringLiteral("app")); }
void PasteItem::setApp(Application* app) { setToOne(QStringLiteral("app"), app); }
PasteList* PasteItem::list() const { return toOne<PasteList>(QStringLiteral("list")); }
void PasteItem::setList(PasteList* list) { setToOne(QStringLiteral("list"), list); }
PasteItemData* PasteItem::itemData() const { return toOne<PasteItemData>(QStringLiteral("itemData")); }
void PasteItem::setItemData(PasteItemData* data) { setToOne(QStringLiteral("itemData"), data); }

qint64 PasteItem::textLength() const { return integerValue(*this, "textLength"); }

QString PasteItem::listName() const {
    const PasteList* l = list();
    return l ? l->name() : QString();
}

qint64 PasteItem::graphemeCount(const QString& text) {
    if (text.isEmpty()) return 0;
    // Starts at position 0, and each step returns the next cluster end, the last one being the end
    // of the text; after that comes -1. For "e", a combining accent and "a" the ends are 2 and 3,
    // so the count is 2 although the string has three UTF-16 units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

// The fields left out by `which` come back unset, just as if the item had none. Such a partial
// value is fit for reading only: handed to applyContent() it would clear the stored rich text or
// thumbnail.
PasteItemContent PasteItem::fields(int which) const {
    PasteItemContent c;
    c.text = maybe(text());
    c.title = maybe(title());
    c.baseUniformType = maybe(baseUniformType());
    c.secondaryUniformType = maybe(secondaryUniformType());
    c.checksum = maybe(checksum());
    if (which & Rich) c.rtfData = maybe(rtfData());
    c.urlData = maybe(urlData());
    c.fileUrlData = maybe(fileUrlData());
    if (which & Thumbnail) c.thumbnailImage = maybe(thumbnailImage());
    return c;
}

// Reads the rich text and the thumbnail in every case, because applyContent() would otherwise take
// them for removed. Without `withItemData`, or without a data record, the entries stay unset.
PasteItemContent PasteItem::content(bool withItemData) const {
    PasteItemContent c = fields(Rich | Thumbnail);
    if (withItemData)
        if (const PasteItemData* d = itemData()) c.itemData = d->getPasteItemDataArray();
    return c;
}

std::optional<QString> PasteItem::getPlainText() const {
    // The rich text is read only for an item without a plain text of its own.
    const QString own = text();
    if (!own.isEmpty()) return own;
    return fields(Rich).getPlainText();
}

// Compares field by field and sets only what differs, so an edit that changes nothing leaves the
// item without changes. The check for unreadable data comes before the first write: a refused edit
// changes no field at all. It applies only when the value carries entries, so a link or rich-text
// update still goes through on an item whose data record is damaged.
void PasteItem::applyContent(const PasteItemContent& c) {
    if (c.itemData && itemData() && itemData()->hasUnreadableData()) {
        // The edit was made from what could be read; storing it would throw the rest away.
        logger.error("Not changing %{public}s: its stored data cannot be read", objectID().toString());
        return;
    }
    // An unset field turns into a null string or byte array, which the setters store as nil.
    auto str = [](const std::optional<QString>& v) { return v ? *v : QString(); };
    auto bytes = [](const std::optional<QByteArray>& v) { return v ? *v : QByteArray(); };
    if (maybe(text()) != c.text) setText(str(c.text));
    if (maybe(title()) != c.title) setTitle(str(c.title));
    if (maybe(baseUniformType()) != c.baseUniformType) setBaseUniformType(str(c.baseUniformType));
    if (maybe(secondaryUniformType()) != c.secondaryUniformType) setSecondaryUniformType(str(c.secondaryUniformType));
    if (maybe(checksum()) != c.checksum) setChecksum(str(c.checksum));
    if (maybe(rtfData()) != c.rtfData) setRtfData(bytes(c.rtfData));
    if (maybe(urlData()) != c.urlData) setUrlData(bytes(c.urlData));
    if (maybe(fileUrlData()) != c.fileUrlData) setFileUrlData(bytes(c.fileUrlData));
    if (maybe(thumbnailImage()) != c.thumbnailImage) setThumbnailImage(bytes(c.thumbnailImage));
    if (!c.itemData) return;
    PasteItemData* data = itemData();
    // Equal entries are neither encoded again nor marked unsynced; order counts in this
    // comparison, and so do duplicates.
    if (data && data->getPasteItemDataArray() == *c.itemData) return;
    if (!data) {
        // A new record has to be inserted into the context that manages this item, and it must be
        // linked through setItemData() to become the item's own.
        store::Context* context = managedObjectContext();
        if (!context) return;
        data = context->insert<PasteItemData>();
        setItemData(data);
    }
    data->savePasteboardData(*c.itemData);
    // Only the data record is marked here; the item's mark is left to the caller.
    data->markUnsynced();
}

void PasteItem::saveTextContent(const TextContent& text) {
    // The entries are needed, since an edit of the text rewrites the stored representations and
    // computes the checksum from them.
    PasteItemContent c = content(true);
    c.saveTextContent(text);
    applyContent(c);
}

void PasteItem::saveURL(const QUrl& url) {
    // Loaded without entries, so applyContent() stops before the data record; the entries and the
    // checksum keep their values.
    PasteItemContent c = content(false);
    c.saveURL(url);
    applyContent(c);
}

void PasteItem::updateRtfFromAttributedString(const AttributedString& string) {
    PasteItemContent c = content(false);
    c.updateRtfFromAttributedString(string);
    applyContent(c);
}

store::FetchRequest PasteItem::fetchRequest() { return store::FetchRequest::of<PasteItem>(); }

store::FetchRequest PasteItem::createAllItemsFetchRequest() {
    // No predicate is given, so items removed from the All list are fetched too; `false` sorts
    // descending.
    return store::FetchRequest::of<PasteItem>({}, {store::SortDescriptor(QStringLiteral("timestamp"), false)});
}

PasteItem* PasteItem::fetchPasteItem(const QString& checksum, store::Context& context) {
    if (checksum.isEmpty()) return nullptr;
    auto found = fetchFirst(context, store::FetchRequest::of<PasteItem>(store::Key(QStringLiteral("checksum")) == QVariant(checksum)));
    // A failed fetch is logged and gives null, the same result as no match; a caller cannot tell
    // the two apart.
    if (!found.ok()) {
        logger.error("Fetch paste item by checksum failed: %{public}s", found.error()->message);
        return nullptr;
    }
    return found.value() ? found.value()->as<PasteItem>() : nullptr;
}

std::optional<PasteItemStruct> PasteItem::createPasteItemStruct() const {
    PasteItemStruct s;
    s.checksum = checksum();
    s.baseUniformType = baseUniformType();
    s.timestamp = timestamp();
    // Checked before the large fields and the relationships are read, so an incomplete item costs
    // little.
    if (s.checksum.isEmpty() || s.baseUniformType.isEmpty() || !s.timestamp.isValid()) return std::nullopt;
    QString bundleID = appBundleID();
    // The item's own bundle ID wins, even an empty non-null one; the related application is asked
    // only when the attribute is nil.
    if (bundleID.isNull())
        if (const Application* a = app()) bundleID = a->bundleID();
    s.appBundleID = maybe(bundleID);
    s.colorHex = colorHex();
    s.copyCount = copyCount();
    s.fileUrlData = maybe(fileUrlData());
    s.rtfData = maybe(rtfData());
    s.secondaryUniformType = maybe(secondaryUniformType());
    s.text = maybe(text());
    s.thumbnailImage = maybe(thumbnailImage());
    s.title = maybe(title());
    s.urlData = maybe(urlData());
    if (const PasteList* l = list()) s.listName = maybe(l->name());
    if (const PasteItemData* d = itemData()) s.pasteItemData = d->getPasteItemDataArray();
    return s;
}
