/*
 * Shows one list of the lists bar as a rounded label and turns mouse input on it into signals and
 * a context menu. The cell holds a background view, which in turn holds the name label;
 * setSelected updates both so that they agree. A left press is reported at once, a drag only after
 * the pointer has moved far enough. Menu rows call the callbacks set on the cell or, for the All
 * list, the shared empty-items handler and the view model's list selection.
 */
#include "Quillmar/Panel/PasteListCell.h"

#include "Platform/Core/L10n.h"
#include "Quillmar/Common/WindowViewModel.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"menu.edit-list", "Edit List"},
    {"menu.delete-list", "Delete List"},
    {"menu.empty-items", "Empty Items"},
    {"menu.import-content", "Import Content"},
    {"menu.database-view", "Database View"},
});

// One handler for all cells; setting another replaces it, and while it is empty the menu row does
// nothing. As a function-local static it is constructed on first use, so it can be set at any
// point of start-up.
std::function<void()>& emptyItemsHandler() {
    static std::function<void()> handler;
    return handler;
}

QColor accentColor(const QWidget* w) { return w->palette().color(QPalette::Highlight); }

// The rows that only Alt shows. Many window managers take Alt with a click for themselves, so
// pressing Alt while the menu is open shows them as well, until the menu closes.
class AltRows : public QObject {
public:
    // Being a child of the menu, this object is deleted with it, so the plain m_menu pointer needs
    // no check.
    AltRows(QMenu* menu, bool shown) : QObject(menu), m_menu(menu), m_shown(shown) { menu->installEventFilter(this); }
    void add(QAction* a) {
        // A row takes the present state: hidden unless Alt was held when the menu was made or has
        // been pressed since.
        a->setVisible(m_shown);
        m_rows << a;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_menu && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Alt) {
                if (event->type() == QEvent::KeyPress) show();
                // Press and release of Alt are both kept from the menu. Only the press has an
                // effect; the release does not hide the rows again.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void show() {
        if (m_shown) return;
        m_shown = true;
        for (QAction* a : m_rows) a->setVisible(true);
        m_menu->adjustSize();
    }
    QMenu* m_menu;
    bool m_shown;
    QList<QAction*> m_rows;
};

} // namespace

void setEmptyItemsHandler(std::function<void()> handler) { emptyItemsHandler() = std::move(handler); }

// ---- ListContentView ----

ListContentView::ListContentView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ListContentView"));
    setAttribute(Qt::WA_TranslucentBackground);
    updateBackground();
}

void ListContentView::updateBackground() {
    QColor c = Qt::transparent;
    if (isSelected) {
        c = accentColor(this);
        c.setAlphaF(0.2);
    }
    // Setting the same selection twice gives the same colour and costs no repaint.
    if (c == m_background) return;
    m_background = c;
    update();
}

void ListContentView::setBorderWidth(int width) {
    if (width == m_borderWidth) return;
    m_borderWidth = width;
    update();
}

void ListContentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so half of it falls outside. The inset of 1 leaves room for
    // a border up to 2 wide; a cell of 100 by 30 gets a shape of 98 by 28.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(r, kCornerRadius, kCornerRadius);
    if (m_background.alpha() > 0) p.fillPath(path, m_background);
    if (m_borderWidth > 0) {
        QPen pen(accentColor(this), m_borderWidth);
        p.setPen(pen);
        p.drawPath(path);
    }
}

void ListContentView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        // An invalid colour equals none that updateBackground computes, so its early return is
        // passed and a repaint follows. An unselected cell needs this too: its fill stays
        // transparent, but its border is drawn in the palette's highlight colour.
        m_background = QColor();
        updateBackground();
    }
}

// ---- PasteListCell ----

PasteListCell::PasteListCell(QWidget* parent) : QWidget(parent) {
    setObjectName(identifier());
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_contentView = new ListContentView(this);
    outer->addWidget(m_contentView);
    auto* inner = new QHBoxLayout(m_contentView);
    inner->setContentsMargins(10, 5, 10, 5);
    m_nameLabel = new ListTitleLabel(m_contentView);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    // Mouse events go through the label to what lies beneath, so a press on the name still reaches
    // the cell's handlers.
    m_nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addWidget(m_nameLabel);
    m_nameLabel->updateTextColor();
}

// The label and the accessible name keep the text read here, so a renamed list has to be set again
// to show its new name. A null list is allowed.
void PasteListCell::setPasteList(PasteList* list) {
    m_pasteList = list;
    const QString name = list ? list->name() : QString();
    m_nameLabel->setText(name.isNull() ? QString(QLatin1String("")) : name);
    m_contentView->setAccessibleName(m_nameLabel->text());
}

void PasteListCell::setSelected(bool selected) {
    m_selected = selected;
    m_nameLabel->isSelected = selected;
    m_nameLabel->updateTextColor();
    m_contentView->isSelected = selected;
    m_contentView->updateBackground();
}

