// The substring search index: a CONTAINS[cd] search gives the same rows whether the rows are
// indexed or not, across chunks of rows, after edits and deletes, with and without a limit;
// in steps of any size; and stores with an earlier index are moved to this one without losing a
// row.
#include "StoreFixture.h"

#include <QRandomGenerator>
#include <QSet>

#include <functional>

using namespace fixture;
using store::Key;

namespace {

const int cd = store::CaseDiacriticInsensitive;

// Texts over several scripts and foldings; each is stored at several places of a long history
// (the index groups rows by 4 096).
struct Sample {
    const char* label;
    QString text;
};
QList<Sample> samples() {
    return {
        {"latin", QString::fromUtf8("Crème Brûlée à Paris")},
        {"combining", QString::fromUtf8("Cre\u0300me bru\u0302le\u0301e")},
        {"upper", QString::fromUtf8("CRÈME FRAÎCHE")},
        {"greek", QString::fromUtf8("ΣΊΣΥΦΟΣ και η πέτρα")},
        {"cyrillic", QString::fromUtf8("Ёлка и ЕЛЬ в лесу")},
        {"cjk", QString::fromUtf8("東京都の天気は晴れ")},
        {"emoji", QString::fromUtf8("ok 👍🏽 done 👍")},
        {"german", QString::fromUtf8("Die Straße ist groß")},
        {"repeat", QString::fromUtf8("aaaaaaaaab")},
        {"mixed", QString::fromUtf8("Tokyo 東京 Токио Τόκιο")},
        {"turkish", QString::fromUtf8("İstanbul ılık")},
    };
}

const QStringList kNeedles = {
    QString::fromUtf8("creme"),         QString::fromUtf8("CRÈME BRULEE"), QString::fromUtf8("brûlée"),
    QString::fromUtf8("fraiche"),       QString::fromUtf8("σίσυφος"),      QString::fromUtf8("ΣΙΣΥΦΟΣ ΚΑΙ"),
    QString::fromUtf8("елка"),          QString::fromUtf8("ЁЛКА И ЕЛЬ"),   QString::fromUtf8("東京都"),
    QString::fromUtf8("天気は晴れ"),    QString::fromUtf8("👍🏽 DONE"),      QString::fromUtf8("STRASSE"),
    QString::fromUtf8("aaab"),          QString::fromUtf8("aaaaaaaaa"),    QString::fromUtf8("東京 токио τοκιο"),
    QString::fromUtf8("istanbul"),      QString::fromUtf8("not there"),    QString::fromUtf8("ée à"),
};

class SearchIndexTest : public StoreTest {
protected:
    // Fills the store with filler rows and the samples at the start, around the first chunk
    // boundary and at the end (rows 2…12, 4090…4100, and past 8 192).
    void fill() {
        container->setSearchIndexingEnabled(false);
        auto addSamples = [&](int round) {
            for (const Sample& s : samples()) {
                Note* n = addNote(view, QString("%1/%2").arg(s.label).arg(round), s.text);
                texts.insert(n->objectID(), s.text);
            }
        };
        addNote(view, "first filler", "filler text 0");
        addSamples(0);
        for (int i = 0; i < 4076; ++i) addNote(view, "filler", QString("filler text %1").arg(i));
        addSamples(1);
        for (int i = 0; i < 4200; ++i) addNote(view, "filler", QString("more filler %1").arg(i));
        ASSERT_FALSE(view->save());
        addSamples(2);
        ASSERT_FALSE(view->save());
        view->reset();
    }

