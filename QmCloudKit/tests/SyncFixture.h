#pragma once
// Installations of the program for sync tests: each has its own store, its own bookkeeping
// settings and its own view of one in-process cloud database, and an engine over them.

#include "QmCloudKit/QmCloudManager.h"

#include "Platform/Cloud/LocalDatabase.h"
#include "QuillmarKit/PersistenceController.h"
#include "QuillmarKit/tests/KitFixture.h"

#include <QDir>
#include <QUuid>

namespace syncfixture {

inline const ck::ZoneID kZone(QStringLiteral("Quillmar"));

class TestManager : public QmCloudManager {
public:
    TestManager(std::shared_ptr<ck::Container> container, defaults::UserDefaults* bookkeeping, PersistenceController& store)
        : QmCloudManager(std::move(container), bookkeeping), m_store(store) {}
    QStringList syncableEntities() const override {
        return {QStringLiteral("PasteItem"), QStringLiteral("PasteStats"), QStringLiteral("PasteItemData"),
                QStringLiteral("PasteList"), QStringLiteral("Application"), QStringLiteral("ExcludeRule")};
    }
    QHash<QString, QString> primaryKeyNames() const override { return {}; }
    ck::RecordZone customZone() const override { return ck::RecordZone(kZone); }
    store::Context* managedObjectContext() override { return m_store.backgroundContext(); }

private:
    PersistenceController& m_store;
};

struct Delegate : QmCloudKitManagerDelegate {
    int ready = 0;
    void cloudManagerCustomZoneReady() override { ++ready; }
};

struct Installation {
    explicit Installation(ck::LocalDatabase& cloud, const QString& account = QStringLiteral("alice")) {
        const QString root = qmtest::sandboxDir() + QStringLiteral("/install-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QDir().mkpath(root);
        store = std::make_unique<PersistenceController>(root + QStringLiteral("/Quillmar.sqlite"));
        EXPECT_FALSE(kitfixture::load(*store).has_value());
        bookkeeping = std::make_unique<defaults::UserDefaults>(root + QStringLiteral("/standard.json"));
        container = cloud.container(ck::Container::defaultContainerIdentifier(), account, root + QStringLiteral("/assets"));
        manager = std::make_unique<TestManager>(container, bookkeeping.get(), *store);
    }
    ~Installation() {
        manager->waitUntilQueuesAreIdle();
        manager.reset();
        store->waitForBackgroundWork();
    }
    // Sync on, the store ready, and the zone and subscription in place.
    void start() {
        manager->setDelegate(&delegate);
        manager->setCoreDataIsReady(true);
        manager->setEnableCustomZoneSync(true);
        EXPECT_TRUE(qmtest::waitUntil([&] { return manager->environmentIsReady() && delegate.ready > 0; }, std::chrono::seconds(10)));
        // Each of the two settings above sets the environment up; the second one's check of the
        // zone may still be on its way to the server, where it would meet a failure a test
        // plans for its own request next.
        manager->waitUntilQueuesAreIdle();
        QCoreApplication::processEvents();
    }
    // Runs a block on the engine's context and waits for it.
    void inStore(const std::function<void(store::Context&)>& block) {
        store::Context* c = store->backgroundContext();
        c->performAndWait([&] { block(*c); });
    }
    // Uploads every object that is not synced, the way the program's upload does: records with
    // their relations, all keys, then the server's system fields kept and synced set.
    ck::OptionalError push() {
        ck::OptionalError result;
        inStore([&](store::Context& c) {
            recordmapping::AssetFiles assets;
            std::vector<ck::Record> records;
            std::vector<Syncable*> objects;
            for (const QString& entity : manager->syncableEntities()) {
                auto found = c.fetch(store::FetchRequest(entity, store::Key(QStringLiteral("synced")) == QVariant(false)));
                for (store::ManagedObject* o : found.value())
                    if (auto* s = dynamic_cast<Syncable*>(o)) {
                        records.push_back(recordmapping::record(*s, kZone, true, &assets));
                        objects.push_back(s);
                    }
            }
            if (records.empty()) return;
            auto op = std::make_shared<ck::ModifyRecordsOperation>(records, std::vector<ck::RecordID>{});
            op->savePolicy = ck::SavePolicy::AllKeys;
            op->database = container->privateCloudDatabase();
            std::vector<ck::Record> saved;
            op->modifyRecordsCompletionBlock = [&](const std::vector<ck::Record>& s, const std::vector<ck::RecordID>&,
                                                   const ck::OptionalError& e) {
                saved = s;
                result = e;
            };
            manager->cloudQueue().addOperation(op);
            manager->cloudQueue().waitUntilAllOperationsAreFinished();
            for (const ck::Record& r : saved)
                for (Syncable* s : objects)
                    if (s->recordID() == r.recordID().recordName) {
                        recordmapping::storeSystemFields(*s, r);
                        s->setSynced(true);
                    }
            EXPECT_FALSE(c.save().has_value());
        });
        return result;
    }
    // A pull, waited for; the number of times its completion ran and its error.
    ck::OptionalError pull(int* calls = nullptr) {
        int n = 0;
        ck::OptionalError error;
        manager->fetchChanges([&](const ck::OptionalError& e) {
            ++n;
            error = e;
        });
        EXPECT_TRUE(qmtest::waitUntil([&] { return n > 0 && !manager->isPulling(); }, std::chrono::seconds(20)));
        // A second run of the completion would come right behind the first.
        qmtest::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        if (calls) *calls = n;
        return error;
    }

    std::unique_ptr<PersistenceController> store;
    std::unique_ptr<defaults::UserDefaults> bookkeeping;
    std::shared_ptr<ck::Container> container;
    std::unique_ptr<TestManager> manager;
    Delegate delegate;
};

} // namespace syncfixture
