/*
 * Drives a record store through the Engine interface alone and checks what it answers, so a case
 * holds no knowledge of the storage behind it. SetUp builds an engine from the test parameter,
 * with very small pages, two accounts and one zone that belongs to alice. The helpers save,
 * remove, fetch and allChanges wrap the engine's calls, while code and itemCode turn errors into
 * numbers that the case tables can compare. A typical test writes some state, keeps a change token
 * or change tag from that moment, writes more, and then checks what the older token or tag still
 * gives.
 */
#pragma once
// The record-store engine's semantics, as tables. Included by the test programs of each store:
// each instantiates EngineContract with the stores it has (SQLite here, PostgreSQL in the
// server's tests), so the same cases run against every store.

#include "Platform/Cloud/Engine.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace ckcontract {

using namespace ck;

// One store to run the tests against. The name appears in test output through the stream operator
// below; make receives the limits, so the fixture and not the store decides the page sizes.
struct StoreFactory {
    std::string name;
    std::function<std::shared_ptr<Engine>(const EngineLimits&)> make;
};
inline std::ostream& operator<<(std::ostream& o, const StoreFactory& f) { return o << f.name; }

inline const Scope kScope{"iCloud.app.quillmar.Quillmar", DatabaseScope::Private};
// A custom zone, so a batch saved into it is atomic. Tests that need the non-atomic behaviour use
// the default zone instead.
inline const ZoneID kZone("Quillmar");

// Every test gets its own engine from SetUp. The factory has to hand out a store that has no
// accounts named alice or bob yet, because adding a name that is taken is an error.
class EngineContract : public ::testing::TestWithParam<StoreFactory> {
protected:
    void SetUp() override {
        EngineLimits l;
        // Small pages make a handful of items span several: 7 records need three pages of zone
        // changes, 5 query hits need three pages of 2. The limits not set here keep their
        // defaults, and RequestLimits counts on those.
        l.zoneChangesPageSize = 3;
        l.databaseChangesPageSize = 2;
        l.queryPageSize = 2;
        // Kept for tests that build a record just over a limit, such as maxRecordBytes.
        limits = l;
        engine = GetParam().make(l);
        // A fatal failure in SetUp keeps the test body from running, so a store that can't be made
        // ends here and not in a null pointer.
        ASSERT_TRUE(engine);
        alice = Caller{engine->addAccount("alice").accountID, false};
        bob = Caller{engine->addAccount("bob").accountID, false};
        ASSERT_GT(alice.accountID, 0);
        ASSERT_GT(bob.accountID, 0);
        // Only alice gets the zone. Tests rely on bob having none until they make it for him.
        ASSERT_FALSE(engine->modifyZones(alice, kScope, {{RecordZone(kZone)}, {}}).error);
    }

    // Builds a record that has not been to the server, so it carries no change tag. With
    // IfServerRecordUnchanged the engine therefore takes it for a new record.
    static Record item(const QString& name, const QString& title = "t", const ZoneID& zone = kZone) {
        Record r("PasteItem", RecordID(name, zone));
        r.set("title", title);
        return r;
    }
    // AllKeys is the default so that a test can overwrite a record without holding its current
    // tag. A null caller means alice, and the batch is sent as atomic.
    ModifyRecordsResult save(const std::vector<Record>& records, SavePolicy p = SavePolicy::AllKeys, const Caller* who = nullptr) {
        return engine->modifyRecords(who ? *who : alice, kScope, ModifyRecordsRequest{records, {}, p, true});
    }
    ModifyRecordsResult remove(const std::vector<RecordID>& ids) {
        return engine->modifyRecords(alice, kScope, ModifyRecordsRequest{{}, ids, SavePolicy::IfServerRecordUnchanged, true});
    }
    // Gives nullopt for a missing record and for any error alike. A test that cares about the
    // reason has to call fetchRecords itself.
    std::optional<Record> fetch(const QString& name, const Caller* who = nullptr) {
        auto r = engine->fetchRecords(who ? *who : alice, kScope, {{RecordID(name, kZone)}, std::nullopt});
        if (r.results.empty() || !r.results[0].record) return std::nullopt;
        return r.results[0].record;
    }
    // Every change of the zone since the token, all pages.
    struct AllChanges {
        std::vector<Record> changed;
        std::vector<RecordDeletion> deleted;
        ServerChangeToken token;
        int pages = 0;
        OptionalError error;
    };
    // Asks page after page, each with the token of the one before, until moreComing is false. The
    // limit of 0 leaves the page size to the engine. On an error it returns at once with what the
    // earlier pages gave and the token of the last good page; the failed call is counted in pages
    // too.
    AllChanges allChanges(const ServerChangeToken& from = {}, const ZoneID& zone = kZone) {
        AllChanges out;
        ZoneChangesRequest req{zone, from, 0, std::nullopt};
        for (;;) {
            auto r = engine->zoneChanges(alice, kScope, req);
            ++out.pages;
            if (r.error) {
                out.error = r.error;
                return out;
            }
            out.changed.insert(out.changed.end(), r.changed.begin(), r.changed.end());
            out.deleted.insert(out.deleted.end(), r.deleted.begin(), r.deleted.end());
            out.token = r.token;
            if (!r.moreComing) return out;
            // Without this step the loop would ask for the same first page again and never end.
            req.token = r.token;
        }
    }
    // Maps no error to 0, which is why the tables write 0 for success.
    static int code(const OptionalError& e) { return e ? e->code() : 0; }
    // Looks up the error of one item inside a partial failure. It gives 0 both when there is no
    // error and when the error has no entry for this item, so 0 alone does not prove that the
    // request succeeded.
    static int itemCode(const OptionalError& e, const ItemID& id) {
        if (!e) return 0;
        auto it = e->partialErrorsByItemID().find(id);
        return it == e->partialErrorsByItemID().end() ? 0 : it->second.code();
    }

