#pragma once
// The two children of the main content: the item area (the collection of the selected list's
// items) and the lists bar. The content controller makes them through replaceable factories:
// the defaults are the item collection of the item browser and the lists bar.

#include "Quillmar/Common/WindowViewModel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class PasteItem;

// What the main content needs of its item collection. The area lives as long as its view
// (it is a child object of it).
class PasteItemArea : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The area's widget; the content controller places it under the header.
    virtual QWidget* view() const = 0;
    // The widget that takes the keyboard focus when the collection is focused.
    virtual QWidget* collectionView() const = 0;

    virtual void toggleQuickInsertMode(QuickInsertMode mode, bool animated) = 0;
    virtual void quickInsert(QuillmarKeyCode key) = 0;
    virtual void showItemActions(QuillmarKeyCode key) = 0;
    // Refetches the items for the view model's current query.
    virtual void updateFetchedResultsForQuery() = 0;
};

struct PanelContentFactories {
    // A new item area for a window: the standalone window or the floating panel.
    std::function<PasteItemArea*(WindowViewModel* viewModel, bool isStandaloneWindow)> makeItemArea;
    // A new lists bar.
    std::function<QWidget*(WindowViewModel* viewModel)> makeListsBar;
    // Opens the item inspector for an item, from the content `presenter`.
    std::function<void(PasteItem* item, QWidget* presenter)> showItemInDebug;

    static PanelContentFactories defaults();
};

// The factories every new content controller uses; fields left empty keep the current ones.
PanelContentFactories& panelContentFactories();
void setPanelContentFactories(const PanelContentFactories& factories);
