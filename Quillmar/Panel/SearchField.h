#pragma once
// The search field of the main window header.
//
// It tells the window view model whether it is being edited (searchTextFieldFocused), and it can
// take text that was typed before it had the focus: the content controller stores that text in
// initialText and focuses the field, and the field puts it in, as one undoable step, as soon as
// editing begins.
//
// Editing begins when the field takes the keyboard focus and ends when the focus moves to
// another widget. A window that loses or regains activation (or a popup that opens over it)
// leaves the field editing.
//
// The editing keys Return, Up, Down, Tab and Escape are offered to the delegate as commands
// first; what it does not handle runs as usual.

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <optional>

class SearchField;
class WindowViewModel;

// A delegate of this kind gets the field's focus reports on its window view model.
class SearchFieldDelegate {
public:
    virtual ~SearchFieldDelegate() = default;
    virtual WindowViewModel* windowViewModel() const = 0;
};

// The editing commands of a text field, by the key that gives them.
enum class TextCommand {
    insertNewline, // Return, keypad Enter
    moveDown,      // Down Arrow
    moveUp,        // Up Arrow
    insertTab,     // Tab
    insertBacktab, // Shift-Tab
    cancelOperation, // Escape
};

// A delegate of this kind is asked first about each editing command.
class TextCommandDelegate {
public:
    virtual ~TextCommandDelegate() = default;
    // True when the command was handled; the field then does nothing more with the key.
    virtual bool doCommand(SearchField* field, TextCommand command) = 0;
};

class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(QWidget* parent = nullptr);

    // Text to put in when editing next begins; cleared whenever editing ends.
    std::optional<QString> initialText;

    // The delegate (any object; it gets focus reports and commands only through the two
    // interfaces above). Not owned.
    void setDelegate(QObject* delegate);
    QObject* delegate() const { return m_delegate; }

    // Whether the field is being edited.
    bool isEditing() const { return m_editing; }

    // The command a key press gives, if any.
    static std::optional<TextCommand> commandForKey(int key, Qt::KeyboardModifiers modifiers);

signals:
    // The user changed the text (typing, pasting, the clear button, the initial text).
    void searchTextChanged(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // True when the delegate handled the key's command.
    bool offerCommand(QKeyEvent* event);
    void beginEditing();
    void endEditing();
    SearchFieldDelegate* searchDelegate() const;

    QPointer<QObject> m_delegate;
    QAction* m_clearAction = nullptr;
    bool m_editing = false;
};