    EngineLimits limits;
    std::shared_ptr<Engine> engine;
    Caller alice, bob;
};

// Saves one record with a field of each difficult kind and compares the whole field map after
// reading it back, so a lost, added or retyped field fails the test.
TEST_P(EngineContract, EveryKindOfFieldSurvivesStorage) {
    Record r = item("kinds");
    // Mixes characters that need escaping in JSON or SQL with UTF-8 sequences of two, three and
    // four bytes. The four-byte one takes a surrogate pair in a QString.
    r.set("quotes", QString::fromUtf8("a \"quoted\" back\\slash, tab\t, newline\n, nul\x01, \xc3\xa9\xe2\x82\xac \xf0\x9f\x93\x8b"));
    r.set("empty", QString());
    // This is -(2^53 + 1), which a double can't hold. A store that passes integers through JSON
    // numbers as doubles would give back -9007199254740992.
    r.set("int", qint64(-9007199254740993LL));
    r.set("double", 0.1);
    // The 123 milliseconds at the end show whether the store rounds dates to whole seconds.
    r.set("date", dateFromMs(1767225600123));
    // The length is given because the data starts with a zero byte, where a C string would end.
    r.set("bytes", QByteArray("\x00\xff\x10", 3));
    r.set("ref", Reference(RecordID("app", kZone), ReferenceAction::None));
    // A list may mix types, and each element has to come back with its own: the date of 5 ms must
    // not turn into the integer 5.
    r.set("list", std::vector<Value>{Value("x"), Value(qint64(3)), Value(dateFromMs(5))});
    // Field names need the same escaping as values.
    r.set("key \"with\" quotes", "v");
    ASSERT_FALSE(save({r}).error);
    auto back = fetch("kinds");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fields(), r.fields());
}

// --- save policies -------------------------------------------------------------------------------

struct PolicyCase {
    // One row of the save policy table: what the client sends, what the engine answers and what
    // the record holds afterwards.
    const char* name;
    SavePolicy policy;
    bool staleTag;      // the client sends the tag of an older version
    bool sendOtherField; // the client record carries "other"
    int expectedCode;   // top level; 14 arrives as a per-item error of a partial failure
    const char* expectedTitle;
    // Tells a merge from a replacement: the client with a stale version does not know "note", so
    // the field is lost when the policy replaces the whole record.
    bool expectOtherKept; // the server's "note" field survives
};

// Each row takes its own record through two server versions, v1 and then v2 with title "server"
// and an added "note". The client then saves title "client" on top of one of them, and the row
// says whose title stays and whether "note" is still there.
TEST_P(EngineContract, SavePoliciesDecideWhoWins) {
    const PolicyCase cases[] = {
        {"unchanged, current tag", SavePolicy::IfServerRecordUnchanged, false, true, 0, "client", true},
        {"unchanged, stale tag", SavePolicy::IfServerRecordUnchanged, true, true, 2, "server", true},
        {"changed keys, stale tag", SavePolicy::ChangedKeys, true, false, 0, "client", true},
        {"all keys, stale tag", SavePolicy::AllKeys, true, true, 0, "client", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString("rec-%1").arg(n++);
        Record first = item(name, "v1");
        auto saved = save({first});
        ASSERT_FALSE(saved.error);
        // The returned copy holds the tag the server gave. The next save sends it back, which is
        // what lets it pass under IfServerRecordUnchanged.
        const Record v1 = saved.saved.at(0);
        ASSERT_FALSE(v1.recordChangeTag().isEmpty());
        Record second = v1;
        second.set("title", "server");
        second.set("note", "kept");
        auto s2 = save({second}, SavePolicy::IfServerRecordUnchanged);
        ASSERT_FALSE(s2.error);
        const Record v2 = s2.saved.at(0);
        // Each stored version needs a new tag, or a stale one could not be told apart. The
        // creation date belongs to the record and stays the same through updates.
        EXPECT_NE(v2.recordChangeTag(), v1.recordChangeTag());
        EXPECT_EQ(v2.creationDate(), v1.creationDate());

        // The client edits the version it knows.
        Record client = c.staleTag ? *Record::fromSystemFields(v1.encodeSystemFields()) : v2;
        // With a stale tag the client record was rebuilt from v1's system fields, so it has v1's
        // identity and tag but no fields. In the "all keys" row it thus sends title and
        // "unrelated" only, and the server's "note" goes.
        client.set("title", "client");
        if (!c.sendOtherField) {
            // changed keys: only "title" travels
        } else if (c.staleTag) {
            client.set("unrelated", "x");
        }
        auto r = save({client}, c.policy);
        EXPECT_EQ(code(r.error), c.expectedCode);
        if (c.expectedCode == 2) {
            ASSERT_EQ(itemCode(r.error, client.recordID()), int(ErrorCode::ServerRecordChanged));
            const Error& conflict = r.error->partialErrorsByItemID().at(client.recordID());
            // A conflict brings all three sides of a merge: the server's current record (v2), the
            // record as the client sent it, and the ancestor, recognised here by v1's tag. All are
            // checked before they are dereferenced.
            ASSERT_TRUE(conflict.serverRecord() && conflict.clientRecord() && conflict.ancestorRecord());
            EXPECT_EQ(conflict.serverRecord()->object("title"), Value("server"));
            EXPECT_EQ(conflict.serverRecord()->recordChangeTag(), v2.recordChangeTag());
            EXPECT_EQ(conflict.clientRecord()->object("title"), Value("client"));
            EXPECT_EQ(conflict.ancestorRecord()->recordChangeTag(), v1.recordChangeTag());
        }
        // Read back in every row, the refused one included, where the server's title and note have
        // to be untouched.
        auto now = fetch(name);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->object("title"), Value(c.expectedTitle));
        EXPECT_EQ(now->contains("note"), c.expectOtherKept);
    }
}

