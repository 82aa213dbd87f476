#pragma once
// The item browser of the paste panel and of the standalone window: the items of the selected
// list, filtered by the search text, in the cell style of that list, with the bottom bar (item
// count, layout button, size slider, sync state). One controller serves one selected list; the
// content controller makes a new one when the selection of lists changes.
//
//   auto* items = new PasteItemViewController(windowViewModel, /*isStandaloneWindow*/ false, parent);
//   layout->addWidget(items);                      // fills the items area; the header floats over its top
//   items->collectionView()->setFocus();
//   items->updateFetchedResultsForQuery();         // after queryText changed (also done on its own)
//
// Everything runs on the main thread.

#include "Platform/Core/Geometry.h"
#include "Platform/Core/Logger.h"
#include "Platform/Core/Publish.h"
#include "Platform/Store/FetchedResultsController.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Browser/ItemCollectionView.h"
#include "Quillmar/Browser/ItemContextMenu.h"
#include "Quillmar/Browser/PasteItemListModel.h"
#include "Quillmar/Browser/QuickPreview.h"
#include "QuillmarKit/PasteList.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QmCloudManager;
class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QUndoStack;
class QProgressBar;
class QSlider;
class QToolButton;
class PasteItem;
class PersistenceController;

namespace store {
class ManagedObjectContext;
}

// The model one items controller shares with its quick preview.
class PasteItemViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Width of a vertical scroll bar that takes its own room; 0 when scroll bars float.
    platform::Published<double> scrollerWidth{0};
    // The preview's copy button sends its item here.
    platform::PassthroughSubject<PasteItem*> copyPasteItemFromQuickPreview;
};

class PasteItemViewController : public QWidget {
    Q_OBJECT
public:
    // Items read at once when the view opens or its list or search changes (a few screens);
    // the rest follow without holding up the first paint.
    static constexpr int kFirstFetchedItems = 100;
    // The rest of a list is read after the first screen is painted, or this long after the
    // fetch when no paint comes (a hidden view).
    static constexpr int kRestWithoutPaintMs = 50;

    static constexpr double kCellHeight = ItemLayout::kCellHeight;
    static constexpr double kCellLineSpace = ItemLayout::kCellLineSpace;
    static constexpr int kBottomBarHeight = 30;

    // `context`: the store context of the items (null: the shared view context).
    PasteItemViewController(WindowViewModel* viewModel, bool isStandaloneWindow, QWidget* parent = nullptr,
                            store::ManagedObjectContext* context = nullptr);
    ~PasteItemViewController() override;

    ItemCollectionView* collectionView() const { return m_collectionView; }
    // With the floating panel and the standalone window open at once both controllers hear
    // every command; only the one in the active window acts on Return and paste-as-plain-text
    // (any does while none of our windows is active), so a paste never happens twice.
    bool isFrontController() const;
    PasteItemListModel* itemsModel() const { return m_model; }
    store::FetchedResultsController* fetchedResultsController() const { return m_frc.get(); }
    WindowViewModel* windowViewModel() const { return m_windowViewModel; }
    PasteItemViewModel* pasteItemViewModel() const { return m_pasteItemViewModel; }
    store::ManagedObjectContext* context() const { return m_context; }
    bool isStandaloneWindow() const { return m_isStandaloneWindow; }
    // The ordinary lists (for "add to list").
    QList<PasteList*> normalListObjects() const { return m_normalListObjects; }

    // --- Insets ---
    // top 120 standalone / 100 panel; left 15; bottom 10 with the bar hidden, 40 shown; right
    // 0 with scroll bars that take room, else 15.
    static platform::EdgeInsets makeContentInset(bool isStandaloneWindow, bool hideStatusBar, double scrollerWidth);
    platform::EdgeInsets contentInset() const { return m_contentInset; }
    void updateScrollerWidth();

    // --- Cell styles ---
    PasteListStyle cellStyle() const { return m_cellStyle; }
    // The style a list opens in: a list's own (2 grid, 1 rich list, else plain text), or for
    // the All list (or none) the default style setting (0..2, else rich list).
    static PasteListStyle initialCellStyle(const PasteList* list);
    static PasteListStyle savedDefaultStyle();
    static QString layoutButtonSymbol(PasteListStyle style);
    void changeCellLayout(PasteListStyle style);
    void saveCellStyle();
    // A menu choice: the layout, a reload of every cell, then the top and a first selection.
    void applyCellStyleFromMenu(PasteListStyle style);
    void didReloadForLayoutChange();
    // The menu of the three styles (the layout button pops it up), the style shown marked as
    // the one chosen of the three.
    QMenu* makeLayoutMenu(QWidget* parent);
    void onChangeLayout();
    void onChangeLayoutToPlainText() { applyCellStyleFromMenu(PasteListStyle::plainText); }
    void onChangeLayoutToRichList() { applyCellStyleFromMenu(PasteListStyle::richList); }
    void onChangeLayoutToGrid() { applyCellStyleFromMenu(PasteListStyle::grid); }

