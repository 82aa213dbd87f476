#pragma once
// The control that records one keyboard shortcut and shows it.
//
// A click starts recording; while it records the control holds the keyboard (so no hot key,
// ours or another program's, takes the press away), shows the modifiers held so far, and
// ends with the first key pressed with a modifier:
//   - Escape alone cancels, Backspace or Delete alone clears the control;
//   - a key needs Ctrl, Alt or Super, unless the delegate allows it with any modifiers (or none);
//   - the delegate decides whether the control takes the shortcut; a refusal ends the recording
//     with the earlier value kept.
// Leaving the control (focus elsewhere) ends the recording as a cancel. The clear button beside
// the text empties the control. Keys are recorded by position (virtual key codes) with the
// stored modifier flags; the text shows them as the keys the user presses here: "Ctrl",
// "Alt", "Super", "Shift".

#include "Platform/Input/Shortcut.h"

#include <QWidget>

#include <optional>

class QToolButton;
class ShortcutRecorderControl;

class ShortcutRecorderDelegate {
public:
    virtual ~ShortcutRecorderDelegate() = default;
    virtual bool shortcutRecorderShouldBeginRecording(ShortcutRecorderControl*) { return true; }
    // Whether `keyCode` may be recorded with any modifier flags, none included.
    virtual bool shortcutRecorderCanRecordWithAnyModifiers(ShortcutRecorderControl*, std::uint16_t /*keyCode*/) {
        return false;
    }
    virtual bool shortcutRecorderCanTakeShortcut(ShortcutRecorderControl*, const input::Shortcut&) { return true; }
    // Recording ended: taken, cleared or cancelled.
    virtual void shortcutRecorderDidEndRecording(ShortcutRecorderControl*) {}
};

// "Ctrl+Alt+Super+Shift+V": the modifiers as this desktop names them, then the key.
QString shortcutDisplayText(const input::Shortcut& shortcut);
// The name of one modifier flag ("Ctrl" for Command, "Alt" for Option, "Super" for Control,
// "Shift"); empty for anything else.
QString modifierKeyName(input::ModifierFlags flag);

class ShortcutRecorderControl : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutRecorderControl(QWidget* parent = nullptr);

    void setDelegate(ShortcutRecorderDelegate* delegate) { m_delegate = delegate; }
    void setTag(int tag) { m_tag = tag; }
    int tag() const { return m_tag; }

    const std::optional<input::Shortcut>& shortcutValue() const { return m_value; }
    void setShortcutValue(const std::optional<input::Shortcut>& value);

    bool isRecording() const { return m_recording; }
    // The text shown: the shortcut, the held modifiers while recording, or the prompt.
    QString displayText() const;

    // Starts recording when the delegate allows it.
    void beginRecording();
    // Ends recording without a change.
    void cancelRecording();
    // Empties the control and ends recording.
    void clear();

    // One key press while recording, as the recorder reads it (tests call it directly).
    void handleKeyEvent(const input::KeyEvent& event);

    QSize sizeHint() const override;

signals:
    void shortcutValueChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void endRecording();
    void updateClearButton();

    ShortcutRecorderDelegate* m_delegate = nullptr;
    QToolButton* m_clearButton;
    std::optional<input::Shortcut> m_value;
    input::ModifierFlags m_heldModifiers = 0;
    bool m_recording = false;
    int m_tag = 0;
};
