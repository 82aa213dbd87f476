// Predicates: the SQL they compile to and their in-memory evaluation must give the same rows,
// with every value bound (never spliced into the SQL).
#include "StoreFixture.h"

#include <QSet>

using namespace fixture;
using store::Key;

namespace {

// Gives every test the same ten saved notes, each named by its title, so that a result can be
// compared as a plain set of titles. The main test puts a predicate to those notes by two routes,
// a fetch through the view and evaluate on the note objects, and holds each route against a
// hand-written set. Indexing is held back while the rows are made, so a test decides when the
// index catches up by calling waitForSearchIndex. The other fixture tests follow edits, binding,
// errors, format parsing and unsaved changes. The two FoldTest tests need no store and pin down
// the text folding that searches with [c] and [d] depend on.
class PredicateTest : public StoreTest {
protected:
    // The base SetUp has to run first, since the lines after it use container and view, which this
    // class does not define itself.
    void SetUp() override {
        StoreTest::SetUp();
        // Must come before the first note is added; otherwise rows could be indexed in the
        // background and the "not indexed yet" pass would not test what it says.
        container->setSearchIndexingEnabled(false);
        folder = view->insert<Folder>();
        folder->setName("Inbox");
        app = view->insert<App>();
        app->setBundleID("org.example.Editor");
        app->setValue("name", QString::fromUtf8("Éditeur"));
        struct Row { const char* label; QString text; int kind; qint64 copies; };
        // The order counts: the date case takes the timestamp of "underscore" and expects the
        // three rows above it to be earlier. The last row has a null QString, which stands for nil
        // and is not the same as an empty text.
        const QList<Row> rows = {
            {"plain", "The quick brown fox", 1, 0},
            {"quote", QString::fromUtf8("He said \"hi\" it's"), 1, 3},
            {"percent", "100% sure", 2, 5},
            {"underscore", "snake_case_name", 2, 7},
            {"accent", QString::fromUtf8("Crème brûlée à Paris"), 3, 0},
            {"combining", QString::fromUtf8("Cre\u0300me bru\u0302le\u0301e"), 3, 0},
            {"greek", QString::fromUtf8("ΣΊΣΥΦΟΣ"), 0, 0},
            {"german", QString::fromUtf8("Straße"), 0, 0},
            {"emoji", QString::fromUtf8("ok 👍🏽 done"), 0, 9},
            {"nulltext", QString(), 0, 0},
        };
        for (const auto& r : rows) {
            Note* n = addNote(view, r.label, r.text);
            n->setValue("kind", r.kind);
            n->setValue("copyCount", r.copies);
            // Two rows share the folder and one has the app, so that relationship predicates meet
            // both set and nil targets.
            if (QString(r.label) == "plain" || QString(r.label) == "quote") n->setFolder(folder);
            if (QString(r.label) == "percent") n->setApp(app);
            if (QString(r.label) == "german") n->setRemovedFromAll(true);
            notes.insert(r.label, n);
        }
        // A save gives something true on failure, so false means the rows are stored.
        ASSERT_FALSE(view->save());
    }

    // A failed fetch is recorded as a test failure here and then gives an empty set, so a case
    // that expects no rows cannot pass because of an error.
    QSet<QString> sqlLabels(const Predicate& p) {
        auto r = view->fetch(FetchRequest("Note", p));
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error()->message.toStdString());
        QSet<QString> out;
        if (r.ok())
            for (auto* o : r.value()) out.insert(o->value("title").toString());
        return out;
    }
    // Walks the notes made in SetUp, so a note that a test adds later is not seen here, unlike in
    // sqlLabels.
    QSet<QString> memoryLabels(const Predicate& p) {
        QSet<QString> out;
        for (Note* n : notes)
            if (p.evaluate(*n)) out.insert(n->title());
        return out;
    }

    Folder* folder = nullptr;
    App* app = nullptr;
    // Keyed by title. A test that deletes a note leaves its pointer in here, so do not call
    // memoryLabels after a delete.
    QHash<QString, Note*> notes;
};