TEST_P(EngineContract, UnchangedPolicyOnNewAndDeletedRecords) {
    // A new record whose name exists already conflicts; one whose server record is gone is unknown.
    auto first = save({item("a")});
    ASSERT_FALSE(first.error);
    // The record has no tag, so the save claims to create it, and the name is already taken.
    auto again = save({item("a")}, SavePolicy::IfServerRecordUnchanged);
    EXPECT_EQ(itemCode(again.error, RecordID("a", kZone)), int(ErrorCode::ServerRecordChanged));
    ASSERT_FALSE(remove({RecordID("a", kZone)}).error);
    // The returned copy still carries a tag, so the client claims to update a record it once got.
    // The engine must not quietly bring a deleted record back from that.
    auto stale = save({first.saved[0]}, SavePolicy::IfServerRecordUnchanged);
    EXPECT_EQ(itemCode(stale.error, RecordID("a", kZone)), int(ErrorCode::UnknownItem));
    // Without a tag the record is made again.
    EXPECT_FALSE(save({item("a")}, SavePolicy::IfServerRecordUnchanged).error);
}

// --- atomic batches and limits ---------------------------------------------------------------------

TEST_P(EngineContract, OneFailingItemFailsAnAtomicBatch) {
    Record big = item("big");
    big.set("data", QByteArray(int(limits.maxRecordBytes) + 10, 'x'));
    // The oversized record stands in the middle, so one good record comes before it and one after.
    // Both have to be refused with BatchRequestFailed, while only the culprit gets the real
    // reason.
    std::vector<Record> batch{item("ok1"), big, item("ok2")};
    auto r = save(batch);
    ASSERT_EQ(code(r.error), int(ErrorCode::PartialFailure));
    EXPECT_EQ(itemCode(r.error, RecordID("big", kZone)), int(ErrorCode::LimitExceeded));
    EXPECT_EQ(itemCode(r.error, RecordID("ok1", kZone)), int(ErrorCode::BatchRequestFailed));
    EXPECT_EQ(itemCode(r.error, RecordID("ok2", kZone)), int(ErrorCode::BatchRequestFailed));
    EXPECT_TRUE(r.saved.empty());
    EXPECT_FALSE(fetch("ok1"));
    // The change history has to be undone with the records, or other clients would be told of
    // records that don't exist.
    EXPECT_TRUE(allChanges().changed.empty());

    // The default zone is not atomic: the good items are saved.
    const ZoneID def = ZoneID::defaultZone();
    Record bigDefault = item("big", "t", def);
    bigDefault.set("data", QByteArray(int(limits.maxRecordBytes) + 10, 'x'));
    // The helper still asks for an atomic save; the default zone does not honour it.
    auto d = save({item("d1", "t", def), bigDefault});
    EXPECT_EQ(code(d.error), int(ErrorCode::PartialFailure));
    EXPECT_EQ(itemCode(d.error, RecordID("big", def)), int(ErrorCode::LimitExceeded));
    EXPECT_EQ(d.saved.size(), 1u);
}

// These limits concern the request or account as a whole. The rows share one engine, so the 400
// records of the first row are still stored when the later ones run.
TEST_P(EngineContract, RequestLimits) {
    struct Case {
        const char* name;
        int records;
        int bytesEach;
        // Set on the account before each save. With 0 the first row's 400 records pass.
        qint64 quota;
        int expected;
    };
    const Case cases[] = {
        {"400 items pass", 400, 10, 0, 0},
        {"401 items", 401, 10, 0, int(ErrorCode::LimitExceeded)},
        {"over 2 MB in one request", 3, 900 * 1000, 0, int(ErrorCode::LimitExceeded)},
        {"quota", 2, 1000, 1500, int(ErrorCode::QuotaExceeded)},
    };
    int batch = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->setQuota(alice.accountID, c.quota);
        std::vector<Record> records;
        for (int i = 0; i < c.records; ++i) {
            // The batch number in the name keeps a row from overwriting the records of an earlier
            // one.
            Record r = item(QString("l%1-%2").arg(batch).arg(i));
            r.set("data", QByteArray(c.bytesEach, 'y'));
            records.push_back(r);
        }
        ++batch;
        // In the third row 3 x 900,000 bytes make 2.7 MB, over the request limit. In the last row
        // 2 x 1000 bytes are over the quota of 1500 by themselves.
        auto r = save(records);
        EXPECT_EQ(code(r.error), c.expected);
        // A refusal of the whole request names no items, unlike a partial failure, and nothing of
        // the batch is stored.
        EXPECT_TRUE(r.error ? r.error->partialErrorsByItemID().empty() : true);
        EXPECT_EQ(r.saved.size(), c.expected ? 0u : size_t(c.records));
    }
}

