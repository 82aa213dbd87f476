#include "Quillmar/Panel/PanelContent.h"

#include "Quillmar/Panel/PasteListViewController.h"

#include <QKeyEvent>
#include <QListView>
#include <QVBoxLayout>

#if __has_include("Quillmar/Browser/PasteItemViewController.h")
#include "Quillmar/Browser/ItemInspector.h"
#include "Quillmar/Browser/ItemKeyboardSupport.h"
#include "Quillmar/Browser/PasteItemViewController.h"
// Tested again in defaults(), so the class that is compiled and the factory that makes it come
// from the same branch.
#define QM_HAVE_ITEM_BROWSER 1
#endif

namespace {

#ifdef QM_HAVE_ITEM_BROWSER
// The item browser's collection, with its keyboard selection and quick insert.
class BrowserItemArea : public PasteItemArea {
public:
    BrowserItemArea(WindowViewModel* viewModel, bool isStandaloneWindow)
        : m_controller(new PasteItemViewController(viewModel, isStandaloneWindow)),
          m_keyboard(new ItemKeyboardSupport(m_controller)) {
        setParent(m_controller);
    }
    QWidget* view() const override { return m_controller; }
    QWidget* collectionView() const override { return m_controller ? m_controller->collectionView() : nullptr; }
    void toggleQuickInsertMode(QuickInsertMode mode, bool animated) override {
        if (m_keyboard) m_keyboard->toggleQuickInsertMode(mode, animated);
    }
    void quickInsert(QuillmarKeyCode key) override {
        if (m_keyboard) m_keyboard->quickInsert(key);
    }
    // The actions view of an item belongs to the item commands, which are not part of the
    // program yet.
    void showItemActions(QuillmarKeyCode) override {}
    void updateFetchedResultsForQuery() override {
        if (m_controller) m_controller->updateFetchedResultsForQuery();
    }

private:
    // Must stay declared before m_keyboard: members are initialised in declaration order, and the
    // keyboard support is built from this controller. Both pointers turn null when their object is
    // deleted, which is why the forwarding methods test them.
    QPointer<PasteItemViewController> m_controller;
    QPointer<ItemKeyboardSupport> m_keyboard;
};
#else
// A collection without items, until the item browser is part of the program. Typing in it
// starts a search with the typed text, as the collection does.
class EmptyCollectionView : public QListView {
public:
    EmptyCollectionView(WindowViewModel* viewModel) : m_viewModel(viewModel) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QString text = event->text();
        const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        // Shift is not among the excluded modifiers, so a capital letter starts a search too.
        // Arrow keys carry no text and Return carries a control character, so both go on to the
        // list view.
        if (m_viewModel && plain && !text.isEmpty() && text.at(0).isPrint()) {
            m_viewModel->focusSearchField.send(text);
            return;
        }
        QListView::keyPressEvent(event);
    }

private:
    QPointer<WindowViewModel> m_viewModel;
};

class PlaceholderItemArea : public PasteItemArea {
public:
    explicit PlaceholderItemArea(WindowViewModel* viewModel) : m_view(new QWidget) {
        setParent(m_view);
        m_collection = new EmptyCollectionView(viewModel);
        auto* layout = new QVBoxLayout(m_view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_collection);
    }
    QWidget* view() const override { return m_view; }
    QWidget* collectionView() const override { return m_collection; }
    // With no items there is nothing to number, insert or refetch, so these calls are accepted
    // without effect.
    void toggleQuickInsertMode(QuickInsertMode, bool) override {}
    void quickInsert(QuillmarKeyCode) override {}
    void showItemActions(QuillmarKeyCode) override {}
    void updateFetchedResultsForQuery() override {}

private:
    QPointer<QWidget> m_view;
    QPointer<QListView> m_collection;
};
#endif

} // namespace

PanelContentFactories PanelContentFactories::defaults() {
    PanelContentFactories f;
#ifdef QM_HAVE_ITEM_BROWSER
    f.makeItemArea = [](WindowViewModel* vm, bool standalone) -> PasteItemArea* { return new BrowserItemArea(vm, standalone); };
    f.showItemInDebug = [](PasteItem* item, QWidget* presenter) { showItemInspector(item, presenter); };
#else
    // showItemInDebug stays empty in this branch. Calling an empty std::function throws
    // std::bad_function_call, so test it before use.
    f.makeItemArea = [](WindowViewModel* vm, bool) -> PasteItemArea* { return new PlaceholderItemArea(vm); };
#endif
    f.makeListsBar = [](WindowViewModel* vm) { return makePasteListView(vm); };
    return f;
}

PanelContentFactories& panelContentFactories() {
    // Filled from the defaults on first use. The caller gets the shared object itself, so a change
    // made through the reference holds for later callers as well.
    static PanelContentFactories factories = PanelContentFactories::defaults();
    return factories;
}

void setPanelContentFactories(const PanelContentFactories& factories) {
    // Because empty fields are skipped, a factory that is set can be replaced here but not
    // cleared.
    PanelContentFactories& current = panelContentFactories();
    if (factories.makeItemArea) current.makeItemArea = factories.makeItemArea;
    if (factories.makeListsBar) current.makeListsBar = factories.makeListsBar;
    if (factories.showItemInDebug) current.showItemInDebug = factories.showItemInDebug;
}