QSet<QString> labels(std::initializer_list<const char*> l) {
    QSet<QString> s;
    for (const char* x : l) s.insert(x);
    return s;
}

// Must name each row of SetUp. A new row there needs its label here, and the tests that count 10
// notes change with it.
const QSet<QString> kAll = labels({"plain", "quote", "percent", "underscore", "accent", "combining", "greek", "german", "emoji", "nulltext"});

// Works on a copy, so kAll stays whole. A misspelt label removes nothing and shows up as a failed
// comparison.
QSet<QString> allBut(std::initializer_list<const char*> l) {
    QSet<QString> s = kAll;
    for (const char* x : l) s.remove(x);
    return s;
}

} // namespace

TEST_F(PredicateTest, SqlAndMemoryAgreeOnEveryCase) {
    const int cd = store::CaseDiacriticInsensitive;
    const int c = store::CaseInsensitive;
    const int d = store::DiacriticInsensitive;
    // The bound itself belongs to the result, because the date case uses >=: "underscore" is
    // expected, "percent" just before it is not.
    const QDateTime t4 = notes["underscore"]->timestamp();
    struct Case {
        const char* name;
        Predicate p;
        QSet<QString> expected;
    };
    // Nil is where the two routes could part most easily: in SQL, NULL compared with a value is
    // neither true nor false, so a bare != or NOT would lose "nulltext", yet the cases expect it.
    // The wildcards of LIKE must match as themselves: "%" finds one row, not ten. Numbers can be
    // checked against SetUp: copyCount >= 5 takes 5, 7 and 9, which are "percent", "underscore"
    // and "emoji". "STRASSE" finds "Straße" because ß folds to ss under [c].
    const QList<Case> cases = {
        {"substring", Key("text").contains("quick"), labels({"plain"})},
        {"case-sensitive without flags", Key("text").contains("QUICK"), {}},
        {"[c]", Key("text").contains("QUICK", c), labels({"plain"})},
        {"[cd] folds accents, precomposed and combining", Key("text").contains("creme", cd), labels({"accent", "combining"})},
        {"[cd] long needle through the index", Key("text").contains(QString::fromUtf8("CREME BRULEE"), cd), labels({"accent", "combining"})},
        {"[c] keeps accents, both forms", Key("text").contains(QString::fromUtf8("CRÈME"), c), labels({"accent", "combining"})},
        {"[c] does not fold accents", Key("text").contains("creme", c), {}},
        {"[d] does not fold case", Key("text").contains("creme", d), {}},
        {"[d] folds accents", Key("text").contains("Creme", d), labels({"accent", "combining"})},
        {"% is literal", Key("text").contains("%"), labels({"percent"})},
        {"% is literal [cd]", Key("text").contains("0% S", cd), labels({"percent"})},
        {"_ is literal [cd]", Key("text").contains("_", cd), labels({"underscore"})},
        {"_ inside a long needle", Key("text").contains("e_c", cd), labels({"underscore"})},
        {"double quotes in the needle", Key("text").contains("\"hi\"", cd), labels({"quote"})},
        {"single quote in the needle", Key("text").contains("IT'S", cd), labels({"quote"})},
        {"full case folding", Key("text").contains("STRASSE", c), labels({"german"})},
        {"greek final sigma", Key("text").contains(QString::fromUtf8("σίσυφος"), c), labels({"greek"})},
        {"greek without tonos", Key("text").contains(QString::fromUtf8("σισυφοσ"), cd), labels({"greek"})},
        {"emoji", Key("text").contains(QString::fromUtf8("👍"), cd), labels({"emoji"})},
        {"empty needle matches every text", Key("text").contains("", cd), allBut({"nulltext"})},
        {"SQL text as a value", Key("text").contains("'; DROP TABLE Note; --", cd), {}},
        {"== nil", Key("text").isNil(), labels({"nulltext"})},
        {"!= value includes nil", Key("text") != "100% sure", allBut({"percent"})},
        {"NOT over nil", !Key("text").contains("quick"), allBut({"plain"})},
        {"NOT over a nil comparison", !(Key("text") == "100% sure"), allBut({"percent"})},
        {"integer ==", Key("kind") == 2, labels({"percent", "underscore"})},
        {"integer >=", Key("copyCount") >= 5, labels({"percent", "underscore", "emoji"})},
        {"integer <", Key("copyCount") < 3, allBut({"quote", "percent", "underscore", "emoji"})},
        {"boolean", Key("removedFromAll") == true, labels({"german"})},
        {"date", Key("timestamp") >= t4, allBut({"plain", "quote", "percent"})},
        {"IN", Key("title").in({"plain", "greek", "nope"}), labels({"plain", "greek"})},
        {"IN empty", Key("title").in({}), {}},
        {"empty AND is true", Predicate::andOf({}), kAll},
        {"empty OR is false", Predicate::orOf({}), {}},
        {"object equality", Key("folder") == static_cast<ManagedObject*>(folder), labels({"plain", "quote"})},
        {"object equality by ID", Key("folder") == folder->objectID(), labels({"plain", "quote"})},
        {"no object", Key("folder") == static_cast<ManagedObject*>(nullptr), allBut({"plain", "quote"})},
        {"key path through to-one", Key("app.bundleID") == "org.example.Editor", labels({"percent"})},
        {"key path [cd] on a searchable attribute", Key("app.name").contains("EDIT", cd), labels({"percent"})},
        {"key path to nowhere", Key("folder.name") == "Inbox", labels({"plain", "quote"})},
        {"search over two columns", Key("text").contains("fox", cd) || Key("title").contains("GREEK", cd), labels({"plain", "greek"})},
        {"format: search", Predicate::format("text CONTAINS[cd] %@ || title CONTAINS[cd] %@", {"SNAKE", "snake"}), labels({"underscore"})},
        {"format: join", Predicate::format("app.bundleID = %@", {"org.example.Editor"}), labels({"percent"})},
        {"format: bool and range", Predicate::format("removedFromAll == false AND copyCount >= 5 AND copyCount <= 7"), labels({"percent", "underscore"})},
        {"format: NOT and nil", Predicate::format("NOT (text == nil) AND kind != 0"), labels({"plain", "quote", "percent", "underscore", "accent", "combining"})},
        {"format: object", Predicate::format("folder = %@", {QVariant::fromValue(folder->objectID())}), labels({"plain", "quote"})},
    };
    // Once with the rows waiting for the search index (found by a scan), once indexed.
    for (const bool indexed : {false, true}) {
        // The pass without the index has to come first, as nothing in this test takes rows out of
        // the index again.
        if (indexed) container->waitForSearchIndex();
        for (const auto& tc : cases) {
            SCOPED_TRACE(tc.name);
            SCOPED_TRACE(indexed ? "indexed" : "not indexed yet");
            // Each route is compared with the expected set and not with the other, so a mistake
            // they share still fails.
            EXPECT_EQ(sqlLabels(tc.p), tc.expected) << tc.p.description().toStdString();
            EXPECT_EQ(memoryLabels(tc.p), tc.expected) << tc.p.description().toStdString();
        }
    }
    // The SQL text is still there.
    EXPECT_EQ(view->count(FetchRequest("Note")).valueOr(-1), 10);
}

