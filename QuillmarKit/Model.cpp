/*
 * Describes the store's entities, with their attributes, indexes and relationships, and hands out
 * one shared model of them. makeModel adds the entities one after another, gives each the common
 * sync attributes through addSyncFields, and finalizes the model once all are present.
 * quillmarModel runs this on its first call and returns the same object from then on. Entities
 * refer to each other by name, so a name changed on one side must be changed wherever it is used.
 */
#include "QuillmarKit/Model.h"

#include "QuillmarKit/Application.h"
#include "QuillmarKit/ExcludeRule.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PasteStats.h"

#include <QtGlobal>

using store::Attribute;
using store::AttributeType;
using store::Relationship;

namespace {

constexpr int kSchemaVersion = 1;

// Called once for each entity of the model. recordID and recordData are marked to be kept in the
// tombstone of a deleted object; synced and updateDate are not.
void addSyncFields(store::Entity& e) {
    e.add(Attribute("recordID", AttributeType::String).indexed().preservedInTombstone());
    e.add(Attribute("recordData", AttributeType::Binary).preservedInTombstone());
    e.add(Attribute("synced", AttributeType::Boolean).required().defaultsTo(false).indexed());
    e.add(Attribute("updateDate", AttributeType::Date));
}

std::shared_ptr<store::Model> makeModel() {
    auto model = std::make_shared<store::Model>(kSchemaVersion);

    // The reference returned by addEntity is used only until the next entity is added. Keep to
    // that order unless such references are known to stay valid.
    auto& item = model->addEntity(PasteItem::entityName()).setClass<PasteItem>();
    // Only text and title are marked searchable in the whole model.
    item.add(Attribute("text", AttributeType::String).searchable());
    item.add(Attribute("title", AttributeType::String).searchable());
    item.add(Attribute("timestamp", AttributeType::Date).indexed());
    item.add(Attribute("rtfData", AttributeType::Binary).externalStorage());
    item.add(Attribute("urlData", AttributeType::Binary));
    item.add(Attribute("fileUrlData", AttributeType::Binary));
    item.add(Attribute("thumbnailImage", AttributeType::Binary).externalStorage());
    item.add(Attribute("checksum", AttributeType::String).indexed());
    // Every required attribute in this model has a default, so a new object starts with a value
    // for each of them.
    item.add(Attribute("colorHex", AttributeType::Integer32).required().defaultsTo(0));
    // The default is cast to the attribute's own width, qint64 here and qint16 for Integer16. A
    // new item starts at 1 copy, whereas the application's copyCount starts at 0.
    item.add(Attribute("copyCount", AttributeType::Integer64).required().defaultsTo(qint64(1)));
    item.add(Attribute("baseUniformType", AttributeType::String).indexed());
    item.add(Attribute("secondaryUniformType", AttributeType::String));
    item.add(Attribute("appBundleID", AttributeType::String).indexed());
    item.add(Attribute("removedFromAll", AttributeType::Boolean).required().defaultsTo(false));
    item.add(Attribute("textLength", AttributeType::Integer64).required().defaultsTo(qint64(0)));
    addSyncFields(item);
    // The last argument names the relationship on the other side, which must name this one in
    // return: app here and items in Application form one pair. Application is added only further
    // down, so the name cannot be resolved at this point.
    item.add(Relationship::toOne("app", Application::entityName(), "items"));
    item.add(Relationship::toOne("list", PasteList::entityName(), "items"));
    // Cascading is set on this side only: it runs from the item to its data, not from the data
    // back to the item.
    item.add(Relationship::toOne("itemData", PasteItemData::entityName(), "item").cascade());
    // The orders the item views read first: the history, and one list, newest first.
    item.addIndex({QStringLiteral("removedFromAll"), QStringLiteral("timestamp")});
    // The list comes first and the time second, so that the entries of one list lie together in
    // time order. The properties named here are declared above.
    item.addIndex({QStringLiteral("list"), QStringLiteral("timestamp")});

    auto& data = model->addEntity(PasteItemData::entityName()).setClass<PasteItemData>();
    // The pasteboard content is kept in an entity of its own, reached through itemData, apart from
    // the attributes of the item.
    data.add(Attribute("pasteboardData", AttributeType::Binary).externalStorage());
    addSyncFields(data);
    data.add(Relationship::toOne("item", PasteItem::entityName(), "itemData"));

    auto& list = model->addEntity(PasteList::entityName()).setClass<PasteList>();
    list.add(Attribute("name", AttributeType::String).indexed());
    list.add(Attribute("listType", AttributeType::Integer16).required().defaultsTo(qint16(0)));
    // Starts at 1, unlike listType and sortWeight, which start at 0.
    list.add(Attribute("listStyle", AttributeType::Integer16).required().defaultsTo(qint16(1)));
    list.add(Attribute("sortWeight", AttributeType::Integer16).required().defaultsTo(qint16(0)));
    list.add(Attribute("filterRuleData", AttributeType::Binary));
    addSyncFields(list);
    list.add(Relationship::toMany("items", PasteItem::entityName(), "list"));

    auto& app = model->addEntity(Application::entityName()).setClass<Application>();
    app.add(Attribute("bundleID", AttributeType::String).indexed());
    app.add(Attribute("name", AttributeType::String));
    app.add(Attribute("path", AttributeType::String));
    app.add(Attribute("icon", AttributeType::Binary));
    app.add(Attribute("copyCount", AttributeType::Integer64).required().defaultsTo(qint64(0)));
    addSyncFields(app);
    app.add(Relationship::toMany("items", PasteItem::entityName(), "app"));
    // To-one on both sides: an application has at most one rule, and a rule belongs to at most one
    // application.
    app.add(Relationship::toOne("excludeRule", ExcludeRule::entityName(), "app"));

    auto& rule = model->addEntity(ExcludeRule::entityName()).setClass<ExcludeRule>();
    // ExcludeRule reads and writes this attribute and the app relationship by these very strings.
    rule.add(Attribute("enabled", AttributeType::Boolean).required().defaultsTo(true));
    addSyncFields(rule);
    rule.add(Relationship::toOne("app", Application::entityName(), "excludeRule"));

    // The only entity without relationships; its counters start at 0 and its two flags at false.
    auto& stats = model->addEntity(PasteStats::entityName()).setClass<PasteStats>();
    stats.add(Attribute("firstLaunchDate", AttributeType::Date));
    stats.add(Attribute("totalCopyCount", AttributeType::Integer64).required().defaultsTo(qint64(0)));
    stats.add(Attribute("totalPasteCount", AttributeType::Integer64).required().defaultsTo(qint64(0)));
    stats.add(Attribute("totalItemCount", AttributeType::Integer64).required().defaultsTo(qint64(0)));
    stats.add(Attribute("defaultListCreated", AttributeType::Boolean).required().defaultsTo(false));
    stats.add(Attribute("defaultExcludeRulesCreated", AttributeType::Boolean).required().defaultsTo(false));
    addSyncFields(stats);

    // Must come after the last entity, when every name used in a relationship exists. An error is
    // a mistake in the definitions above, and qFatal ends the program with its message.
    if (auto err = model->finalize()) qFatal("The store model is invalid: %s", qPrintable(*err));
    return model;
}

} // namespace

std::shared_ptr<store::Model> quillmarModel() {
    // The initialisation of a local static runs once, even when several threads make the first
    // call. The pointer is const but the model is not, so a change made by one caller would reach
    // all others.
    static const std::shared_ptr<store::Model> model = makeModel();
    return model;
}