    // --- Contents ---
    void fetchPasteItems();
    // A refetch for the current search text, applied without animation; then the first item
    // is selected.
    void updateFetchedResultsForQuery();
    // Captured items (before their save): reset by keepState, or scroll an item out of sight
    // to the centre.
    void handleNewOrUpdatedItems(const QList<store::ObjectID>& ids);
    void restoreSelection(const QList<store::ObjectID>& ids);
    QString itemCountText() const;

    // --- Selection ---
    void selectFirstItem();
    void selectFirstItemIfNeeded();
    void selectLastItem();
    void selectPreviousItem();
    void selectNextItem();
    void scroll(WindowViewModel::ScrollDirection direction);
    // Selects the row like a right click does (see the item context menu).
    void selectForContextMenu(int row);
    // The selected items in display order, and in the order they were selected.
    QList<PasteItem*> selectedItemsInDisplayOrder() const;
    QList<PasteItem*> selectedItemsInSelectionOrder() const;
    QList<store::ObjectID> selectedObjectIDs() const;
    // The selection handling of a user's selection: hasSelectedItems and didSelectOrDeselectItem
    // (the keyboard moves call it after selecting silently).
    void notifySelectionChanged() { onSelectionChanged(int(m_collectionView->selectedRows().size()), 1, true); }
    // Adds the items with these IDs to `list` (the addItemsToList command: items dropped on a
    // list): each marked unsynced, then one save. IDs of items that are gone are skipped.
    void addItems(const QList<store::ObjectID>& ids, PasteList* list);
    // Pastes the selected items (Return, a double click).
    void pasteSelectedItems(CopyPasteAction::PreferTextType textType = CopyPasteAction::PreferTextType::userDefaults);
    void pasteFirstItemAsPlainText();

    // --- Title editing ---
    void beginTitleEditing(int row);
    // Stores an edited title (marked unsynced, saved) when it differs from the shown one.
    void commitTitle(int row, const QString& title);

    // --- Bottom bar ---
    void hideStatusBar(bool hidden, bool animated);
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    // The indicator spins while `manager` (null: the program's engine) syncs, and the error
    // button shows after a sync that failed; with sync off both stay hidden.
    void updateSyncStatus(QmCloudManager* manager = nullptr);
    QLabel* itemCountLabel() const { return m_countLabel; }
    QToolButton* layoutButton() const { return m_layoutButton; }
    QWidget* bottomBarContainerView() const { return m_bottomBar; }
    QProgressBar* syncProgressIndicator() const { return m_syncProgress; }
    QToolButton* syncErrorButton() const { return m_syncErrorButton; }

    // --- Quick preview (its window comes with the preview) ---
    void showQuickPreview();
    void updateQuickPreview();
    void closeQuickPreview();
    // The preview window while it exists.
    QuickPreviewWindow* quickPreviewWindow() const { return m_quickPreview; }

    // Shows the context menu of an item after a right click (set to showContextMenu(); tests
    // may put their own in).
    std::function<void(PasteItem* item, const QPoint& globalPos)> showItemContextMenu;

    // --- Item commands (the context menu, the window's item actions) ---
    // The menu for a right click on `item` (the selection already adjusted), popped up at `globalPos`.
    void showContextMenu(PasteItem* item, const QPoint& globalPos);
    // The menu's rows for the current selection and `item`.
    QList<ItemMenuRow> contextMenuRows(PasteItem* item) const;
    // The menu last shown (null once it closed).
    QMenu* contextMenu() const { return m_contextMenu; }
    void perform(ItemCommand command, int tag = 0);
    struct Validation {
        bool enabled = false;
        std::optional<QString> title; // a new title for the action
    };
    // Whether a window action (or main-menu entry) is enabled for the selection now.
    Validation validateMainMenuCommand(ItemCommand command) const;
    // The window's item actions (Copy, Open, Edit, Edit Title, Undo, Redo), with their keys.
    QList<QAction*> itemActions() const { return m_itemActions; }
    QAction* itemAction(ItemCommand command) const;
    void updateItemActions();

