#include "Quillmar/Panel/SearchField.h"

#include "Quillmar/Common/WindowViewModel.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

namespace {
// A cross in a disc, drawn: the style's clear icon is read from image files, which loads every
// image format plugin the first time a panel opens.
QIcon clearIcon(const QPalette& palette) {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal unit = size / 16.0;
        p.setPen(Qt::NoPen);
        QColor disc = palette.color(QPalette::Text);
        disc.setAlphaF(0.45);
        p.setBrush(disc);
        p.drawEllipse(QRectF(1.5 * unit, 1.5 * unit, 13 * unit, 13 * unit));
        p.setPen(QPen(palette.color(QPalette::Base), 1.6 * unit, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5.5 * unit, 5.5 * unit), QPointF(10.5 * unit, 10.5 * unit));
        p.drawLine(QPointF(10.5 * unit, 5.5 * unit), QPointF(5.5 * unit, 10.5 * unit));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
} // namespace

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {
    // The clear button: shown while there is text; clearing is an edit like typing.
    QAction* clear = addAction(clearIcon(palette()), QLineEdit::TrailingPosition);
    m_clearAction = clear;
    clear->setObjectName(QStringLiteral("clearSearchText"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, this, [this] {
        if (text().isEmpty()) return;
        this->clear();
        emit textEdited(QString());
    });
    connect(this, &QLineEdit::textChanged, clear, [clear](const QString& t) { clear->setVisible(!t.isEmpty()); });
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QLineEdit::textEdited, this, &SearchField::searchTextChanged);
}

void SearchField::setDelegate(QObject* delegate) { m_delegate = delegate; }

SearchFieldDelegate* SearchField::searchDelegate() const {
    return m_delegate ? dynamic_cast<SearchFieldDelegate*>(m_delegate.data()) : nullptr;
}

std::optional<TextCommand> SearchField::commandForKey(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad flag says nothing about the command; any other modifier makes another one.
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier) return TextCommand::insertNewline;
        break;
    case Qt::Key_Down:
        if (mods == Qt::NoModifier) return TextCommand::moveDown;
        break;
    case Qt::Key_Up:
        if (mods == Qt::NoModifier) return TextCommand::moveUp;
        break;
    case Qt::Key_Tab:
        if (mods == Qt::NoModifier) return TextCommand::insertTab;
        if (mods == Qt::ShiftModifier) return TextCommand::insertBacktab;
        break;
    case Qt::Key_Backtab:
        if (mods == Qt::NoModifier || mods == Qt::ShiftModifier) return TextCommand::insertBacktab;
        break;
    case Qt::Key_Escape:
        if (mods == Qt::NoModifier) return TextCommand::cancelOperation;
        break;
    default: break;
    }
    return std::nullopt;
}

bool SearchField::offerCommand(QKeyEvent* event) {
    const auto command = commandForKey(event->key(), event->modifiers());
    if (!command || !m_delegate) return false;
    auto* handler = dynamic_cast<TextCommandDelegate*>(m_delegate.data());
    if (!handler || !handler->doCommand(this, *command)) return false;
    event->accept();
    return true;
}

bool SearchField::event(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && m_clearAction) m_clearAction->setIcon(clearIcon(palette()));
    // Tab never reaches keyPressEvent: the widget moves the focus first.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && offerCommand(key)) return true;
    }
    return QLineEdit::event(event);
}

void SearchField::keyPressEvent(QKeyEvent* event) {
    if (offerCommand(event)) return;
    QLineEdit::keyPressEvent(event);
}

void SearchField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (!m_editing) beginEditing();
}

void SearchField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // The window going inactive, or a popup over it, keeps the field as the window's focus.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    if (m_editing) endEditing();
}


void SearchField::beginEditing() {
    m_editing = true;
    SearchFieldDelegate* delegate = searchDelegate();
    if (!delegate) return;
    if (WindowViewModel* vm = delegate->windowViewModel()) vm->searchTextFieldFocused = true;
    if (initialText) {
        // One undo step takes the field back to empty.
        const QString text = *initialText;
        setText(QString());
        insert(text);
    }
}

void SearchField::endEditing() {
    initialText.reset();
    // Still the focus of its window (the focus went nowhere else): editing goes on there.
    if (hasFocus()) return;
    m_editing = false;
    SearchFieldDelegate* delegate = searchDelegate();
    if (!delegate) return;
    if (WindowViewModel* vm = delegate->windowViewModel()) vm->searchTextFieldFocused = false;
}