    // What a search must find: the samples whose text contains the needle once both are
    // folded (the fillers never match the needles below).
    QSet<store::ObjectID> expected(const QString& needle) const {
        QSet<store::ObjectID> out;
        for (auto it = texts.cbegin(); it != texts.cend(); ++it)
            if (store::containsFolded(it.value(), needle, cd)) out.insert(it.key());
        return out;
    }
    QSet<store::ObjectID> found(const Predicate& p) {
        auto r = view->fetchObjectIDs(FetchRequest("Note", p));
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error()->message.toStdString());
        const QList<store::ObjectID> ids = r.valueOr({});
        return QSet<store::ObjectID>(ids.begin(), ids.end());
    }
    // Every needle finds what it must while no row is indexed yet, then once all are.
    void expectFoundBeforeAndAfterIndexing() {
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(indexed ? "indexed" : "not indexed yet");
            if (indexed) container->waitForSearchIndex();
            for (const QString& needle : kNeedles) {
                SCOPED_TRACE(needle.toStdString());
                EXPECT_EQ(found(Key("text").contains(needle, cd)), expected(needle));
            }
        }
    }

    QHash<store::ObjectID, QString> texts;
};

} // namespace

TEST_F(SearchIndexTest, SameRowsBeforeAndAfterIndexingEditsAndDeletes) {
    fill();
    auto checkAll = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const QString& needle : kNeedles) {
            SCOPED_TRACE(needle.toStdString());
            EXPECT_EQ(found(Key("text").contains(needle, cd)), expected(needle));
            // The history's search: over two columns, with a filter, in display order.
            const Predicate history = Key("removedFromAll") == false && (Key("text").contains(needle, cd) || Key("title").contains(needle, cd));
            EXPECT_EQ(found(history), expected(needle));
            // The first rows alone are the first rows of all (the query reads them another way).
            FetchRequest all("Note", history, {store::SortDescriptor("timestamp", false)});
            const QList<store::ObjectID> ordered = view->fetchObjectIDs(all).valueOr({});
            for (int limit : {1, 3}) {
                FetchRequest first = all;
                first.fetchLimit = limit;
                EXPECT_EQ(view->fetchObjectIDs(first).valueOr({}), ordered.mid(0, limit));
            }
            EXPECT_EQ(view->count(FetchRequest("Note", history)).valueOr(-1), expected(needle).size());
        }
    };
    checkAll("not indexed");
    container->waitForSearchIndex();
    checkAll("indexed");
    Database& db = container->database(&store::Queue::main());
    EXPECT_FALSE(store::search::check(db, *model->entity("Note")));

    // Edits of indexed rows (their old text stays in the index), and deletes.
    QList<store::ObjectID> ids = texts.keys();
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < ids.size(); ++i) {
        auto* n = static_cast<Note*>(view->objectWithID(ids[i]));
        if (i % 3 == 0) {
            const QString t = samples()[(i + 1) % samples().size()].text + QStringLiteral(" edited");
            n->setText(t);
            texts[ids[i]] = t;
        } else if (i % 3 == 1) {
            view->deleteObject(n);
            texts.remove(ids[i]);
        }
    }
    ASSERT_FALSE(view->save());
    checkAll("edited, not indexed again");
    container->waitForSearchIndex();
    checkAll("edited and indexed again");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM Note_Z_REINDEX").valueOr(-1).toLongLong(), 0);
    EXPECT_FALSE(store::search::check(db, *model->entity("Note")));
}

