/*
 * Builds the surroundings in which tests run a PasteViewController without real item collections.
 * installFakeAreas() registers factories that hand out FakeItemArea objects, and these write
 * numbered lines into one shared Journal. PanelTest installs them before any content is made, then
 * creates contents on a single view model, so one message can reach several contents. The store is
 * opened when a test first asks for a list. Deliveries queued on the main run loop happen in
 * drain(), so a test calls it before checking their effect.
 */
#pragma once
// A window view model, a store for lists, and item areas that record what the content asks of
// them.

#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Panel/PanelContent.h"
#include "Quillmar/Panel/PasteViewController.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"
#include "testing/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QUuid>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// Declared in the global namespace beside QString, where GoogleTest finds it by argument-dependent
// lookup when it prints a failed comparison.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(", ").toStdString() << ']'; }

namespace panelfixture {

using namespace std::chrono_literals;

// Everything the content asked of every area, in order; shared by all areas of a test.
struct Journal {
    QStringList events;
    int areasMade = 0;
};

class FakeItemArea : public PasteItemArea {
public:
    // Members are initialised in the order they are declared, so number is counted from journal
    // before the pointer is moved into m_journal. Declaring m_journal above number would
    // dereference an emptied pointer.
    FakeItemArea(WindowViewModel* vm, bool standalone, std::shared_ptr<Journal> journal)
        : number(++journal->areasMade), isStandaloneWindow(standalone), m_journal(std::move(journal)),
          m_view(new QWidget) {
        // The area becomes a child of its own view, so deleting the view deletes the area too.
        setParent(m_view);
        m_collection = new QListView;
        m_collection->setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(m_view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_collection);
        // As the item collection does: scroll commands arrive on the main run loop.
        vm->scrollList.publisher().receiveOnMain().sink(this, [this](const WindowViewModel::ScrollDirection& d) {
            note(d == WindowViewModel::ScrollDirection::top ? "scroll top" : "scroll bottom");
        });
        note("made");
    }
    QWidget* view() const override { return m_view; }
    QWidget* collectionView() const override { return m_collection; }
    void toggleQuickInsertMode(QuickInsertMode mode, bool) override { note(QStringLiteral("quick insert mode %1").arg(int(mode))); }
    void quickInsert(QuillmarKeyCode key) override { note(QStringLiteral("quick insert %1").arg(rawValue(key))); }
    void showItemActions(QuillmarKeyCode key) override { note(QStringLiteral("item actions %1").arg(rawValue(key))); }
    void updateFetchedResultsForQuery() override { note("refetch"); }

    const int number;
    const bool isStandaloneWindow;

private:
    void note(const QString& what) { m_journal->events << QStringLiteral("%1: %2").arg(number).arg(what); }
    std::shared_ptr<Journal> m_journal;
    QWidget* m_view;
    QListView* m_collection;
};

inline std::shared_ptr<Journal> installFakeAreas() {
    auto journal = std::make_shared<Journal>();
    PanelContentFactories f;
    f.makeItemArea = [journal](WindowViewModel* vm, bool standalone) -> PasteItemArea* {
        return new FakeItemArea(vm, standalone, journal);
    };
    f.makeListsBar = [](WindowViewModel*) { return new QWidget; };
    setPanelContentFactories(f);
    return journal;
}

// Lets queued deliveries run.
inline void drain() {
    // One delivery may post another, so a single pass might not reach the end of a chain.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        journal = installFakeAreas();
        vm = std::make_unique<WindowViewModel>();
    }
    void TearDown() override {
        // The contents hold a raw pointer to the view model, so they go first. The view model may
        // still point to lists of the store and goes before pc.
        contents.clear();
        vm.reset();
        if (pc) pc->waitForBackgroundWork();
        pc.reset();
        drain();
    }

    PasteViewController* makeContent(bool standalone = false) {
        contents.push_back(std::make_unique<PasteViewController>(vm.get(), standalone));
        PasteViewController* c = contents.back().get();
        c->resize(360, 500);
        drain();
        return c;
    }

    // The cast holds because the installed factory makes nothing but FakeItemArea. Ask again after
    // a rebuild, since the content then has another area.
    FakeItemArea* area(PasteViewController* c) const { return static_cast<FakeItemArea*>(c->pasteItemViewController()); }

    store::Context& context() {
        if (!pc) {
            // A fresh UUID in the path gives each test an empty store of its own.
            pc = std::make_unique<PersistenceController>(QDir(qmtest::sandboxDir()).filePath(
                QStringLiteral("stores/%1/Quillmar.sqlite").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))));
            bool done = false;
            pc->loadPersistentStores([&](std::optional<store::Error>) { done = true; });
            // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a
            // value.
            EXPECT_TRUE(qmtest::waitUntil([&] { return done; }, 20s));
        }
        return *pc->viewContext();
    }
    PasteList* makeList(const QString& name, qint16 type = PasteList::normalListType) {
        auto* list = context().insert<PasteList>();
        list->setName(name);
        list->setListType(type);
        return list;
    }

    std::shared_ptr<Journal> journal;
    std::unique_ptr<WindowViewModel> vm;
    std::unique_ptr<PersistenceController> pc;
    std::vector<std::unique_ptr<PasteViewController>> contents;
};

} // namespace panelfixture
