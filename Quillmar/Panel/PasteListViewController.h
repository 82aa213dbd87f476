#pragma once
// The lists bar: the horizontal strip of list cells under the search field of the panel and of
// the standalone window, with the add button at its end. It shows every list of
// PasteList::listFetchRequest() (the All list first) and follows the store through a
// fetched-results controller. Selecting a cell makes its list the view model's selected list;
// the bar answers the view model's list commands (first, last, previous, next, the quick-select
// menu, select by index), carries out the list commands of the add button and of the cells'
// menus, reorders lists by drag and takes items dropped onto an ordinary list.
//
// One view model serves both windows, so both bars hear every command. Each bar follows the
// selected list, so both show the same selection and carry out a move alike; the quick-select
// menu opens only in the window in use.

#include "Platform/Core/Publish.h"
#include "Platform/Store/FetchedResultsController.h"
#include "Platform/Store/Types.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "Quillmar/Panel/PasteListCell.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PasteList;
class PasteListViewController;
class QMenu;
class QMimeData;
class QLabel;
class QToolButton;
class QPropertyAnimation;

// The bar itself: a strip of cells that scrolls sideways, never takes the keyboard focus, and
// turns a mouse wheel's vertical turns into sideways scrolling (trackpads scroll as they do).
class PasteListCollectionView : public QScrollArea {
    Q_OBJECT
public:
    explicit PasteListCollectionView(PasteListViewController* controller, QWidget* parent = nullptr);

    // The strip that holds the cells.
    QWidget* documentView() const { return widget(); }
    // The visible part's left edge in the strip.
    int originX() const;
    void scrollToX(int x);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PasteListViewController* m_controller;
};

// The prompts and alerts of the list commands. The usual ones are the desktop's dialogs; tests
// answer them themselves.
class ListCommandPrompts {
public:
    // The response of the first button of every prompt and alert (Save, Delete, OK).
    static constexpr long kFirstButton = 1000;
    static constexpr long kSecondButton = 1001;

    struct NameResponse {
        long responseCode = kSecondButton;
        QString name;
    };

    virtual ~ListCommandPrompts();
    // An informational prompt with a name field (filled with `initialName`), Save and Cancel.
    virtual NameResponse runNamePrompt(const QString& message, const QString& initialName);
    // A critical alert with one button.
    virtual void runCriticalAlert(const QString& message);
    // A warning with Delete and Cancel.
    virtual long runDeleteConfirmation(const QString& message, const QString& informativeText);
    // Asks for the text file to import, in a sheet on `window` (the import window); `chosen`
    // gets the file, or none when the user cancelled.
    virtual void chooseImportFile(QWidget* window, std::function<void(std::optional<QString> path)> chosen);
};

// The window of "Import Content": it hosts the file dialog and then tells what happened (how
// many lines became items, or why nothing was imported). It stays open until the user closes
// it.
class ImportWindow : public QWidget {
    Q_OBJECT
public:
    explicit ImportWindow(const QString& listName, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;
    QString listName() const { return m_listName; }

private:
    QString m_listName;
    QLabel* m_message;
};

class PasteListViewController : public QWidget {
    Q_OBJECT
public:
    enum class ScrollPosition { none, centeredHorizontally };
    enum class DropOperation { none, move, copy };

    static constexpr double kInteritemSpacing = 3.0;
    // The type of the list drag payload (the dragged cell's index).
    static constexpr char kListDragType[] = "app.quillmar.list";

    // `context`: the store context of the lists (null: the shared view context, once loaded).
    explicit PasteListViewController(WindowViewModel* viewModel, store::ManagedObjectContext* context = nullptr,
                                     QWidget* parent = nullptr);
    ~PasteListViewController() override;

    WindowViewModel* windowViewModel() const { return m_viewModel; }
    store::ManagedObjectContext* context() const;
    // Made on first use; null while there is no store.
    store::FetchedResultsController* fetchedResultsController();
    PasteListCollectionView* collectionView() const { return m_collectionView; }
    QToolButton* addButton() const { return m_addButton; }

    // ---- data ----
    int numberOfItems();
    PasteList* listAt(int index);
    PasteListCell* cellAt(int index) const;
    std::optional<int> indexOfList(const PasteList* list);
    // A cell as wide as its list's name needs (measured on the prototype cell).
    QSize itemSize(int index);
    // The cell under a point of the strip, by the cells' current places.
    std::optional<int> indexAt(const QPoint& stripPoint) const;

