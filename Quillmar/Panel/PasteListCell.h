#pragma once
// One list of the lists bar: a rounded background that shows the selection (ListContentView)
// with the list's name on it (ListTitleLabel). The cell draws its selected state, a 2-point
// accent border while its menu is open or while items are dragged over it, and builds the
// list's right-click menu. The commands of that menu are not the cell's own: it calls the
// callbacks the lists bar set, selects a list through the window view model, or empties the
// All list through the shell's hook.

#include "Quillmar/Panel/SharedViews.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>

class PasteList;
class WindowViewModel;
namespace store {
class ManagedObjectContext;
}

// The rounded background of a list cell.
class ListContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCornerRadius = 8;
    static constexpr int kBorderWidth = 2;

    explicit ListContentView(QWidget* parent = nullptr);

    bool isSelected = false;
    // The accent colour at 20 % opacity while selected, clear otherwise.
    void updateBackground();
    QColor backgroundColor() const { return m_background; }
    // 2 points (on) or none; the colour is the accent colour either way.
    void setBorderWidth(int width);
    int borderWidth() const { return m_borderWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor m_background = Qt::transparent;
    int m_borderWidth = 0;
};

class PasteListCell : public QWidget {
    Q_OBJECT
public:
    static QString identifier() { return QStringLiteral("PasteListCell"); }

    explicit PasteListCell(QWidget* parent = nullptr);

    // The shown list; setting it also sets the name (empty for a list without one).
    PasteList* pasteList() const { return m_pasteList; }
    void setPasteList(PasteList* list);
    QPointer<WindowViewModel> windowViewModel;
    // The context the All list's menu fetches the other lists in (null: the shared view context).
    store::ManagedObjectContext* context = nullptr;

    ListTitleLabel* nameLabel() const { return m_nameLabel; }
    ListContentView* contentView() const { return m_contentView; }

    std::function<void()> onEditListSelected;
    std::function<void()> onImportContentSelected;
    std::function<void()> onDatabaseViewSelected;
    std::function<void()> onDeleteListSelected;

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    virtual void setBorderHighlighted(bool highlighted);
    bool isBorderHighlighted() const;

    // The list's menu for a right click with these keys held (Alt adds rows). The cell is the
    // menu's owner; the caller shows it and lets it go.
    QMenu* makeListMenu(Qt::KeyboardModifiers modifiers);
    // Shows that menu at a screen position, with the border on while it is open.
    void showListMenu(const QPoint& globalPos, Qt::KeyboardModifiers modifiers);
    // The open menu, while it is shown.
    QMenu* openMenu() const { return m_openMenu; }

    // A list row of the All list's menu: sends the list at that row on onSelectPasteList.
    virtual void selectList(int row);

signals:
    // A left button press on the cell (the bar selects it).
    void pressed(PasteListCell* cell);
    // The pointer moved far enough with the left button held: a drag may begin.
    void dragRequested(PasteListCell* cell);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void onEmptyItems();
    QList<PasteList*> otherLists() const;

    PasteList* m_pasteList = nullptr;
    ListTitleLabel* m_nameLabel;
    ListContentView* m_contentView;
    bool m_selected = false;
    QPoint m_pressPos;
    bool m_pressed = false;
    QPointer<QMenu> m_openMenu;
};

// What "Empty Items" of the All list's menu does: the shell's confirmation and emptying of the
// All list. Without one the row does nothing.
void setEmptyItemsHandler(std::function<void()> handler);