// --- deletions and references ----------------------------------------------------------------------

TEST_P(EngineContract, DeletesAreIdempotentAndLeaveTombstonesWithTheirType) {
    ASSERT_FALSE(save({item("x")}).error);
    // Taken after the save, so that the later read shows the deletions and not the record's
    // creation.
    const auto base = allChanges().token;
    auto r = remove({RecordID("x", kZone), RecordID("never-was", kZone)});
    ASSERT_FALSE(r.error);
    // Both names count as deleted, also the one that never existed, so a client can repeat a
    // delete whose answer got lost.
    EXPECT_EQ(r.deleted.size(), 2u);
    auto again = remove({RecordID("x", kZone)});
    EXPECT_FALSE(again.error);
    const auto changes = allChanges(base);
    // One tombstone for three delete requests: neither the unknown name nor the second delete of
    // "x" adds an entry.
    ASSERT_EQ(changes.deleted.size(), 1u);
    EXPECT_EQ(changes.deleted[0].recordID.recordName, "x");
    // The delete request carries only the ID, so the store has to take the type from the record
    // before it goes.
    EXPECT_EQ(changes.deleted[0].recordType, "PasteItem");
    EXPECT_TRUE(changes.changed.empty());
}

// Builds a chain in which data1 points to item1 and item1 to app, both with DeleteSelf, while
// item2 points to app with None. Deleting app must take item1, then data1 one step further, and
// leave item2 with a reference to nothing.
TEST_P(EngineContract, DeleteSelfReferencesCascade) {
    auto withRef = [&](const QString& name, const QString& target, ReferenceAction a) {
        Record r = item(name);
        r.set("owner", Reference(RecordID(target, kZone), a));
        return r;
    };
    // A dangling reference is fine: the target comes later.
    ASSERT_FALSE(save({withRef("item1", "app", ReferenceAction::DeleteSelf)}).error);
    Record app("Application", RecordID("app", kZone));
    ASSERT_FALSE(save({app, withRef("item2", "app", ReferenceAction::None), withRef("data1", "item1", ReferenceAction::DeleteSelf)}).error);
    const auto base = allChanges().token;
    ASSERT_FALSE(remove({RecordID("app", kZone)}).error);
    const auto changes = allChanges(base);
    // Compared as a set, because the order of the cascaded deletions is not part of the contract.
    std::set<QString> gone;
    for (const auto& d : changes.deleted) gone.insert(d.recordID.recordName);
    EXPECT_EQ(gone, (std::set<QString>{"app", "item1", "data1"}));
    EXPECT_TRUE(fetch("item2"));
    EXPECT_FALSE(fetch("data1"));
}

// --- zone changes and tokens -----------------------------------------------------------------------

TEST_P(EngineContract, ZoneChangesComeInPagesWithTheLatestStateOnly) {
    // Seven records are saved and p2 is saved again, which moves it behind p6. With pages of 3 the
    // feed has 3, 3 and 1 entries, and p2 stands alone on the last page.
    std::vector<Record> records;
    for (int i = 0; i < 7; ++i) records.push_back(item(QString("p%1").arg(i)));
    ASSERT_FALSE(save(records).error);
    Record changed = *fetch("p2");
    changed.set("title", "again");
    ASSERT_FALSE(save({changed}).error);

    ZoneChangesRequest req{kZone, {}, 0, std::nullopt};
    std::vector<int> pageSizes;
    std::vector<QString> names;
    ServerChangeToken intermediate;
    for (;;) {
        auto r = engine->zoneChanges(alice, kScope, req);
        ASSERT_FALSE(r.error);
        pageSizes.push_back(int(r.changed.size()));
        for (const auto& x : r.changed) names.push_back(x.recordID().recordName);
        if (!r.moreComing) break;
        // Keeps the token of the first page only. After its 3 entries, 4 of the 7 are left, which
        // is what the second read from this token has to give.
        if (intermediate.isNull()) intermediate = r.token;
        req.token = r.token;
    }
    EXPECT_EQ(pageSizes, (std::vector<int>{3, 3, 1}));
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names.back(), "p2"); // it moved to the end: one entry, its latest state
    EXPECT_EQ(std::count(names.begin(), names.end(), "p2"), 1);
    // Going on from the first intermediate token gives the rest.
    const auto rest = allChanges(intermediate);
    EXPECT_EQ(rest.changed.size(), 4u);
    // Nothing new: an empty page.
    const auto none = allChanges(allChanges().token);
    EXPECT_TRUE(none.changed.empty() && none.deleted.empty());
    EXPECT_FALSE(none.error);
    // Desired keys leave out the rest.
    auto some = engine->zoneChanges(alice, kScope, ZoneChangesRequest{kZone, {}, 0, QStringList{"nothing"}});
    // The record itself is still reported when none of its fields are wanted, so the client learns
    // that it changed.
    ASSERT_FALSE(some.changed.empty());
    EXPECT_FALSE(some.changed[0].contains("title"));
}