TEST_F(SearchIndexTest, StoreWithTheEarlierIndexIsMovedToThisOne) {
    fill();
    container->waitForSearchIndex();
    // The earlier layout: an FTS5 trigram table over the folded columns, kept by triggers.
    {
        Database& db = container->database(&store::Queue::main());
        const char* earlier =
            "DROP TRIGGER Note_Z_SEARCH_au; DROP TABLE Note_Z_SEARCH; DROP TABLE Note_Z_REINDEX;"
            "DELETE FROM Z_METADATA WHERE key = 'search:Note';"
            "CREATE VIRTUAL TABLE Note_Z_FTS USING fts5(Z_F_text, Z_F_title, content=Note, content_rowid='Z_PK', "
            "  tokenize='trigram case_sensitive 1');"
            "CREATE TRIGGER Note_Z_FTS_ad AFTER DELETE ON Note WHEN old.Z_PK <= (SELECT value FROM Z_METADATA WHERE key = 'indexed:Note') "
            "  BEGIN INSERT INTO Note_Z_FTS(Note_Z_FTS, rowid, Z_F_text, Z_F_title) VALUES ('delete', old.Z_PK, old.Z_F_text, old.Z_F_title); END;"
            "CREATE TRIGGER Note_Z_FTS_au AFTER UPDATE OF Z_F_text, Z_F_title ON Note WHEN old.Z_PK <= (SELECT value FROM Z_METADATA WHERE key = 'indexed:Note') "
            "  BEGIN INSERT INTO Note_Z_FTS(Note_Z_FTS, rowid, Z_F_text, Z_F_title) VALUES ('delete', old.Z_PK, old.Z_F_text, old.Z_F_title); "
            "  INSERT INTO Note_Z_FTS(rowid, Z_F_text, Z_F_title) VALUES (new.Z_PK, new.Z_F_text, new.Z_F_title); END;"
            "INSERT INTO Note_Z_FTS(rowid, Z_F_text, Z_F_title) SELECT Z_PK, Z_F_text, Z_F_title FROM Note;"
            "UPDATE Z_METADATA SET value = (SELECT max(Z_PK) FROM Note) WHERE key = 'indexed:Note';"
            "INSERT OR REPLACE INTO Z_METADATA(key, value) VALUES ('fts:Note', '\"Z_F_text\",\"Z_F_title\"');";
        ASSERT_FALSE(db.exec(earlier));
    }
    const qint64 rows = view->count(FetchRequest("Note")).valueOr(-1);
    reopen(PersistentContainer::Indexing::HeldBack);
    Database& db = container->database(&store::Queue::main());
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'Note_Z_FTS%'").valueOr(-1).toLongLong(), 0);
    EXPECT_FALSE(db.scalar("SELECT value FROM Z_METADATA WHERE key = 'fts:Note'").valueOr(1).isValid());
    EXPECT_EQ(view->count(FetchRequest("Note")).valueOr(-1), rows);
    // Found before the index is built again, and after.
    expectFoundBeforeAndAfterIndexing();
    EXPECT_FALSE(store::search::check(db, *model->entity("Note")));
    // Opening again keeps the new index as it is.
    reopen();
    Database& again = container->database(&store::Queue::main());
    EXPECT_EQ(again.scalar("SELECT value FROM Z_METADATA WHERE key = 'indexed:Note'").valueOr(0).toLongLong(),
              again.scalar("SELECT max(Z_PK) FROM Note").valueOr(-1).toLongLong());
}

// Steps smaller than a chunk add their rows to the (chunk, gram) rows earlier steps wrote.
TEST_F(SearchIndexTest, IndexedInStepsSmallerThanAChunk) {
    fill();
    Database& db = container->database(&store::Queue::main());
    const store::Entity& note = *model->entity("Note");
    for (const int step : {1, 2, 500, 1000}) {
        // Each step size on a few rows of the first chunk, then on to the next sizes.
        for (int k = 0; k < 3; ++k) {
            auto n = store::search::indexPending(db, note, step);
            ASSERT_TRUE(n.ok());
        }
    }
    for (int steps = 0; steps < 100; ++steps) {
        auto n = store::search::indexPending(db, note, 1000);
        ASSERT_TRUE(n.ok());
        if (n.value() < 1000) break;
    }
    EXPECT_GT(db.scalar("SELECT max(length(rows)) FROM Note_Z_SEARCH").valueOr(0).toLongLong(), 0);
    EXPECT_FALSE(store::search::check(db, note));
    for (const QString& needle : kNeedles) {
        SCOPED_TRACE(needle.toStdString());
        EXPECT_EQ(found(Key("text").contains(needle, cd)), expected(needle));
        EXPECT_EQ(found(Key("removedFromAll") == false && (Key("text").contains(needle, cd) || Key("title").contains(needle, cd))), expected(needle));
    }
}