TEST_F(PredicateTest, SearchIndexFollowsEditsAndDeletes) {
    // Indexing the rows first makes the edits below hit rows whose old text is already in the
    // index.
    container->waitForSearchIndex();
    const Predicate quick = Key("text").contains("QUICK", store::CaseDiacriticInsensitive);
    EXPECT_EQ(sqlLabels(quick), QSet<QString>{"plain"});
    notes["plain"]->setText("slow now");
    notes["greek"]->setText("quick as well");
    // Both "accent" and "combining" match "brulee"; with this one deleted the search below must
    // give the other alone.
    view->deleteObject(notes["accent"]);
    ASSERT_FALSE(view->save());
    EXPECT_EQ(sqlLabels(quick), QSet<QString>{"greek"});
    EXPECT_EQ(sqlLabels(Key("text").contains("brulee", store::CaseDiacriticInsensitive)), QSet<QString>{"combining"});
    // Rows saved while indexing is held back are found, and join the index later.
    Note* late = addNote(view, "late", "quickly added");
    ASSERT_FALSE(view->save());
    EXPECT_EQ(sqlLabels(quick), (QSet<QString>{"greek", "late"}));
    container->waitForSearchIndex();
    EXPECT_EQ(sqlLabels(quick), (QSet<QString>{"greek", "late"}));
    // This row was indexed with "quickly added". The search must drop it at once after the save,
    // and still leave it out when it has been indexed again.
    late->setText("gone");
    ASSERT_FALSE(view->save());
    EXPECT_EQ(sqlLabels(quick), QSet<QString>{"greek"});
    container->waitForSearchIndex();
    EXPECT_EQ(sqlLabels(quick), QSet<QString>{"greek"});
    Database& db = container->database(&store::Queue::main());
    // Gives a description of the problem, or nothing when the index agrees with the rows. It comes
    // after the last wait, when the edits have been taken in.
    const auto problem = store::search::check(db, *model->entity("Note"));
    EXPECT_FALSE(problem) << problem.value_or(QString()).toStdString();
}