// A change token is valid for one account, one zone and one lifetime of that zone. Each part
// breaks one of these and expects ChangeTokenExpired, which tells the client to start again
// without a token.
TEST_P(EngineContract, StaleAndForgedTokensExpire) {
    ASSERT_FALSE(save({item("t1")}).error);
    const ServerChangeToken good = allChanges().token;
    QByteArray forgedData = good.data();
    // Changes a single character and picks a replacement that surely differs: 'A' becomes 'B' and
    // anything else becomes 'A'.
    forgedData[forgedData.size() - 3] = forgedData[forgedData.size() - 3] == 'A' ? 'B' : 'A';
    ASSERT_FALSE(engine->modifyZones(alice, kScope, {{RecordZone(ZoneID("Other"))}, {}}).error);
    // Even a zone without records gives a token, so this one is genuine and merely belongs
    // elsewhere.
    const ServerChangeToken otherZone = allChanges({}, ZoneID("Other")).token;

    struct Case {
        const char* name;
        ServerChangeToken token;
        int expected;
    };
    const Case cases[] = {
        {"good", good, 0},
        {"forged", ServerChangeToken::fromData(forgedData), int(ErrorCode::ChangeTokenExpired)},
        {"garbage", ServerChangeToken::fromData("not a token"), int(ErrorCode::ChangeTokenExpired)},
        {"another zone's", otherZone, int(ErrorCode::ChangeTokenExpired)},
    };
    // The first row is the control: the unaltered token still works, so the others fail because of
    // the token and not the zone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(code(allChanges(c.token).error), c.expected);
    }
    // Bob's own zone of the same name does not take alice's token.
    ASSERT_FALSE(engine->modifyZones(bob, kScope, {{RecordZone(kZone)}, {}}).error);
    EXPECT_EQ(code(engine->zoneChanges(bob, kScope, ZoneChangesRequest{kZone, good, 0, std::nullopt}).error), int(ErrorCode::ChangeTokenExpired));
    // Expired history, and a recreated zone.
    ASSERT_FALSE(engine->expireTokens(alice.accountID, kScope, kZone));
    EXPECT_EQ(code(allChanges(good).error), int(ErrorCode::ChangeTokenExpired));
    // Expiry hits tokens handed out earlier. Reading from the beginning still works and gives a
    // token that is good again.
    const ServerChangeToken fresh = allChanges().token;
    EXPECT_FALSE(allChanges(fresh).error);
    // The new zone has the same name, but the old token must not carry over, or the client would
    // miss that its records are gone.
    ASSERT_FALSE(engine->modifyZones(alice, kScope, {{}, {kZone}}).error);
    ASSERT_FALSE(engine->modifyZones(alice, kScope, {{RecordZone(kZone)}, {}}).error);
    EXPECT_EQ(code(allChanges(fresh).error), int(ErrorCode::ChangeTokenExpired));
    EXPECT_TRUE(allChanges().changed.empty()); // the old records went with the zone
}

TEST_P(EngineContract, DatabaseChangesNameTheZonesThatChanged) {
    // Reads all pages from a token, appends the zone names to the three lists and returns the last
    // token with the number of pages. It checks with EXPECT and returns by hand, since an ASSERT
    // can't be used in a function that returns a value.
    auto all = [&](ServerChangeToken t, std::vector<QString>* changed, std::vector<QString>* deleted, std::vector<QString>* purged) {
        int pages = 0;
        for (;;) {
            auto r = engine->databaseChanges(alice, kScope, DatabaseChangesRequest{t, 0});
            EXPECT_FALSE(r.error);
            if (r.error) return std::make_pair(t, pages);
            ++pages;
            for (auto& z : r.changed) changed->push_back(z.zoneName);
            for (auto& z : r.deleted) deleted->push_back(z.zoneName);
            for (auto& z : r.purged) purged->push_back(z.zoneName);
            t = r.token;
            if (!r.moreComing) return std::make_pair(t, pages);
        }
    };
    std::vector<QString> changed, deleted, purged;
    auto start = all({}, &changed, &deleted, &purged).first;
    EXPECT_EQ(changed, std::vector<QString>{"Quillmar"});
    // After the start token Z1, Z2 and Z3 are made, the first zone gets a record, Z1 is deleted by
    // the client and Z2 by the user. That leaves one entry for each of 4 zones, so two pages of 2.
    for (const char* z : {"Z1", "Z2", "Z3"}) ASSERT_FALSE(engine->modifyZones(alice, kScope, {{RecordZone(ZoneID(z))}, {}}).error);
    ASSERT_FALSE(save({item("r1")}).error);
    ASSERT_FALSE(engine->modifyZones(alice, kScope, {{}, {ZoneID("Z1")}}).error);
    ASSERT_FALSE(engine->userDeleteZone(alice.accountID, kScope, ZoneID("Z2")));
    changed.clear();
    auto [end, pages] = all(start, &changed, &deleted, &purged);
    EXPECT_EQ(pages, 2); // page size 2
    // Sorted because the test does not fix the order within the list.
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<QString>{"Quillmar", "Z3"}));
    // Z1 was both made and deleted since the token, and it is listed as deleted only. A deletion
    // by the user goes to purged, so the client can tell the two apart.
    EXPECT_EQ(deleted, std::vector<QString>{"Z1"});
    EXPECT_EQ(purged, std::vector<QString>{"Z2"});
    changed.clear();
    all(end, &changed, &deleted, &purged);
    EXPECT_TRUE(changed.empty());
    auto forged = engine->databaseChanges(alice, kScope, DatabaseChangesRequest{ServerChangeToken::fromData("x.y"), 0});
    EXPECT_EQ(code(forged.error), int(ErrorCode::ChangeTokenExpired));
}

