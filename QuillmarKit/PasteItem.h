#pragma once
// A stored clipboard item: its text and kind, per-type data, source application and list.

#include "QuillmarKit/PasteItemContent.h"
#include "QuillmarKit/Syncable.h"

#include "Platform/Store/FetchRequest.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

class Application;
class PasteItemData;
class PasteList;
struct PasteItemStruct;

class PasteItem : public Syncable {
public:
    static QString entityName() { return QStringLiteral("PasteItem"); }

    // Stored values. A null QString / QByteArray (or an invalid date) stands for nil.
    QString text() const;
    void setText(const QString& text); // also keeps textLength current
    QString title() const;
    void setTitle(const QString& title);
    QDateTime timestamp() const;
    void setTimestamp(const QDateTime& date);
    QByteArray rtfData() const;
    void setRtfData(const QByteArray& data);
    QByteArray urlData() const;
    void setUrlData(const QByteArray& data);
    QByteArray fileUrlData() const;
    void setFileUrlData(const QByteArray& data);
    QByteArray thumbnailImage() const;
    void setThumbnailImage(const QByteArray& data);
    QString checksum() const;
    void setChecksum(const QString& checksum);
    qint32 colorHex() const;
    void setColorHex(qint32 color);
    qint64 copyCount() const; // 1 for a new item
    void setCopyCount(qint64 count);
    QString baseUniformType() const;
    void setBaseUniformType(const QString& type);
    QString secondaryUniformType() const;
    void setSecondaryUniformType(const QString& type);
    QString appBundleID() const;
    void setAppBundleID(const QString& bundleID);
    // True: hidden from the All list (the item may still belong to a list).
    bool removedFromAll() const;
    void setRemovedFromAll(bool removed);

    // Relationships.
    Application* app() const;
    void setApp(Application* app);
    PasteList* list() const;
    void setList(PasteList* list);
    PasteItemData* itemData() const;
    void setItemData(PasteItemData* data);

    // Derived: the number of user-perceived characters (grapheme clusters) of text, 0 without
    // text; stored, so that fetches can sort by it (sort key "textLength").
    qint64 textLength() const;
    // Derived: the name of the item's list, empty without one (sort key "list.name").
    QString listName() const;
    static qint64 graphemeCount(const QString& text);

    // Content. The content fields as a value (with the item data's entries when asked for:
    // they are decoded from the store), and the way back: changed fields are written, the
    // entries go to the item's data record (made when missing, then marked unsynced). Marking
    // the item itself unsynced is the caller's, as for every edit.
    PasteItemContent content(bool withItemData = true) const;
    void applyContent(const PasteItemContent& content);

    // Each reads only the fields it needs: the large ones (rich text, thumbnail, item data) stay
    // in the store unless asked for.
    std::optional<QString> getPlainText() const;
    std::optional<AttributedString> getAttributedString() const { return fields(Rich).getAttributedString(); }
    std::optional<QString> getTitle() const { return fields(Small).getTitle(); }
    std::optional<QUrl> getURL() const { return fields(Small).getURL(); }
    std::optional<QImage> getImage() const { return content(true).getImage(); }
    std::optional<QImage> getThumbnailImage() const { return fields(Thumbnail).getThumbnailImage(); }
    std::optional<UTType> getBaseUTType() const { return fields(Small).getBaseUTType(); }
    bool isBaseTypeConformToText() const { return fields(Small).isBaseTypeConformToText(); }
    bool isBaseTypeConformToImage() const { return fields(Small).isBaseTypeConformToImage(); }
    bool isBaseTypeConformToFileURL() const { return fields(Small).isBaseTypeConformToFileURL(); }
    bool isBaseTypeConformURL() const { return fields(Small).isBaseTypeConformURL(); }
    void saveTextContent(const TextContent& text);
    void saveURL(const QUrl& url);
    void updateRtfFromAttributedString(const AttributedString& string);

    // Requests.
    static store::FetchRequest fetchRequest(); // every item, in insertion order
    // Every item, newest first (the order of the item views).
    static store::FetchRequest createAllItemsFetchRequest();
    // The item with that checksum, also one removed from the All list; null when none.
    static PasteItem* fetchPasteItem(const QString& checksum, store::Context& context);

    // The value copy for backups; none when the item lacks its checksum, kind or timestamp.
    std::optional<PasteItemStruct> createPasteItemStruct() const;

protected:
    // Keeps textLength in step with text, however text was written (by name too).
    void willSave() override;

private:
    // The small fields, with the rich text or the thumbnail when asked for.
    enum Fields { Small = 0, Rich = 1, Thumbnail = 2 };
    PasteItemContent fields(int which) const;
};