TEST_F(PredicateTest, ValuesAreBoundNeverSpliced) {
    // Holds both kinds of quote and a comment mark. DROP and 1=1 act as markers that would be
    // visible in the SQL text if the value were written into it.
    const QString evil = "x' OR 1=1; DROP TABLE Note; --\"";
    for (const Predicate& p : {Key("text").contains(evil, store::CaseDiacriticInsensitive), Key("text").contains(evil),
                               Key("title") == evil, Key("title").in({evil}), Key("app.bundleID") == evil}) {
        const auto compiled = store::compilePredicate(p, *model->entity("Note"));
        ASSERT_FALSE(compiled.error);
        EXPECT_FALSE(compiled.sql.contains("DROP")) << compiled.sql.toStdString();
        EXPECT_FALSE(compiled.sql.contains("1=1")) << compiled.sql.toStdString();
        // Without this, a compiler that simply left the value out would pass the two checks above.
        EXPECT_FALSE(compiled.binds.isEmpty());
    }
}

// A predicate that does not fit the model must fail the fetch and not just find nothing. The cases
// cover an unknown key, a text against an integer, an ordering on a relationship, CONTAINS on a
// number, and a folder compared with the ID of an app.
TEST_F(PredicateTest, UnknownKeysAndMisfitValuesAreErrors) {
    for (const Predicate& p : {Key("nope") == 1, Key("kind") == "text", Key("notes.title") == "x", Key("folder") < 3,
                               Key("kind").contains("1"), Key("folder") == QVariant::fromValue(app->objectID())}) {
        auto r = view->fetch(FetchRequest("Note", p));
        // Stops the test here if the fetch succeeded, because the next line reads the error.
        ASSERT_FALSE(r.ok()) << p.description().toStdString();
        EXPECT_EQ(r.error()->code, store::ErrorCode::InvalidPredicate);
    }
    auto r = view->fetch(FetchRequest("Nope"));
    EXPECT_FALSE(r.ok());
}

TEST_F(PredicateTest, FormatRejectsBrokenText) {
    for (const char* text : {"text ==", "text CONTAINS[x] 'a'", "(kind == 1", "kind == 1 garbage", "text == %@"}) {
        // Declared inside the loop, so a message left by one text cannot make the next one pass.
        QString error;
        const Predicate p = Predicate::format(text, {}, &error);
        EXPECT_FALSE(error.isEmpty()) << text;
        // Broken text becomes a predicate that matches nothing, so a caller that ignores the error
        // gets no rows instead of all of them.
        EXPECT_EQ(p.kind(), Predicate::Kind::False);
    }
}

