#include "Quillmar/Panel/PanelContent.h"

#include <QKeyEvent>
#include <QListView>
#include <QVBoxLayout>

#if __has_include("Quillmar/Browser/PasteItemViewController.h")
#include "Quillmar/Browser/PasteItemViewController.h"
#define QM_HAVE_ITEM_BROWSER 1
#endif

namespace {

#ifdef QM_HAVE_ITEM_BROWSER
// The controller's quick-insert calls, where it has them.
template <typename C> void toggleQuickInsertModeOf(C* c, QuickInsertMode mode, bool animated) {
    if constexpr (requires { c->toggleQuickInsertMode(mode, animated); }) c->toggleQuickInsertMode(mode, animated);
}
template <typename C> void quickInsertOf(C* c, QuillmarKeyCode key) {
    if constexpr (requires { c->quickInsert(key); }) c->quickInsert(key);
}
template <typename C> void showItemActionsOf(C* c, QuillmarKeyCode key) {
    if constexpr (requires { c->showItemActions(key); }) c->showItemActions(key);
}

// The item browser's collection.
class BrowserItemArea : public PasteItemArea {
public:
    BrowserItemArea(WindowViewModel* viewModel, bool isStandaloneWindow)
        : m_controller(new PasteItemViewController(viewModel, isStandaloneWindow)) {
        setParent(m_controller);
    }
    QWidget* view() const override { return m_controller; }
    QWidget* collectionView() const override { return m_controller ? m_controller->collectionView() : nullptr; }
    void toggleQuickInsertMode(QuickInsertMode mode, bool animated) override {
        if (m_controller) toggleQuickInsertModeOf(m_controller.data(), mode, animated);
    }
    void quickInsert(QuillmarKeyCode key) override {
        if (m_controller) quickInsertOf(m_controller.data(), key);
    }
    void showItemActions(QuillmarKeyCode key) override {
        if (m_controller) showItemActionsOf(m_controller.data(), key);
    }
    void updateFetchedResultsForQuery() override {
        if (m_controller) m_controller->updateFetchedResultsForQuery();
    }

private:
    QPointer<PasteItemViewController> m_controller;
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
#else
    f.makeItemArea = [](WindowViewModel* vm, bool) -> PasteItemArea* { return new PlaceholderItemArea(vm); };
#endif
    f.makeListsBar = [](WindowViewModel*) { return new QWidget; };
    return f;
}

PanelContentFactories& panelContentFactories() {
    static PanelContentFactories factories = PanelContentFactories::defaults();
    return factories;
}

void setPanelContentFactories(const PanelContentFactories& factories) {
    PanelContentFactories& current = panelContentFactories();
    if (factories.makeItemArea) current.makeItemArea = factories.makeItemArea;
    if (factories.makeListsBar) current.makeListsBar = factories.makeListsBar;
    if (factories.showItemInDebug) current.showItemInDebug = factories.showItemInDebug;
}