// A text with more different grams than a step holds at once (a huge paste): the chunk's runs
// are written out in the middle of the row and go on in further runs, and no gram is lost, of
// that row or of the rows after it.
TEST_F(SearchIndexTest, RowWithMoreGramsThanAStepHoldsIsIndexedWhole) {
    container->setSearchIndexingEnabled(false);
    // 320 000 characters of a large alphabet: about as many different grams.
    QRandomGenerator rng(7);
    QString big(320000, Qt::Uninitialized);
    for (QChar& c : big) c = QChar(char16_t(0x4E00 + rng.bounded(20000)));
    addNote(view, "before", "plain words");
    Note* huge = addNote(view, "huge", big);
    Note* after = addNote(view, "after", "more plain words");
    ASSERT_FALSE(view->save());
    container->waitForSearchIndex();
    Database& db = container->database(&store::Queue::main());
    EXPECT_FALSE(store::search::check(db, *model->entity("Note")));
    // Three letters over every searchable column are taken from the index alone.
    auto found3 = [&](const QString& needle) {
        const auto ids = view->fetchObjectIDs(FetchRequest("Note", Key("removedFromAll") == false &&
                                                                       (Key("text").contains(needle, cd) || Key("title").contains(needle, cd))))
                             .valueOr({});
        return QSet<store::ObjectID>(ids.begin(), ids.end());
    };
    for (const int at : {0, 150000, 261000, 261800, 261900, 262000, 262100, 262200, 263000, 319997}) {
        SCOPED_TRACE(at);
        EXPECT_TRUE(found3(big.mid(at, 3)).contains(huge->objectID()));
    }
    EXPECT_EQ(found3("mor"), QSet<store::ObjectID>{after->objectID()});
    EXPECT_EQ(found3("pla").size(), 2);
}

// The steps of a catch-up end where a chunk ends (unless the rows do), each chunk written by
// one step, and the catch-up ends only with a step that finds no row.
TEST_F(SearchIndexTest, CatchUpInWholeChunks) {
    fill();
    Database& db = container->database(&store::Queue::main());
    const store::Entity& note = *model->entity("Note");
    const qint64 lastRow = db.scalar("SELECT max(Z_PK) FROM Note").valueOr(-1).toLongLong();
    ASSERT_GT(lastRow, 2 * 4096);
    QList<qint64> marks;
    for (int steps = 0; steps < 10; ++steps) {
        auto n = store::search::indexPending(db, note, 5000, true);
        ASSERT_TRUE(n.ok());
        if (n.value() == 0) break;
        marks << db.scalar("SELECT value FROM Z_METADATA WHERE key = 'indexed:Note'").valueOr(-1).toLongLong();
    }
    EXPECT_EQ(marks, (QList<qint64>{4095, 8191, lastRow}));
    EXPECT_FALSE(store::search::check(db, note));
    for (const QString& needle : kNeedles) {
        SCOPED_TRACE(needle.toStdString());
        EXPECT_EQ(found(Key("removedFromAll") == false && (Key("text").contains(needle, cd) || Key("title").contains(needle, cd))), expected(needle));
    }
}

// The index of the last version kept each row as a 16-bit number: such a store builds its
// index again, and finds the same rows meanwhile.
TEST_F(SearchIndexTest, StoreWithTheEarlierRowListsIsIndexedAgain) {
    fill();
    container->waitForSearchIndex();
    {
        Database& db = container->database(&store::Queue::main());
        ASSERT_FALSE(db.exec("UPDATE Z_METADATA SET value = 'trigrams/4096:\"Z_F_text\",\"Z_F_title\"' WHERE key = 'search:Note';"
                             "UPDATE Note_Z_SEARCH SET rows = x'01000200';"));
    }
    reopen(PersistentContainer::Indexing::HeldBack);
    Database& db = container->database(&store::Queue::main());
    EXPECT_EQ(db.scalar("SELECT value FROM Z_METADATA WHERE key = 'indexed:Note'").valueOr(-1).toLongLong(), 0);
    expectFoundBeforeAndAfterIndexing();
    EXPECT_FALSE(store::search::check(db, *model->entity("Note")));
}

