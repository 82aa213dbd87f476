/*
 * Typed accessors over string-keyed object values, the schema those keys belong to, and a test
 * base that opens a container on a temporary file. makeModel ties four of its entities to wrapper
 * classes, whose getters and setters pass the same attribute and relationship names as literals,
 * so a rename has to be made in both places. StoreTest builds the model and opens the file before
 * each test; tests then work through the view context, add notes with addNote and call reopen to
 * read back what reached the disk.
 */
#pragma once
// A small model for the store's tests: notes in folders, from apps, with a body each, and
// boxes whose parts go with them.

#include "Platform/Store/Store.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "testing/TestSupport.h"

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace
// beside QString; inside fixture, failed comparisons would no longer print readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace fixture {

using namespace store;

class Folder;
class App;
class Body;

class Note : public ManagedObject {
public:
    static QString entityName() { return QStringLiteral("Note"); }
    QString text() const { return value("text").toString(); }
    void setText(const QString& t) { setValue("text", t); }
    QString title() const { return value("title").toString(); }
    void setTitle(const QString& t) { setValue("title", t); }
    QDateTime timestamp() const { return value("timestamp").toDateTime(); }
    void setTimestamp(const QDateTime& d) { setValue("timestamp", d); }
    bool removedFromAll() const { return value("removedFromAll").toBool(); }
    void setRemovedFromAll(bool b) { setValue("removedFromAll", b); }
    Folder* folder() const;
    void setFolder(Folder* f);
    App* app() const;
    void setApp(App* a);
    Body* body() const;
    void setBody(Body* b);
};

class Folder : public ManagedObject {
public:
    static QString entityName() { return QStringLiteral("Folder"); }
    QString name() const { return value("name").toString(); }
    void setName(const QString& n) { setValue("name", n); }
    // Read-only here: a note joins a folder through Note::setFolder, the other end of the same
    // relationship.
    QList<Note*> notes() const { return toMany<Note>("notes"); }
};

class App : public ManagedObject {
public:
    static QString entityName() { return QStringLiteral("App"); }
    QString bundleID() const { return value("bundleID").toString(); }
    void setBundleID(const QString& b) { setValue("bundleID", b); }
};

class Body : public ManagedObject {
public:
    static QString entityName() { return QStringLiteral("Body"); }
    Note* note() const { return toOne<Note>("note"); }
};

// These bodies wait until Folder, App and Body are complete types, since inside Note they are only
// declared and their ManagedObject base is not yet known.
inline Folder* Note::folder() const { return toOne<Folder>("folder"); }
inline void Note::setFolder(Folder* f) { setToOne("folder", f); }
inline App* Note::app() const { return toOne<App>("app"); }
inline void Note::setApp(App* a) { setToOne("app", a); }
inline Body* Note::body() const { return toOne<Body>("body"); }
inline void Note::setBody(Body* b) { setToOne("body", b); }

// The last name in each relationship is its inverse on the target entity, so the two ends must
// mirror each other: Note has folder/Folder/notes and Folder has notes/Note/folder.
inline std::shared_ptr<Model> makeModel(int version = 1) {
    auto m = std::make_shared<Model>(version);
    auto& note = m->addEntity("Note").setClass<Note>();
    note.add(Attribute("text", AttributeType::String).searchable());
    note.add(Attribute("title", AttributeType::String).searchable());
    note.add(Attribute("timestamp", AttributeType::Date).indexed());
    // Required but defaulted, so addNote can leave it out; a folder's name is required with no
    // default, so a test has to set it.
    note.add(Attribute("removedFromAll", AttributeType::Boolean).required().defaultsTo(false));
    note.add(Attribute("kind", AttributeType::Integer16).defaultsTo(0));
    note.add(Attribute("copyCount", AttributeType::Integer64).defaultsTo(0));
    note.add(Attribute("score", AttributeType::Double));
    note.add(Attribute("recordID", AttributeType::String).preservedInTombstone());
    note.add(Attribute("recordData", AttributeType::Binary).preservedInTombstone().externalStorage());
    note.add(Relationship::toOne("folder", "Folder", "notes"));
    note.add(Relationship::toOne("app", "App", "notes"));
    // Only this end cascades: the body goes with its note, while Body's own end carries no such
    // rule.
    note.add(Relationship::toOne("body", "Body", "note").cascade());
    auto& folder = m->addEntity("Folder").setClass<Folder>();
    folder.add(Attribute("name", AttributeType::String).required());
    folder.add(Attribute("sortWeight", AttributeType::Integer32).defaultsTo(0));
    folder.add(Attribute("recordID", AttributeType::String).preservedInTombstone());
    folder.add(Relationship::toMany("notes", "Note", "folder"));
    auto& app = m->addEntity("App").setClass<App>();
    app.add(Attribute("bundleID", AttributeType::String).indexed());
    app.add(Attribute("name", AttributeType::String).searchable());
    app.add(Relationship::toMany("notes", "Note", "app"));
    auto& body = m->addEntity("Body").setClass<Body>();
    body.add(Attribute("payload", AttributeType::Binary));
    body.add(Attribute("recordData", AttributeType::Binary).preservedInTombstone());
    body.add(Relationship::toOne("note", "Note", "body"));
    // Box and Part get no class of their own, so tests reach their values by name.
    auto& box = m->addEntity("Box");
    box.add(Attribute("label", AttributeType::String));
    box.add(Relationship::toMany("parts", "Part", "box").cascade());
    auto& part = m->addEntity("Part");
    part.add(Attribute("label", AttributeType::String));
    part.add(Attribute("recordID", AttributeType::String).preservedInTombstone());
    part.add(Relationship::toOne("box", "Box", "parts"));
    // Runs after the last entity, because relationships name entities added later, as Note does
    // with Folder. ADD_FAILURE is used since ASSERT macros can't return from a function that
    // yields a value.
    if (auto err = m->finalize()) ADD_FAILURE() << err->toStdString();
    return m;
}

// A store in a fresh folder of the test sandbox.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("store.sqlite");
        model = makeModel();
        auto opened = PersistentContainer::open(model, path);
        ASSERT_FALSE(opened.error.has_value()) << opened.error->message.toStdString();
        container = opened.container;
        view = container->viewContext();
    }
    void TearDown() override { container.reset(); }

    // Reopens the same file (as a new process would).
    void reopen(PersistentContainer::Indexing indexing = PersistentContainer::Indexing::Background) {
        // Lets go of the old container before opening the file again; contexts and objects
        // obtained from it must not be used afterwards.
        container.reset();
        auto opened = PersistentContainer::open(model, path, indexing);
        ASSERT_FALSE(opened.error.has_value()) << opened.error->message.toStdString();
        container = opened.container;
        view = container->viewContext();
    }

    Note* addNote(Context* ctx, const QString& title, const QString& text = {}) {
        Note* n = ctx->insert<Note>();
        n->setTitle(title);
        // Null means no text was given and leaves the attribute unset, while an empty, non-null
        // string is stored as text.
        if (!text.isNull()) n->setText(text);
        // One second apart, counted per test: the first note gets 1700000001000 and the second
        // 1700000002000, so timestamp order is insertion order, also across reopen.
        n->setTimestamp(QDateTime::fromMSecsSinceEpoch(1700000000000 + (++clock) * 1000));
        return n;
    }

    QTemporaryDir dir{qmtest::sandboxDir() + "/store-XXXXXX"};
    QString path;
    std::shared_ptr<Model> model;
    std::shared_ptr<PersistentContainer> container;
    // Borrowed from container, and fetched anew whenever that is replaced.
    Context* view = nullptr;
    qint64 clock = 0;
};

} // namespace fixture
