#pragma once
// Keyboard selection, key handling and quick insert for one items view controller: the
// collection view seen through ItemCollectionHost, its key presses decided by
// CollectionKeyHandler, and the quick-insert labels following the window view model.
//
//   auto* keyboard = new ItemKeyboardSupport(itemsController);   // child of the controller
//   keyboard->performSelectionMove(WindowViewModel::SelectionTarget::next);
//
// Once made it handles the collection's key presses and, after each applied snapshot, shows the
// quick-insert labels again (unanimated) for the current quickInsertMode. The content
// controller passes each new quickInsertMode to toggleQuickInsertMode() (animated) and each key
// sent on performQuickInsert to quickInsert().

#include "Quillmar/Browser/CollectionKeyHandling.h"
#include "Quillmar/Browser/ItemSelection.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class ItemCollectionView;
class PasteItemViewController;
class QVariantAnimation;

// The real item collection as an ItemCollectionHost.
class CollectionViewHost : public ItemCollectionHost {
public:
    explicit CollectionViewHost(PasteItemViewController* controller);

    int itemCount() const override;
    bool hasVisibleItems() const override;
    QList<int> selectedItems() const override;
    void deselectItem(int item) override;
    void deselectAll() override;
    void addToSelection(int item, CollectionScrollPosition position) override;
    void didSelectItems(const QList<int>& items) override;
    void scrollToPoint(const QPointF& point) override;
    double scrollAreaTopInset() const override;
    std::optional<double> contentHeight() const override;
    void pageDown() override;
    void pageUp() override;
    QRectF visibleRect() const override;
    QPointF documentVisibleOrigin() const override;
    QList<VisibleItem> visibleItems() const override;
    void showQuickInsertLabel(int item, const QString& text, bool animated) override;
    void hideQuickInsertLabels(bool animated) override;
    void clearQuickInsertLabels() override;
    PasteItem* loadedPasteItem(int item) const override;
    void selectForContextMenu(int item) override;

    // The labels' offset: 40 shows them, 0 hides them.
    static constexpr double kLabelShownOffset = 40;

private:
    ItemCollectionView* view() const;
    void animateLabels(double to, bool animated);

    QPointer<PasteItemViewController> m_controller;
    QPointer<QVariantAnimation> m_labelAnimation;
};

class ItemKeyboardSupport : public QObject {
    Q_OBJECT
public:
    explicit ItemKeyboardSupport(PasteItemViewController* controller);
    ~ItemKeyboardSupport() override;

    ItemCollectionHost& host() { return m_host; }
    CollectionKeyHandler& keys() { return m_keys; }
    const QuickInsertKeys& quickInsertKeys() const { return m_quickInsert; }

    void performSelectionMove(WindowViewModel::SelectionTarget target);
    void scroll(WindowViewModel::ScrollDirection direction);
    void selectItemAfterDeleting(const QList<int>& rows);
    void toggleQuickInsertMode(QuickInsertMode mode, bool animated);
    // Returns whether the key's item was pasted. With the floating panel and the standalone
    // window open at once only the controller of the active window pastes.
    bool quickInsert(QuillmarKeyCode key);
    // The item showing the key (for its action view); null when there is none.
    PasteItem* itemForActions(QuillmarKeyCode key) const;

    // Deletes the selected items (the Delete key); set by whoever owns item deletion.
    std::function<void()> deleteSelectedItems;

private:
    bool isFrontController() const;

    QPointer<PasteItemViewController> m_controller;
    QPointer<ItemCollectionView> m_view;
    CollectionViewHost m_host;
    CollectionKeyHandler m_keys;
    QuickInsertKeys m_quickInsert;
};
