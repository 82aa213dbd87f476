#pragma once
// The object store on SQLite. Include this header for everything.
//
// 1. Declare the model once (tables, indexes, the search index and the schema version come
//    from it):
//
//      auto model = std::make_shared<store::Model>(1);          // schema version
//      auto& item = model->addEntity("PasteItem").setClass<PasteItem>();
//      item.add(store::Attribute("text", store::AttributeType::String).searchable());
//      item.add(store::Attribute("timestamp", store::AttributeType::Date).indexed());
//      item.add(store::Attribute("removedFromAll", store::AttributeType::Boolean).required().defaultsTo(false));
//      item.add(store::Attribute("recordData", store::AttributeType::Binary).preservedInTombstone());
//      item.add(store::Relationship::toOne("list", "PasteList", "items"));           // nullify
//      item.add(store::Relationship::toOne("itemData", "PasteItemData", "item").cascade());
//      model->addEntity("PasteList").add(store::Relationship::toMany("items", "PasteItem", "list"));
//
//    Later versions raise the number; new entities, attributes, indexes and search columns are
//    added on open, and MigrationSteps (model->addMigrationStep) run for data changes.
//
// 2. Open the store on the main thread:
//
//      auto opened = store::PersistentContainer::open(model, path);
//      if (opened.error) ...   // Damaged: still opened, empty, opened.error->keptFile names the
//                              // moved file; NewerSchema/CannotOpen/MigrationFailed: container null
//
// 3. Typed entity classes derive from store::ManagedObject (see ManagedObject.h):
//
//      class PasteItem : public store::ManagedObject {
//      public:
//          static QString entityName() { return QStringLiteral("PasteItem"); }
//          QString text() const { return value("text").toString(); }
//          void setText(const QString& t) { setValue("text", t); }
//          PasteList* list() const { return toOne<PasteList>("list"); }
//      };
//
//      store::Context* ctx = container->viewContext();          // main thread
//      PasteItem* item = ctx->insert<PasteItem>();
//      item->setText("hello");
//      if (auto err = ctx->save()) log.error("Save failed: %{public}s", err->message);
//
//      using store::Key;
//      auto req = store::FetchRequest::of<PasteItem>(Key("checksum") == sum);
//      req.fetchLimit = 1;
//      QList<PasteItem*> found = ctx->fetch<PasteItem>(req);
//
//    Background work runs on the one serial writer queue:
//
//      container->performBackgroundTask([](store::Context& c) { ...; c.save(); });
//      container->backgroundContext()->perform([] { ... });
//
//    Saves of any context are merged into the view context on the main thread (objects
//    refreshed, deleted ones gone; unsaved changes there win, property by property), and
//    FetchedResultsControllers on it announce the differences.
//
// 4. Persistent history: every save appends a transaction (token, time, author, changes with
//    tombstones of the preserved attributes of deleted objects); context->fetchHistory(after),
//    deleteHistory(before); tokens serialise with HistoryToken::toBytes()/fromBytes().
//    container->remoteChangePublisher() fires after every commit.

#include "Platform/Store/Database.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/FetchedResultsController.h"
#include "Platform/Store/Fold.h"
#include "Platform/Store/ManagedObject.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/Model.h"
#include "Platform/Store/PersistentContainer.h"
#include "Platform/Store/Predicate.h"
#include "Platform/Store/SearchIndex.h"
#include "Platform/Store/Types.h"