    // ---- selection ----
    std::optional<int> selectedIndex() const;
    // Selects `index` when the bar shows it, scrolls to it and, when asked, makes its list the
    // selected list. Any other index does nothing.
    void selectItemManually(int index, ScrollPosition position, bool callDelegate);
    void deselectAll();
    void selectFirstList();
    void selectLastList();
    void selectPreviousList();
    void selectNextList();
    void selectPasteList(int index, PasteList* list);
    // The menu of every list, at the bar's vertical middle (returned while it is open).
    QMenu* showQuickSelectListMenu();
    // A row of that menu: sends its list on onSelectPasteList.
    void onSelectList(QAction* row);

    // ---- list commands ----
    void onAddNewList(QWidget* sender);
    // The add button's menu: "Create Normal List", "Create Smart List".
    QMenu* makeAddListMenu();
    void createNormalList();
    void createSmartList();
    void editList(PasteList* list);
    void confirmDeleteList(PasteList* list);
    // Asks for a text file and adds each of its lines to the list as an item.
    void importContent(PasteList* list);
    // The import itself, once a file is chosen; reports into `window` when it is still there.
    void importFile(const QString& path, const store::ObjectID& listID, QPointer<ImportWindow> window);
    void openDatabaseView(PasteList* list);
    // The import window of the last "Import Content", while it is open.
    ImportWindow* importWindow() const { return m_importWindow; }

    // ---- drag and drop ----
    bool canDragItem(int index);
    // The list payload for the cell at `index` (null when there is none).
    QMimeData* makeListDragData(int index);
    // Starts dragging the cell's list (a real drag; it returns when the drag ends).
    void startListDrag(PasteListCell* cell);
    void draggingSessionWillBegin(int index);
    void draggingSessionEnded();
    PasteListCell* draggingItem() const { return m_draggingItem; }
    // `source`: the widget the drag started in (null: another program).
    DropOperation validateDrop(const QMimeData* data, QObject* source, const QPoint& stripPoint);
    bool acceptDrop(const QMimeData* data, QObject* source, const QPoint& stripPoint);
    // The drop index a point of the strip proposes (may lie outside the bar's cells).
    int proposedDropIndex(const QPoint& stripPoint) const;
    void clearDropTargetHighlights();
    // Lays the cells out in the bar's order again (after a drag).
    void restoreArrangement();

    std::shared_ptr<ListCommandPrompts> prompts;

signals:
    // A change set of the store was applied to the cells.
    void contentChanged();
    // An import finished: the number of items the list received (-1: nothing was imported).
    void importFinished(int count);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class PasteListCollectionView;

    void viewDidLoad();
    void bindViewModel();
    void setUpFetchedResultsController();
    void reloadData();
    PasteListCell* makeCell(int index);
    void configureCell(PasteListCell* cell, int index);
    void layoutCells(bool animated);
    void scrollToCell(int index, ScrollPosition position);
    void didSelectItem(int index);
    void setSelectedCell(PasteListCell* cell);
    void followSelectedList(PasteList* list);
    void reselectSelectedListIfNeeded();
    bool isInWindowInUse() const;

    void recordChange(store::FetchedResultsController::ChangeType type, int oldIndex, int newIndex);
    void applyChanges();

    void promptForNewList();
    void showEmptyNameAlert();
    void showDuplicatedNameAlert(const QString& name);
    void createNormalList(const QString& name);
    void renameList(const store::ObjectID& listID, const QString& name);
    void deleteList(PasteList* list);
    std::function<void()> listCommand(PasteList* list, void (PasteListViewController::*command)(PasteList*));

    struct ItemChange {
        store::FetchedResultsController::ChangeType type;
        std::optional<int> at;
        std::optional<int> newIndex;
    };

    QPointer<WindowViewModel> m_viewModel;
    store::ManagedObjectContext* m_context = nullptr;
    std::unique_ptr<store::FetchedResultsController> m_frc;
    QList<ItemChange> m_itemChanges;
    QToolButton* m_addButton = nullptr;
    PasteListCollectionView* m_collectionView = nullptr;
    PasteListCell* m_protoTypeListCell = nullptr;
    QList<PasteListCell*> m_cells;
    // While a list drag is over the bar: the cells in the order shown.
    QList<PasteListCell*> m_arrangement;
    // Where each cell of the shown order is laid out in the strip.
    QList<QRect> m_slots;
    QPointer<PasteListCell> m_selectedCell;
    QPointer<PasteListCell> m_draggingItem;
    QPointer<ImportWindow> m_importWindow;
    platform::CancellableSet anyCancellable;
};

// The lists bar as the content controller makes it.
QWidget* makePasteListView(WindowViewModel* viewModel);
