#include "Quillmar/Settings/ShortcutRecorder.h"

#include "Platform/Core/L10n.h"
#include "Platform/Input/KeyEvent.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

namespace {

constexpr const char* kBundle = "ShortcutRecorder";
const platform::L10nTable kStrings(kBundle, {
    {"Record Shortcut", "Record Shortcut"},
    {"Type Shortcut", "Type Shortcut"},
    {"Type New Shortcut", "Type New Shortcut"},
    {"Delete shortcut", "Delete shortcut"},
});

QString text(const char* key) { return platform::L10n::string(kBundle, key); }

} // namespace

QString modifierKeyName(input::ModifierFlags flag) { return input::modifierName(flag); }

QString shortcutDisplayText(const input::Shortcut& shortcut) { return shortcut.displayString(); }

ShortcutRecorderControl::ShortcutRecorderControl(QWidget* parent) : QWidget(parent), m_clearButton(new QToolButton(this)) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_clearButton->setAutoRaise(true);
    m_clearButton->setText(QStringLiteral("×"));
    m_clearButton->setToolTip(text("Delete shortcut"));
    m_clearButton->setAccessibleName(text("Delete shortcut"));
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    m_clearButton->setCursor(Qt::ArrowCursor);
    connect(m_clearButton, &QToolButton::clicked, this, &ShortcutRecorderControl::clear);
    updateClearButton();
}

void ShortcutRecorderControl::setShortcutValue(const std::optional<input::Shortcut>& value) {
    m_value = value;
    if (m_value) m_value->modifierFlags = m_value->modifierMask();
    updateClearButton();
    update();
    emit shortcutValueChanged();
}

QString ShortcutRecorderControl::displayText() const {
    if (m_recording) {
        if (m_heldModifiers & input::flags::ShortcutMask) return input::modifierNames(m_heldModifiers) + '+';
        return m_value ? text("Type New Shortcut") : text("Type Shortcut");
    }
    return m_value ? shortcutDisplayText(*m_value) : text("Record Shortcut");
}

void ShortcutRecorderControl::beginRecording() {
    if (m_recording) return;
    if (m_delegate && !m_delegate->shortcutRecorderShouldBeginRecording(this)) return;
    m_recording = true;
    m_heldModifiers = 0;
    setFocus(Qt::MouseFocusReason);
    // Held keys come here and nowhere else, whatever hot keys the desktop has.
    if (isVisible()) grabKeyboard();
    updateClearButton();
    update();
}

void ShortcutRecorderControl::endRecording() {
    if (!m_recording) return;
    m_recording = false;
    m_heldModifiers = 0;
    if (QWidget::keyboardGrabber() == this) releaseKeyboard();
    updateClearButton();
    update();
    if (m_delegate) m_delegate->shortcutRecorderDidEndRecording(this);
}

void ShortcutRecorderControl::cancelRecording() { endRecording(); }

void ShortcutRecorderControl::clear() {
    const bool wasRecording = m_recording;
    if (!wasRecording && m_delegate && !m_delegate->shortcutRecorderShouldBeginRecording(this)) return;
    m_recording = true; // a clear is a recording that ends empty
    setShortcutValue(std::nullopt);
    endRecording();
}

void ShortcutRecorderControl::handleKeyEvent(const input::KeyEvent& event) {
    if (!m_recording) return;
    using input::KeyEvent;
    if (event.type == KeyEvent::Type::FlagsChanged || event.type == KeyEvent::Type::KeyUp) {
        m_heldModifiers = event.modifierFlags & input::flags::ShortcutMask;
        update();
        return;
    }
    if (event.keyCode == KeyEvent::kUnknownKeyCode) return;
    const input::ModifierFlags mods = event.modifierFlags & input::flags::ShortcutMask;
    if (mods == 0 && event.keyCode == input::vk::Escape) return cancelRecording();
    if (mods == 0 && (event.keyCode == input::vk::Delete || event.keyCode == input::vk::ForwardDelete)) return clear();

    input::Shortcut candidate = input::Shortcut::fromKeyEvent(event);
    candidate.modifierFlags = mods;
    const bool anyModifiers = m_delegate && m_delegate->shortcutRecorderCanRecordWithAnyModifiers(this, event.keyCode);
    const bool hasCommandKey = mods & (input::flags::Command | input::flags::Option | input::flags::Control);
    if (!anyModifiers && !hasCommandKey) {
        // Not a shortcut yet (a letter alone, or with Shift only): keep listening.
        QApplication::beep();
        return;
    }
    if (m_delegate && !m_delegate->shortcutRecorderCanTakeShortcut(this, candidate)) {
        // Refused: the earlier value stays. The recording ends, so the keyboard is free for
        // whatever the delegate shows about the refusal.
        return cancelRecording();
    }
    setShortcutValue(candidate);
    endRecording();
}

QSize ShortcutRecorderControl::sizeHint() const {
    const QFontMetrics fm(font());
    const int w = std::max(fm.horizontalAdvance(QStringLiteral("Ctrl+Alt+Super+Shift+Space")),
                           fm.horizontalAdvance(text("Type New Shortcut"))) + fm.height() * 3;
    return {w, fm.height() + 12};
}

void ShortcutRecorderControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
    frame.features = QStyleOptionFrame::Rounded;
    if (m_recording) frame.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &p, this);
    QRect r = rect().adjusted(6, 0, m_clearButton->isVisible() ? -m_clearButton->width() : -6, 0);
    QPalette::ColorRole role = (m_value || m_recording) ? QPalette::Text : QPalette::PlaceholderText;
    p.setPen(palette().color(role));
    p.drawText(r, Qt::AlignCenter, displayText());
}

void ShortcutRecorderControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    if (m_recording) cancelRecording();
    else beginRecording();
}

bool ShortcutRecorderControl::event(QEvent* event) {
    // While recording every key is ours: no window shortcut may take it first.
    if (m_recording && event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorderControl::keyPressEvent(QKeyEvent* event) {
    if (!m_recording) {
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) && event->modifiers() == Qt::NoModifier) {
            beginRecording();
            return;
        }
        return QWidget::keyPressEvent(event);
    }
    if (auto e = input::KeyEvent::fromQKeyEvent(*event)) {
        // A modifier key alone only changes what is held.
        switch (event->key()) {
        case Qt::Key_Control: case Qt::Key_Alt: case Qt::Key_Meta: case Qt::Key_Super_L: case Qt::Key_Super_R:
        case Qt::Key_Shift: case Qt::Key_AltGr: case Qt::Key_CapsLock: case Qt::Key_NumLock:
            e->type = input::KeyEvent::Type::FlagsChanged;
            break;
        default: break;
        }
        handleKeyEvent(*e);
    }
    event->accept();
}

void ShortcutRecorderControl::keyReleaseEvent(QKeyEvent* event) {
    if (!m_recording) return QWidget::keyReleaseEvent(event);
    if (auto e = input::KeyEvent::fromQKeyEvent(*event)) {
        e->type = input::KeyEvent::Type::FlagsChanged;
        handleKeyEvent(*e);
    }
    event->accept();
}

void ShortcutRecorderControl::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (m_recording && event->reason() != Qt::PopupFocusReason) cancelRecording();
}

void ShortcutRecorderControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int side = height() - 4;
    m_clearButton->setGeometry(width() - side - 2, 2, side, side);
}

void ShortcutRecorderControl::updateClearButton() { m_clearButton->setVisible(m_value.has_value() && !m_recording); }