// --- zones -----------------------------------------------------------------------------------------

TEST_P(EngineContract, ZonesMissingDeletedAndDeletedByTheUser) {
    const ZoneID gone("Gone"), purged("Purged");
    auto fetchZone = [&](const ZoneID& z) { return engine->fetchZones(alice, kScope, FetchZonesRequest{std::vector<ZoneID>{z}}); };
    // Saving is idempotent; a missing zone is simply not in the answer.
    EXPECT_FALSE(engine->modifyZones(alice, kScope, {{RecordZone(kZone)}, {}}).error);
    auto present = fetchZone(kZone);
    EXPECT_FALSE(present.error);
    EXPECT_EQ(present.zones.count(kZone), 1u);
    auto missing = fetchZone(gone);
    EXPECT_FALSE(missing.error);
    EXPECT_TRUE(missing.zones.empty());

    ASSERT_FALSE(engine->modifyZones(alice, kScope, {{RecordZone(gone), RecordZone(purged)}, {}}).error);
    ASSERT_FALSE(engine->modifyZones(alice, kScope, {{}, {gone}}).error);
    ASSERT_FALSE(engine->userDeleteZone(alice.accountID, kScope, purged));

    struct Case {
        const char* name;
        ZoneID zone;
        // Expected codes of three calls: the zone's own entry in fetchZones, the record's entry in
        // a save into the zone, and the top-level code of zoneChanges. The 0 for fetching a
        // deleted zone means it is left out without an error.
        int fetchItem, saveItem, changes;
    };
    const Case cases[] = {
        {"live", kZone, 0, 0, 0},
        {"deleted", gone, 0, int(ErrorCode::ZoneNotFound), int(ErrorCode::ZoneNotFound)},
        {"never made", ZoneID("Never"), 0, int(ErrorCode::ZoneNotFound), int(ErrorCode::ZoneNotFound)},
        {"deleted by the user", purged, int(ErrorCode::UserDeletedZone), int(ErrorCode::UserDeletedZone), int(ErrorCode::UserDeletedZone)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemCode(fetchZone(c.zone).error, ItemID(c.zone)), c.fetchItem);
        EXPECT_EQ(itemCode(save({item("z", "t", c.zone)}).error, RecordID("z", c.zone)), c.saveItem);
        EXPECT_EQ(code(allChanges({}, c.zone).error), c.changes);
    }
    // Saving the zone again brings it back, empty.
    ASSERT_FALSE(engine->modifyZones(alice, kScope, {{RecordZone(purged)}, {}}).error);
    EXPECT_FALSE(fetchZone(purged).error);
    EXPECT_FALSE(allChanges({}, purged).error);
}

// --- accounts and the public database --------------------------------------------------------------

TEST_P(EngineContract, AccountsNeverSeeEachOther) {
    ASSERT_FALSE(save({item("secret")}).error);
    EXPECT_TRUE(fetch("secret"));
    EXPECT_FALSE(fetch("secret", &bob));
    EXPECT_EQ(code(engine->zoneChanges(bob, kScope, ZoneChangesRequest{kZone, {}, 0, std::nullopt}).error), int(ErrorCode::ZoneNotFound));
    // Bob's zone of the same name is his own.
    ASSERT_FALSE(engine->modifyZones(bob, kScope, {{RecordZone(kZone)}, {}}).error);
    EXPECT_FALSE(fetch("secret", &bob));
    // Bob's delete succeeds because deleting an absent record is no error. It works on his own
    // zone, so alice's record of the same name has to survive.
    EXPECT_FALSE(engine->modifyRecords(bob, kScope, ModifyRecordsRequest{{}, {RecordID("secret", kZone)}, SavePolicy::AllKeys, true}).error);
    EXPECT_TRUE(fetch("secret"));
    // No account at all.
    EXPECT_EQ(code(engine->fetchZones(Caller{0, false}, kScope, {}).error), int(ErrorCode::NotAuthenticated));
    // Tokens.
    auto carol = engine->addAccount("carol");
    EXPECT_EQ(engine->authenticate(carol.token), carol.accountID);
    EXPECT_FALSE(engine->authenticate(carol.token + "x"));
    EXPECT_FALSE(engine->authenticate(""));
    EXPECT_EQ(code(engine->addAccount("carol").error), int(ErrorCode::ConstraintViolation));
    EXPECT_EQ(code(engine->addAccount("bad name/..").error), int(ErrorCode::InvalidArguments));
    auto again = engine->resetToken("carol");
    // A reset ends the old token at once, while the account keeps its ID and with it its data.
    EXPECT_FALSE(engine->authenticate(carol.token));
    EXPECT_EQ(engine->authenticate(again.token), carol.accountID);
}