    void performCopyPaste(CopyPasteAction::Action action, CopyPasteAction::PreferTextType textType);
    void copyOrPasteSelection(CopyPasteAction::Action action);
    void editText();
    void editSelectedItem();
    void editSelectedItemTitle();
    void saveImage();
    void openSelectedItems();
    void showSelectedItemsInFinder();
    void removeSelectedItemsFromList();
    void addSelectedItems(int listIndex);
    void inspectSelectedItem();
    void onClickSyncError();

    // --- Deletion and undo ---
    // Moves the selection past the selected items, then deletes (or hides) them as one undo
    // step of the window's undo stack.
    void deleteSelectedItems();
    void deleteItems(const QList<store::ObjectID>& ids);
    // The window's undo stack (the controller's own while it is in no window).
    QUndoStack* undoStack() const;

    // --- Drag and drop ---
    // What dragging these rows carries (see DragOutProvider); null for no rows.
    QMimeData* itemDragData(const QList<int>& rows) const;
    // A drop of another program's content: copy when it may be stored; never our own items.
    bool validateItemDrop(const QMimeData* mime) const;
    // Stores the drop as a copy would be; false when nothing is stored.
    bool acceptItemDrop(const QMimeData* mime);
    // The store that drops go to (null: the shared one).
    void setPersistence(PersistenceController* persistence) { m_persistence = persistence; }

signals:
    // A snapshot reached the collection (selection restored): the visible items may differ.
    void snapshotApplied();
    void cellStyleChanged(PasteListStyle style);
    // A dropped item was handed to the store (true) or refused (false).
    void itemDropHandled(bool accepted);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startRestAfterPaint();
    void setupCollectionView();
    void setupItemActions();
    void configureDataSource();
    void bindViewModel();
    void buildBottomBar();
    void layoutBottomBar(bool animated);
    void applyContentInset();
    void onContentChanged(const store::FetchedResultsController::Diff& diff);
    void scheduleSnapshot(store::ObjectIDList ids, std::optional<store::FetchedResultsController::Diff> diff,
                          QList<store::ObjectID> selected);
    void applySnapshot(const store::ObjectIDList& ids, const std::optional<store::FetchedResultsController::Diff>& diff,
                       const QList<store::ObjectID>& selected);
    void updateItemCountLabel(int count);
    void onSelectionChanged(int selectedCount, int changedCount, bool selected);
    void selectRowNotifying(int row, QAbstractItemView::ScrollHint hint);
    ItemBaseCell* cellFor(PasteListStyle style) const;
    PasteItem* itemAt(int row) const;

    platform::Logger m_log{QStringLiteral("PasteItemView")};
    // Owns every subscription of the controller (an object of its own, without other children).
    QObject* m_subscriptions;
    store::ManagedObjectContext* m_context = nullptr;
    platform::EdgeInsets m_contentInset;
    QPointer<WindowViewModel> m_windowViewModel;
    bool m_isStandaloneWindow = false;
    PasteItemViewModel* m_pasteItemViewModel = nullptr;
    std::unique_ptr<store::FetchedResultsController> m_frc;
    std::unique_ptr<store::FetchedResultsController> m_normalListFrc;
    QList<PasteList*> m_normalListObjects;
    PasteListStyle m_cellStyle;
    bool m_animatingDifferences = true;
    bool m_restAfterPaint = false;
    QString m_lastQuery;

    ItemCollectionView* m_collectionView = nullptr;
    PasteItemListModel* m_model = nullptr;
    PlainTextCell* m_plainTextCell = nullptr;
    ListCell* m_listCell = nullptr;
    GridCell* m_gridCell = nullptr;

    QWidget* m_bottomBar = nullptr;
    QLabel* m_countLabel = nullptr;
    QToolButton* m_layoutButton = nullptr;
    QSlider* m_sizeSlider = nullptr;
    QProgressBar* m_syncProgress = nullptr;
    QToolButton* m_syncErrorButton = nullptr;
    bool m_statusBarHidden = false;
    int m_pendingSnapshots = 0;
    QPointer<QuickPreviewWindow> m_quickPreview;
    QSizeF m_quickPreviewSize;
    QPointer<QMenu> m_contextMenu;
    PersistenceController* m_persistence = nullptr;
    QList<QAction*> m_itemActions;
};