// A three-letter search over every searchable column takes the index's word for the rows it
// holds, except for rows whose text changed after they were indexed: the index keeps their
// old grams. And a row saved after the last row was deleted is a row of its own.
TEST_F(SearchIndexTest, ThreeLettersTrustTheIndexOnlyForRowsItHoldsAsTheyAre) {
    auto history = [](const char* needle) {
        return Key("removedFromAll") == false && (Key("text").contains(needle, cd) || Key("title").contains(needle, cd));
    };
    auto titles = [&](const char* needle) {
        QStringList out;
        for (const auto& id : view->fetchObjectIDs(FetchRequest("Note", history(needle))).valueOr({}))
            out << static_cast<Note*>(view->objectWithID(id))->title();
        out.sort();
        return out.join(QLatin1Char(' '));
    };
    Note* kept = addNote(view, "kept", "abc one");
    Note* edited = addNote(view, "edited", "abc two");
    Note* editedAgain = addNote(view, "again", "abc three");
    addNote(view, "title", "plain");
    Note* last = addNote(view, "last", "abc four");
    ASSERT_FALSE(view->save());
    container->waitForSearchIndex();
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* abc; // the titles of the rows found for "abc", then for "xyz"
        const char* xyz;
    };
    const QList<Step> steps = {
        {"indexed", [] {}, "again edited kept last", ""},
        {"edited, not indexed again", [&] { edited->setText("xyz two"); }, "again kept last", "edited"},
        {"indexed again", [&] { container->waitForSearchIndex(); }, "again kept last", "edited"},
        {"edited twice", [&] {
             editedAgain->setText("xyz three");
             ASSERT_FALSE(view->save());
             container->waitForSearchIndex();
             editedAgain->setText("abc three, xyz");
         }, "again kept last", "again edited"},
        {"indexed again twice", [&] { container->waitForSearchIndex(); }, "again kept last", "again edited"},
        {"title edited", [&] { kept->setTitle("xyz"); container->waitForSearchIndex(); }, "again last xyz", "again edited xyz"},
        {"last row deleted, a new one saved", [&] {
             view->deleteObject(last);
             ASSERT_FALSE(view->save());
             container->waitForSearchIndex();
             addNote(view, "new", "xyz new");
         }, "again xyz", "again edited new xyz"},
        {"new row indexed", [&] { container->waitForSearchIndex(); }, "again xyz", "again edited new xyz"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        ASSERT_FALSE(view->save());
        EXPECT_EQ(titles("abc"), QString(step.abc));
        EXPECT_EQ(titles("XYZ"), QString(step.xyz));
    }
    EXPECT_FALSE(store::search::check(container->database(&store::Queue::main()), *model->entity("Note")));
}

TEST_F(SearchIndexTest, EditedRowsAreFoundOnce) {
    // An edited row is in the index (its old text) and listed for indexing again; the search's
    // candidates still hold it once, so every query gives it once.
    Note* edited = addNote(view, "quick", "the quick fox");
    addNote(view, "other", "a quick dog");
    ASSERT_FALSE(view->save());
    container->waitForSearchIndex();
    edited->setText("the quick fox, edited");
    addNote(view, "new", "quick and new");
    ASSERT_FALSE(view->save());
    for (const bool indexed : {false, true}) {
        if (indexed) container->waitForSearchIndex();
        const QList<std::pair<const char*, int>> cases = {{"qui", 3}, {"QUICK", 3}, {"e quick fox", 1}, {"fox, edited", 1}};
        for (const auto& [needle, want] : cases) {
            SCOPED_TRACE(std::string(needle) + (indexed ? ", indexed again" : ", not indexed again"));
            const Predicate history = Key("removedFromAll") == false && (Key("text").contains(needle, cd) || Key("title").contains(needle, cd));
            for (const Predicate& p : {history, Key("text").contains(needle, cd)}) {
                FetchRequest r("Note", p, {store::SortDescriptor("timestamp", false)});
                const QList<store::ObjectID> ids = view->fetchObjectIDs(r).valueOr({});
                EXPECT_EQ(ids.size(), want);
                EXPECT_EQ(QSet<store::ObjectID>(ids.begin(), ids.end()).size(), want);
                EXPECT_EQ(view->count(r).valueOr(-1), want);
                r.fetchLimit = 2;
                EXPECT_EQ(view->fetchObjectIDs(r).valueOr({}), ids.mid(0, 2));
            }
        }
    }
}