TEST_P(EngineContract, PublicDatabaseIsReadOnlyForClientsAndQueriesPage) {
    const Scope pub{kScope.container, DatabaseScope::Public};
    // No account but the admin flag set. This caller may write to the public database, where alice
    // is refused.
    const Caller admin{0, true};
    Record note("ReleaseNote", RecordID("n0", ZoneID::defaultZone()));
    EXPECT_EQ(code(engine->modifyRecords(alice, pub, ModifyRecordsRequest{{note}, {}, SavePolicy::AllKeys, true}).error),
              int(ErrorCode::PermissionFailure));
    std::vector<Record> notes;
    for (int i = 0; i < 5; ++i) {
        Record r("ReleaseNote", RecordID(QString("n%1").arg(i), ZoneID::defaultZone()));
        // The versions run from "2.0" to "2.4". Odd notes are "de" and even ones "en", and each
        // list holds "2.0" and the note's own version, so "2.3" is found in one list only.
        r.set("version", QString("2.%1").arg(i));
        r.set("locale", i % 2 ? "de" : "en");
        r.set("forVersions", Value::stringList({"2.0", QString("2.%1").arg(i)}));
        notes.push_back(r);
    }
    ASSERT_FALSE(engine->modifyRecords(admin, pub, ModifyRecordsRequest{notes, {}, SavePolicy::AllKeys, true}).error);

    struct Case {
        const char* name;
        Predicate predicate;
        std::vector<QString> expected; // sorted by version descending
    };
    const Case cases[] = {
        {"all", Predicate::truePredicate(), {"2.4", "2.3", "2.2", "2.1", "2.0"}},
        {"equal", Predicate::equal("locale", "de"), {"2.3", "2.1"}},
        {"in", Predicate().andWhere("locale", Comparison::Op::In, Value::stringList({"fr", "en"})), {"2.4", "2.2", "2.0"}},
        {"list contains", Predicate().andWhere("forVersions", Comparison::Op::Contains, "2.3"), {"2.3"}},
        {"greater", Predicate().andWhere("version", Comparison::Op::Greater, "2.2"), {"2.4", "2.3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QueryRequest req;
        req.query = Query{"ReleaseNote", c.predicate, {SortDescriptor{"version", false}}};
        std::vector<QString> got;
        int pages = 0;
        for (;;) {
            // Bob asks for what the admin wrote: the public database is readable across accounts.
            auto r = engine->query(bob, pub, req);
            ASSERT_FALSE(r.error);
            ++pages;
            for (const auto& x : r.records) got.push_back(x.object("version").string().value_or(""));
            if (r.cursor.isNull()) break;
            // The next request holds the cursor and nothing else, so the cursor has to carry the
            // query, its sort order and the position.
            req = QueryRequest();
            req.cursor = r.cursor;
        }
        EXPECT_EQ(got, c.expected);
        // The number of hits divided by 2 and rounded up, but at least 1: 5 hits take 3 pages and
        // 2 hits take 1. A full last page must therefore come with a null cursor, not lead to an
        // empty page.
        EXPECT_EQ(pages, std::max<int>(1, int(c.expected.size() + 1) / 2));
    }
    QueryRequest forged;
    forged.cursor = QueryCursor::fromData("abc.def");
    // A bad cursor counts as a bad argument, unlike a bad change token, which counts as expired.
    EXPECT_EQ(code(engine->query(bob, pub, forged).error), int(ErrorCode::InvalidArguments));
}

// --- fetch, faults, assets, values -----------------------------------------------------------------

TEST_P(EngineContract, FetchRecordsReportsMissingOnesPerItem) {
    ASSERT_FALSE(save({item("here")}).error);
    auto r = engine->fetchRecords(alice, kScope, {{RecordID("here", kZone), RecordID("absent", kZone)}, std::nullopt});
    EXPECT_EQ(code(r.error), int(ErrorCode::PartialFailure));
    // The missing record has an entry too, in its place in the order asked for, so results can be
    // matched by index.
    ASSERT_EQ(r.results.size(), 2u);
    EXPECT_TRUE(r.results[0].record);
    EXPECT_EQ(code(r.results[1].error), int(ErrorCode::UnknownItem));
}

// Faults let client tests provoke errors on demand. The three kinds differ in reach: the next
// calls of an operation, named items within a call, or everything an account does.
TEST_P(EngineContract, InjectedFaults) {
    Fault f;
    f.kind = Fault::Kind::FailNext;
    // Two saves fail and the third passes. The fetchZones call in between must not use up the
    // count.
    f.count = 2;
    f.code = int(ErrorCode::RequestRateLimited);
    f.retryAfter = 3.0;
    f.operation = "modifyRecords";
    engine->injectFault(f);
    EXPECT_FALSE(engine->fetchZones(alice, kScope, {}).error); // another operation is not hit
    for (int i = 0; i < 2; ++i) {
        auto r = save({item("f")});
        EXPECT_EQ(code(r.error), int(ErrorCode::RequestRateLimited));
        EXPECT_EQ(r.error->retryAfterSeconds(), 3.0);
    }
    EXPECT_FALSE(save({item("f")}).error);

    Fault items;
    items.kind = Fault::Kind::FailItems;
    items.code = int(ErrorCode::ZoneNotFound);
    items.operation = "fetchZones";
    // For fetchZones the names are matched against zone names. The fault strikes once, so the same
    // fetch passes right after.
    items.recordNames = {"Quillmar"};
    engine->injectFault(items);
    EXPECT_EQ(itemCode(engine->fetchZones(alice, kScope, FetchZonesRequest{std::vector<ZoneID>{kZone}}).error, ItemID(kZone)),
              int(ErrorCode::ZoneNotFound));
    EXPECT_FALSE(engine->fetchZones(alice, kScope, FetchZonesRequest{std::vector<ZoneID>{kZone}}).error);

    for (int state : {int(ErrorCode::NotAuthenticated), int(ErrorCode::AccountTemporarilyUnavailable)}) {
        Fault a;
        a.kind = Fault::Kind::AccountState;
        a.code = state;
        a.accountID = alice.accountID;
        // The second round replaces the state set by the first. Bob's calls go on working, since
        // the fault is bound to alice's account.
        engine->injectFault(a);
        EXPECT_EQ(code(engine->fetchZones(alice, kScope, {}).error), state);
        EXPECT_FALSE(engine->fetchZones(bob, kScope, {}).error);
    }
    Fault clear;
    clear.kind = Fault::Kind::AccountState;
    // Code 0 lifts the account state again.
    clear.code = 0;
    clear.accountID = alice.accountID;
    engine->injectFault(clear);
    EXPECT_FALSE(engine->fetchZones(alice, kScope, {}).error);
}

TEST_P(EngineContract, AssetsAreAddressedByContentAndPrivate) {
    const QByteArray data = "image bytes";
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    // The engine hashes what it receives and refuses data that doesn't match the name. A name that
    // is not a hash at all is refused as an invalid argument.
    EXPECT_EQ(code(engine->putAsset(alice, sha, "other bytes")), int(ErrorCode::AssetFileModified));
    EXPECT_EQ(code(engine->putAsset(alice, "../etc/passwd", data)), int(ErrorCode::InvalidArguments));
    OptionalError e;
    // Neither refused upload may have left anything behind under this hash.
    EXPECT_EQ(engine->missingAssets(alice, {sha}, &e), std::vector<QString>{sha});
    Asset a;
    a.sha256 = sha;
    a.size = data.size();
    Record r = item("with-asset");
    r.set("data", a);
    // An asset has to be uploaded before a record may refer to it. The very same record passes
    // once putAsset has stored the data.
    EXPECT_EQ(itemCode(save({r}).error, r.recordID()), int(ErrorCode::AssetFileNotFound));
    ASSERT_FALSE(engine->putAsset(alice, sha, data));
    EXPECT_TRUE(engine->missingAssets(alice, {sha}, &e).empty());
    ASSERT_FALSE(save({r}).error);
    EXPECT_EQ(engine->getAsset(alice, sha, &e).value_or(""), data);
    // Knowing the hash is not enough: an asset can be read only from an account that has it.
    EXPECT_FALSE(engine->getAsset(bob, sha, &e));
    EXPECT_EQ(fetch("with-asset")->object("data").asset()->sha256, sha);
}

TEST_P(EngineContract, KeyValuesPerAccount) {
    ASSERT_FALSE(engine->setValues(alice, kScope.container, {{"removeHistoryItemsAfter", QJsonValue(30)}}).error);
    EXPECT_EQ(engine->getValues(alice, kScope.container).values["removeHistoryItemsAfter"].toInt(), 30);
    EXPECT_TRUE(engine->getValues(bob, kScope.container).values.empty());
    // A null value removes the key instead of storing a null, so the map is empty afterwards.
    ASSERT_FALSE(engine->setValues(alice, kScope.container, {{"removeHistoryItemsAfter", QJsonValue()}}).error);
    EXPECT_TRUE(engine->getValues(alice, kScope.container).values.empty());
}

TEST_P(EngineContract, SubscriptionsAndChangeWaits) {
    Subscription sub("PrivateSubscriptionID-Quillmar");
    sub.notificationInfo.shouldSendContentAvailable = true;
    ASSERT_FALSE(engine->modifySubscriptions(alice, kScope, {{sub}, {}}).error);
    ASSERT_FALSE(engine->modifySubscriptions(alice, kScope, {{sub}, {}}).error); // idempotent
    auto subs = engine->fetchSubscriptions(alice, kScope, {});
    ASSERT_EQ(subs.subscriptions.size(), 1u);
    EXPECT_EQ(subs.subscriptions.begin()->second, sub);
    EXPECT_TRUE(engine->fetchSubscriptions(bob, kScope, {}).subscriptions.empty());

    // Taken before the write, so the second wait sees the change even if the writer finishes
    // before the wait begins.
    const qint64 before = engine->changeSequence(alice, kScope);
    auto idle = engine->waitForChanges(alice, kScope, before, 50);
    EXPECT_FALSE(idle.changed);
    // Saves from a second thread while this one is blocked in waitForChanges, so the engine must
    // not hold a lock during the wait that a save needs. The short sleep gives the wait time to
    // begin.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        save({item("wake")});
    });
    // The 5 seconds are only an upper bound, as the save should end the wait much earlier.
    auto woke = engine->waitForChanges(alice, kScope, before, 5000);
    // The thread has to be joined before it goes out of scope, or its destructor ends the program.
    writer.join();
    EXPECT_TRUE(woke.changed);
    EXPECT_TRUE(woke.subscribed);
    EXPECT_GT(woke.seq, before);
    // Bob's database did not change.
    EXPECT_FALSE(engine->waitForChanges(bob, kScope, engine->changeSequence(bob, kScope), 30).changed);
}

} // namespace ckcontract
