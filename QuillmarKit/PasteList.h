#pragma once
// A list of items: the built-in All list, an ordinary list the user fills, or a smart list whose
// items a stored rule selects.

#include "QuillmarKit/Syncable.h"

#include "Platform/Store/FetchRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

class PasteItem;
struct PasteListStruct;

// The kinds of list, in this order.
enum class PasteListType : qint16 { all = 0, normal = 1, smart = 2 };

// How a list's items are shown.
enum class PasteListStyle : qint16 { plainText = 0, richList = 1, grid = 2 };
// The style's menu title.
QString description(PasteListStyle style);

class PasteList : public Syncable {
public:
    static QString entityName() { return QStringLiteral("PasteList"); }

    // Stored listType values.
    static constexpr qint16 allListType = -1;
    static constexpr qint16 normalListType = 0;
    static constexpr qint16 smartListType = 1;

    QString name() const;
    void setName(const QString& name);
    qint16 listType() const;
    void setListType(qint16 type);
    qint16 listStyle() const;
    void setListStyle(qint16 style);
    qint16 sortWeight() const;
    void setSortWeight(qint16 weight);
    // A smart list's rule (JSON bytes); null when none.
    QByteArray filterRuleData() const;
    void setFilterRuleData(const QByteArray& data);

    QList<PasteItem*> items() const;
    void addItemsObject(PasteItem* item);
    void removeItemsObject(PasteItem* item);

    // -1 gives all, 0 normal, anything else smart.
    PasteListType getPasteListType() const;

    // Requests. Ties of sortWeight keep the order in which the lists were created.
    static store::FetchRequest fetchRequest();
    // Ordinary lists (listType 0) by ascending sortWeight.
    static store::FetchRequest createNormalListFetchRequest();
    // Every list: the All list first, then by ascending sortWeight.
    static store::FetchRequest listFetchRequest();
    // Every list but the All list, by ascending sortWeight.
    static store::FetchRequest listFetchRequestWithoutAll();

    // The ordinary or smart list with exactly that name (the All list is never matched);
    // null when none.
    static PasteList* fetchList(const QString& name, store::Context& context);
    // The All list, created (listType -1, sortWeight -1, marked unsynced) when missing; null
    // only when the lookup itself fails (so a read error never makes a second one). Saves nothing.
    static PasteList* getOrCreateDefaultAllList(store::Context& context);

    // Deletes the list from its context: its items stay, leave the list and show in the All
    // list again (removedFromAll false, marked unsynced). The same happens for
    // context->deleteObject(list) and batch deletes of lists.
    void deleteList();

protected:
    void prepareForDeletion() override;

public:

    PasteListStruct createPasteListStruct() const;
};
