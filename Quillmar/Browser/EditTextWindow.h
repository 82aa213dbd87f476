#pragma once
// The text editor: one window, reused for each item, in which the text of a text or link item
// is edited as rich or plain text and saved back into the item.
//
//   auto* editor = new EditTextWindowController(viewModel);   // the shell makes it once
//   editor->setPasteItem(item);
//   editor->reloadContent();
//
// A link item is always edited as plain text. Save is enabled only when the text differs from
// what was loaded (or is in the other form). Edits are never thrown away without asking: a mode
// switch, another item and closing the window first ask whether to save them.

#include "Platform/Core/Logger.h"
#include "Platform/Store/Types.h"
#include "Quillmar/Common/OnDemandWindows.h"
#include "QuillmarKit/AttributedString.h"

#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QFontComboBox;
class QComboBox;
class QTextEdit;
class QToolBar;

namespace store {
class ManagedObjectContext;
}

class EditTextWindowController : public EditTextWindowBase {
    Q_OBJECT
public:
    enum class UnsavedChoice { save, discard, cancel };

    explicit EditTextWindowController(WindowViewModel* viewModel, QWidget* parent = nullptr);
    ~EditTextWindowController() override;

    // Loads the item (asking first when another item's edits are unsaved).
    void reloadContent() override;
    void saveText();
    void toggleTextMode();

    bool isRichText() const;
    bool isSaveEnabled() const;
    bool isTextModeEnabled() const;
    // Edits made since the text was last loaded, saved or switched.
    bool hasUnsavedEdits() const;
    const std::optional<TextContent>& initialText() const { return m_initialText; }
    QString textModeLabel() const;

    QTextEdit* textView() const { return m_textView; }
    QToolBar* toolbar() const { return m_toolbar; }
    // The formatting bar of rich mode (font, size, bold, italic, underline, colour, alignment).
    QToolBar* inspectorBar() const { return m_inspectorBar; }
    QAction* saveToolbarItem() const { return m_saveAction; }
    QAction* textModeToolbarItem() const { return m_textModeAction; }

    // Asks what to do with unsaved edits (a dialog; tests replace it).
    std::function<UnsavedChoice()> askAboutUnsavedEdits;

    // White in the dark appearance, black otherwise.
    QColor textColor() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbars();
    void applyTextColors();
    void showRichText(const std::optional<AttributedString>& text);
    void showPlainText(const std::optional<QString>& text);
    void loadItem(PasteItem* item);
    void updateToolbar();
    void markClean();
    // True when it is fine to drop the current edits (saved or discarded), false to keep them.
    bool resolveUnsavedEdits();
    PasteItem* editedItem() const;

    platform::Logger m_log{QStringLiteral("EditTextWindow")};
    QTextEdit* m_textView = nullptr;
    QToolBar* m_toolbar = nullptr;
    QToolBar* m_inspectorBar = nullptr;
    QAction* m_textModeAction = nullptr;
    QAction* m_saveAction = nullptr;
    QFontComboBox* m_fontBox = nullptr;
    QComboBox* m_sizeBox = nullptr;
    std::optional<TextContent> m_initialText;
    // The document the view shows in rich mode (its own, so nothing is ever fetched for it).
    std::optional<AttributedString> m_richDocument;
    // The item whose text is shown, by identity.
    std::optional<store::ObjectID> m_loadedID;
    QPointer<store::ManagedObjectContext> m_loadedContext;
    bool m_loading = false;
};