// There is no save in this test: the edit, the new note and the delete exist in the view alone,
// and fetch and count must still take them into account.
TEST_F(PredicateTest, FetchSeesUnsavedChanges) {
    notes["plain"]->setText("now slow");
    Note* fresh = addNote(view, "fresh", "quick thinking");
    view->deleteObject(notes["quote"]);
    // The second half would match the deleted "quote" by its title, and "plain" matched "quick"
    // until its edit, so one row is left.
    const auto r = view->fetch(FetchRequest("Note", Key("text").contains("quick", store::CaseInsensitive) ||
                                                        Key("title") == "quote",
                                            {SortDescriptor("title")}));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.value().size(), 1);
    EXPECT_EQ(r.value().first(), fresh);
    // Ten saved rows, less the deleted one, plus the new one.
    EXPECT_EQ(view->count(FetchRequest("Note")).valueOr(-1), 10);
    FetchRequest limited("Note", {}, {SortDescriptor("title", false)});
    limited.fetchLimit = 2;
    // Offset and limit must apply after the delete is counted in. Were "quote" still in the
    // descending list, skipping "underscore" would give "quote" and "plain" instead of "plain" and
    // "percent".
    limited.fetchOffset = 1;
    const auto page = view->fetch(limited);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page.value().size(), 2);
    // underscore, (quote deleted), plain, percent, ...
    EXPECT_EQ(page.value()[0]->value("title").toString(), "plain");
    EXPECT_EQ(page.value()[1]->value("title").toString(), "percent");
}

TEST(FoldTest, FoldsCaseAndDiacritics) {
    using store::foldText;
    EXPECT_EQ(foldText(QString::fromUtf8("Crème Brûlée"), store::CaseDiacriticInsensitive), "creme brulee");
    EXPECT_EQ(foldText(QString::fromUtf8("Cre\u0300me"), store::CaseDiacriticInsensitive), "creme");
    EXPECT_EQ(foldText(QString::fromUtf8("STRASSE"), store::CaseInsensitive), foldText(QString::fromUtf8("Straße"), store::CaseInsensitive));
    // The digraph is one character and folds to its one-character lower case; it is not split into
    // two letters.
    EXPECT_EQ(foldText(QString::fromUtf8("Ǆ"), store::CaseInsensitive), QString::fromUtf8("ǆ"));
    // The stroke of Ł is part of the letter in Unicode and not a separate mark, so it survives,
    // while ó and ź lose their accents.
    EXPECT_EQ(foldText(QString::fromUtf8("Łódź"), store::CaseDiacriticInsensitive), QString::fromUtf8("łodz"));
}

TEST(FoldTest, OnePassFoldingToUtf8MatchesTheFullRule) {
    using store::foldText;
    // Every code unit up to U+02FF alone and between letters, and texts the one pass hands to
    // the full rule (marks, expansions, other scripts, surrogates).
    QStringList texts;
    // 768 code units, two texts each. The capital before and the letter after show that folding
    // goes on correctly on both sides of the character.
    for (char16_t c = 0; c < 0x300; ++c) texts << QString(QChar(c)) << QStringLiteral("A") + QChar(c) + QStringLiteral("b");
    texts << QString() << QString("") << QString::fromUtf8("Crème Brûlée") << QString::fromUtf8("Straße") << QString::fromUtf8("İstanbul ıi")
          << QString::fromUtf8("Cre\u0300me") << QString::fromUtf8("ǅemal") << QString::fromUtf8("ΣΊΣΥΦΟΣ ς") << QString::fromUtf8("Ёлка")
          << QString::fromUtf8("日本語のテキスト") << QString::fromUtf8("👍🏽 ok") << QString::fromUtf8("ŉ ǰ ﬁ") << QString::fromUtf8("한국어 Ǆ")
          << QString(QChar(0xd800)) + QStringLiteral("x") << QString::fromUtf8("plain ascii, Mixed Case; 123");
    // The texts include a lone surrogate, which is not valid Unicode, so both ways must also agree
    // on what they write for it. Failures print as hex because many of these texts cannot be read
    // on a terminal.
    for (const QString& t : texts) EXPECT_EQ(store::foldedUtf8(t), foldText(t, store::CaseDiacriticInsensitive).toUtf8()) << t.toUtf8().toHex().toStdString();
}