void PasteListCell::setBorderHighlighted(bool highlighted) {
    m_contentView->setBorderWidth(highlighted ? ListContentView::kBorderWidth : 0);
}

// The border width is the only record of the highlight; there is no separate flag to keep in step.
bool PasteListCell::isBorderHighlighted() const { return m_contentView->borderWidth() > 0; }

QList<PasteList*> PasteListCell::otherLists() const {
    // A context set on the cell comes before the shared one. The lists are fetched anew on each
    // call, so building the menu and choosing from it can see different lists.
    store::ManagedObjectContext* c = context ? context : PersistenceController::shared().viewContext();
    if (!c) return {};
    return c->fetch<PasteList>(PasteList::listFetchRequestWithoutAll());
}

// Builds the menu without showing it. A cell without a list gets the rows of an ordinary list. The
// rows look up their callbacks when they are chosen, not here, so a callback set after the menu
// was built is still used.
QMenu* PasteListCell::makeListMenu(Qt::KeyboardModifiers modifiers) {
    using platform::L10n::tr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PasteListMenu"));
    const bool withAlt = modifiers & Qt::AltModifier;
    const bool isAll = m_pasteList && m_pasteList->listType() == PasteList::allListType;
    QPointer<PasteListCell> self(this);
    auto* altRows = new AltRows(menu, withAlt);
    if (isAll) {
        menu->addAction(tr("menu.empty-items"), this, [self] {
            if (self) self->onEmptyItems();
        });
        // The All list holds every item and stands first in the bar: it is never deleted.
        QAction* del = menu->addAction(tr("menu.delete-list"));
        del->setEnabled(false);
        altRows->add(del);
    } else {
        menu->addAction(tr("menu.edit-list"), this, [self] {
            if (self && self->onEditListSelected) self->onEditListSelected();
        });
        menu->addAction(tr("menu.delete-list"), this, [self] {
            if (self && self->onDeleteListSelected) self->onDeleteListSelected();
        });
        // The separator is hidden and shown together with the import row, so it does not appear on
        // its own.
        altRows->add(menu->addSeparator());
        altRows->add(menu->addAction(tr("menu.import-content"), this, [self] {
            if (self && self->onImportContentSelected) self->onImportContentSelected();
        }));
    }
    menu->addSeparator();
    menu->addAction(tr("menu.database-view"), this, [self] {
        if (self && self->onDatabaseViewSelected) self->onDatabaseViewSelected();
    });
    if (isAll) {
        menu->addSeparator();
        const QList<PasteList*> lists = otherLists();
        for (int row = 0; row < lists.size(); ++row) {
            const QString name = lists[row]->name();
            // The row number, not the list pointer, is captured; selectList looks the list up
            // again, so no pointer is held while the menu is open.
            QAction* a = menu->addAction(name.isNull() ? QString(QLatin1String("")) : name, this, [self, row] {
                if (self) self->selectList(row);
            });
            a->setData(row);
        }
    }
    return menu;
}

void PasteListCell::showListMenu(const QPoint& globalPos, Qt::KeyboardModifiers modifiers) {
    QMenu* menu = makeListMenu(modifiers);
    m_openMenu = menu;
    QPointer<PasteListCell> self(this);
    // Connected before popup(), which emits aboutToShow itself; a later connection would miss it.
    connect(menu, &QMenu::aboutToShow, this, [self] {
        if (self) self->setBorderHighlighted(true);
    });
    connect(menu, &QMenu::aboutToHide, this, [self, menu] {
        if (self) self->setBorderHighlighted(false);
        // The menu is still emitting this signal, and the chosen row's triggered signal can follow
        // the hiding, so the deletion waits for the event loop.
        menu->deleteLater();
    });
    // popup() returns at once, while the menu is still open, so the menu must not be deleted at
    // the end of this function.
    menu->popup(globalPos);
}

void PasteListCell::selectList(int row) {
    const QList<PasteList*> lists = otherLists();
    // The lists changed while the menu was open: nothing is selected.
    if (row < 0 || row >= lists.size()) return;
    // The All list takes position 0 in the bar but is absent from these rows, hence the 1 added:
    // row 2 sends position 3 together with lists[2].
    if (windowViewModel) windowViewModel->onSelectPasteList.send({row + 1, lists[row]});
}

void PasteListCell::onEmptyItems() {
    if (const auto& handler = emptyItemsHandler()) handler();
}

void PasteListCell::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPos = event->position().toPoint();
        emit pressed(this);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void PasteListCell::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of the horizontal and vertical moves: with a start distance of 10, 6
    // across and 4 down is enough.
    if (m_pressed && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the signal, so one press asks for at most one drag, even if more moves
        // arrive while a receiver is running it.
        m_pressed = false;
        emit dragRequested(this);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void PasteListCell::mouseReleaseEvent(QMouseEvent* event) {
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}

void PasteListCell::contextMenuEvent(QContextMenuEvent* event) {
    // The modifiers of the click decide whether the Alt rows are visible from the start.
    showListMenu(event->globalPos(), event->modifiers());
    event->accept();
}
