/*
 * Reads and writes the stored fields of a list by key, builds the queries that find lists, and
 * holds the rules for creating and deleting them. The class adds no fields of its own; values pass
 * through the store object's generic accessors. The fetch requests share byWeight() and notAll(),
 * so order and exclusion are defined once. Deleting a list goes through prepareForDeletion(),
 * which first puts its items back into the All list.
 */
#include "QuillmarKit/PasteList.h"

#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteListStruct.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Store/Predicate.h"

using namespace quillmarkit_detail;
using store::Key;
using store::SortDescriptor;

namespace {
const platform::Logger logger("PasteList");

const platform::L10nTable kStrings("QuillmarKit_QuillmarKit", {
    {"list-style.plain-text", "Plain Text"},
    {"list-style.rich-list", "Rich List"},
    {"list-style.grid", "Grid"},
});

QList<SortDescriptor> byWeight() { return {SortDescriptor(QStringLiteral("sortWeight"))}; }

// Selects by the stored type and not by name, so a user's list that happens to be called "All"
// still counts as an ordinary list.
store::Predicate notAll() { return Key(QStringLiteral("listType")) != QVariant(PasteList::allListType); }
} // namespace

QString description(PasteListStyle style) {
    // The preset key covers a style outside the enum, for example one cast from a stored number:
    // it gets the rich list title and not an empty key.
    const char* key = "list-style.rich-list";
    switch (style) {
    case PasteListStyle::plainText: key = "list-style.plain-text"; break;
    case PasteListStyle::richList: key = "list-style.rich-list"; break;
    case PasteListStyle::grid: key = "list-style.grid"; break;
    }
    return platform::L10n::string(QStringLiteral("QuillmarKit_QuillmarKit"), QString::fromLatin1(key));
}

QString PasteList::name() const { return stringValue(*this, "name"); }
void PasteList::setName(const QString& name) { setValue(QStringLiteral("name"), optionalString(name)); }
qint16 PasteList::listType() const { return qint16(integerValue(*this, "listType")); }
void PasteList::setListType(qint16 type) { setValue(QStringLiteral("listType"), QVariant::fromValue(type)); }
qint16 PasteList::listStyle() const { return qint16(integerValue(*this, "listStyle")); }
void PasteList::setListStyle(qint16 style) { setValue(QStringLiteral("listStyle"), QVariant::fromValue(style)); }
qint16 PasteList::sortWeight() const { return qint16(integerValue(*this, "sortWeight")); }
void PasteList::setSortWeight(qint16 weight) { setValue(QStringLiteral("sortWeight"), QVariant::fromValue(weight)); }
QByteArray PasteList::filterRuleData() const { return bytesValue(*this, "filterRuleData"); }
void PasteList::setFilterRuleData(const QByteArray& data) { setValue(QStringLiteral("filterRuleData"), optionalBytes(data)); }

QList<PasteItem*> PasteList::items() const { return toMany<PasteItem>(QStringLiteral("items")); }
void PasteList::addItemsObject(PasteItem* item) { addToMany(QStringLiteral("items"), item); }
void PasteList::removeItemsObject(PasteItem* item) { removeFromMany(QStringLiteral("items"), item); }

PasteListType PasteList::getPasteListType() const {
    // The stored numbers are one lower than the enum's: -1 becomes all (0), 0 becomes normal (1)
    // and 1 becomes smart (2). A plain cast of listType() would therefore give the wrong kind.
    switch (listType()) {
    case allListType: return PasteListType::all;
    case normalListType: return PasteListType::normal;
    default: return PasteListType::smart;
    }
}

store::FetchRequest PasteList::fetchRequest() { return store::FetchRequest::of<PasteList>(); }

store::FetchRequest PasteList::createNormalListFetchRequest() {
    return store::FetchRequest::of<PasteList>(Key(QStringLiteral("listType")) == QVariant(normalListType), byWeight());
}

store::FetchRequest PasteList::listFetchRequest() {
    // The All list keeps the weight -1 and every other list gets a position from 0 on, so the
    // weight alone puts it first; equal weights keep the creation order.
    return store::FetchRequest::of<PasteList>({}, byWeight());
}

store::FetchRequest PasteList::listFetchRequestWithoutAll() { return store::FetchRequest::of<PasteList>(notAll(), byWeight()); }

PasteList* PasteList::fetchList(const QString& name, store::Context& context) {
    // A null name is no name at all, so it ends here and never reaches the query.
    if (name.isNull()) return nullptr;
    // Without notAll() a search for "All" could return the built-in list, which carries that very
    // name.
    auto found = fetchFirst(context, store::FetchRequest::of<PasteList>(Key(QStringLiteral("name")) == QVariant(name) && notAll()));
    if (!found.ok()) {
        logger.error("Fetch list by name failed: %{public}s", found.error()->message);
        return nullptr;
    }
    return found.value() ? found.value()->as<PasteList>() : nullptr;
}

PasteList* PasteList::getOrCreateDefaultAllList(store::Context& context) {
    // Looks for the type alone, so the list is still found after a change of its name.
    auto found = fetchFirst(context, store::FetchRequest::of<PasteList>(Key(QStringLiteral("listType")) == QVariant(allListType)));
    if (!found.ok()) {
        // Never make a second All list because a read failed.
        logger.error("Fetch the All list failed: %{public}s", found.error()->message);
        return nullptr;
    }
    if (found.value()) return found.value()->as<PasteList>();
    auto* list = context.insert<PasteList>();
    list->setName(QStringLiteral("All"));
    list->setListType(allListType);
    list->setListStyle(qint16(PasteListStyle::richList));
    // Ordinary positions start at 0, so -1 sorts this list first in listFetchRequest().
    list->setSortWeight(-1);
    list->markUnsynced();
    logger.info("Created the All list");
    return list;
}

void PasteList::deleteList() {
    store::Context* context = managedObjectContext();
    // A list that belongs to no context, or is already deleted, is left alone, which makes a
    // second call harmless.
    if (!context || isDeleted()) return;
    context->deleteObject(this);
}

void PasteList::prepareForDeletion() {
    for (PasteItem* item : items()) {
        // An item deleted along with the list needs no place in the All list, so it is not changed
        // any more.
        if (item->isDeleted()) continue;
        item->setRemovedFromAll(false);
        item->markUnsynced();
    }
}

PasteListStruct PasteList::createPasteListStruct() const {
    PasteListStruct s;
    s.listStyle = listStyle();
    s.listType = listType();
    // The copy's name is never null: a list without a name gives an empty string.
    s.name = name().isNull() ? QString(QLatin1String("")) : name();
    s.sortWeight = sortWeight();
    const QByteArray rule = filterRuleData();
    // Tests for null and not for empty, so a rule that is present but has no bytes stays distinct
    // from no rule.
    if (!rule.isNull()) s.filterRuleData = rule;
    return s;
}