TEST_F(SearchIndexTest, SearchMatchesAreIdsInTheOrderOfTheirRows) {
    // The IDs of a search's matches are sorted apart from the rows (fetch sorts in SQL): the
    // same order for keys with ties, nils, texts and through a relationship, with limits.
    Folder* folders[2] = {view->insert<Folder>(), view->insert<Folder>()};
    folders[0]->setValue("name", "b");
    folders[1]->setValue("name", "a");
    for (int i = 0; i < 40; ++i) {
        Note* n = addNote(view, i % 4 ? QString("title %1").arg(i % 7) : QString(), QString("a quick note %1").arg(i));
        n->setValue("kind", i % 3);
        if (i % 5) n->setValue("score", i % 2 ? double(i % 6) : 2.5);
        if (i % 6 == 0) n->setValue("timestamp", QVariant());
        if (i % 3) n->setToOne("folder", folders[i % 2]);
        if (i % 4 == 1) addNote(view, "other", "not a match");
    }
    ASSERT_FALSE(view->save());
    container->waitForSearchIndex();
    using store::SortDescriptor;
    const QList<QList<SortDescriptor>> orders = {
        {},
        {SortDescriptor("timestamp", false)},
        {SortDescriptor("kind"), SortDescriptor("score", false)},
        {SortDescriptor("title")},
        {SortDescriptor("folder.name"), SortDescriptor("kind", false)},
        {SortDescriptor("score"), SortDescriptor("title", false), SortDescriptor("timestamp")},
    };
    const QList<std::pair<int, int>> pages = {{0, 0}, {5, 0}, {5, 7}, {0, 30}, {10, 38}};
    for (const char* needle : {"QUICK", "qui"}) {
        for (int o = 0; o < orders.size(); ++o) {
            for (const auto& [limit, offset] : pages) {
                SCOPED_TRACE(QString("%1, order %2, limit %3 offset %4").arg(needle).arg(o).arg(limit).arg(offset).toStdString());
                FetchRequest r("Note", Key("text").contains(needle, cd) || Key("title").contains(needle, cd), orders[o]);
                r.fetchLimit = limit;
                r.fetchOffset = offset;
                QList<store::ObjectID> fetched;
                for (auto* m : view->fetch(r).valueOr({})) fetched << m->objectID();
                EXPECT_EQ(fetched.size(), std::min(limit ? limit : 40, std::max(0, 40 - offset)));
                EXPECT_EQ(view->fetchObjectIDs(r).valueOr({}), fetched);
            }
        }
    }
}

TEST_F(SearchIndexTest, SearchFunctionReadsOnlyIndexTables) {
    Database& db = container->database(&store::Queue::main());
    for (const char* table : {"Note", "Z_METADATA", "x\" ; DROP TABLE Note; --_Z_SEARCH", "Missing_Z_SEARCH"}) {
        SCOPED_TRACE(table);
        EXPECT_FALSE(db.scalar("SELECT count(*) FROM qm_search(?, 'abc')", {QString(table)}).ok());
    }
    EXPECT_FALSE(db.scalar("SELECT count(*) FROM qm_search('Note_Z_SEARCH', 'ab')").ok()) << "a needle of two letters has no gram";
    EXPECT_TRUE(db.scalar("SELECT count(*) FROM qm_search('Note_Z_SEARCH', 'abc')").ok());
    EXPECT_EQ(view->count(FetchRequest("Note")).valueOr(-1), 0);
    // Row lists that do not read as runs are an error, not rows found or lost.
    const qint64 abc = (qint64('a') << 42) | (qint64('b') << 21) | qint64('c');
    for (const char* rows : {"01", "0080", "00ff7f", "00010080"}) {
        SCOPED_TRACE(rows);
        ASSERT_FALSE(db.run("INSERT OR REPLACE INTO Note_Z_SEARCH(gram, chunk, rows) VALUES (?, 0, ?)", {abc, QByteArray::fromHex(rows)}));
        EXPECT_FALSE(db.scalar("SELECT count(*) FROM qm_search('Note_Z_SEARCH', 'abc')").ok());
    }
}
