/*
 * Shows one item's text in a QTextEdit, as rich or plain text, and writes it back on request.
 * loadItem takes the text from the item, keeps it in m_initialText for comparison and gives the
 * view a document that m_richDocument holds. Typing reaches updateToolbar, which compares the view
 * with m_initialText to enable Save. Switching the mode, closing the window and moving to another
 * item go through resolveUnsavedEdits first, which can call saveText and so loadItem again. Once a
 * new document is in the view, markClean and then updateToolbar have to run.
 */
#include "Quillmar/Browser/EditTextWindow.h"

#include "Platform/Core/L10n.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Quillmar/Common/AppResources.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteItemData.h"

#include <QAction>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QPushButton>
#include <QMessageBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"common.save", "Save"},
    {"toolbar.use-plain-text", "Use Plain Text"},
    {"toolbar.use-rich-text", "Use Rich Text"},
    {"edit-text.unsaved-title", "Do you want to save the changes you made to this text?"},
    {"edit-text.unsaved-description", "Your changes will be lost if you don’t save them."},
    {"edit-text.dont-save", "Don’t Save"},
    {"common.cancel", "Cancel"},
    {"edit-text.bold", "Bold"},
    {"edit-text.italic", "Italic"},
    {"edit-text.underline", "Underline"},
    {"edit-text.color", "Text Colour"},
    {"edit-text.align-left", "Align Left"},
    {"edit-text.align-center", "Centre"},
    {"edit-text.align-right", "Align Right"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

} // namespace

EditTextWindowController::EditTextWindowController(WindowViewModel* viewModel, QWidget* parent)
    : EditTextWindowBase(viewModel, parent) {
    setObjectName(QStringLiteral("EditTextWindow"));
    titleLabel()->hide(); // the window's own title says it
    auto* column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    m_toolbar = new QToolBar(body());
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_inspectorBar = new QToolBar(body());
    m_inspectorBar->setObjectName(QStringLiteral("inspectorBar"));
    m_textView = new QTextEdit(body());
    m_textView->setObjectName(QStringLiteral("textView"));
    column->addWidget(m_toolbar);
    column->addWidget(m_inspectorBar);
    column->addWidget(m_textView, 1);
    // The handlers set up here use m_textView, and updateToolbar below uses the actions made here,
    // so this call has to stay between the two.
    buildToolbars();
    connect(m_textView, &QTextEdit::textChanged, this, [this] {
        if (!m_loading) updateToolbar();
    });
    // Anything but Save or Don't Save counts as cancel, so pressing Escape keeps the edits.
    // resolveUnsavedEdits takes an empty closure as cancel too.
    askAboutUnsavedEdits = [this] {
        QMessageBox box(QMessageBox::Warning, localized("edit-text.unsaved-title"), localized("edit-text.unsaved-description"),
                        QMessageBox::NoButton, this);
        QPushButton* save = box.addButton(localized("common.save"), QMessageBox::AcceptRole);
        QPushButton* discard = box.addButton(localized("edit-text.dont-save"), QMessageBox::DestructiveRole);
        box.addButton(localized("common.cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(save);
        box.setWindowModality(Qt::WindowModal);
        box.exec();
        if (box.clickedButton() == static_cast<QAbstractButton*>(save)) return UnsavedChoice::save;
        if (box.clickedButton() == static_cast<QAbstractButton*>(discard)) return UnsavedChoice::discard;
        return UnsavedChoice::cancel;
    };
    resize(640, 480);
    // An empty QString shows empty text, while std::nullopt would take over what the view holds.
    showPlainText(QString());
    markClean();
    updateToolbar();
}

// m_richDocument is destroyed right after this body, but m_textView, a child widget, only later by
// the QWidget base. The fresh document bridges that gap; the view is its parent, so it goes with
// the view.
EditTextWindowController::~EditTextWindowController() {
    // The view lets go of the document before the document goes.
    m_textView->setDocument(new QTextDocument(m_textView));
}

void EditTextWindowController::buildToolbars() {
    m_textModeAction = m_toolbar->addAction(QString(), this, &EditTextWindowController::toggleTextMode);
    m_textModeAction->setObjectName(QStringLiteral("textModeToolbarItem"));
    m_saveAction = m_toolbar->addAction(appImage(QStringLiteral("IconSave")), localized("common.save"), this, &EditTextWindowController::saveText);
    m_saveAction->setObjectName(QStringLiteral("saveToolbarItem"));
    m_saveAction->setShortcut(QKeySequence::Save);

    m_fontBox = new QFontComboBox(m_inspectorBar);
    m_fontBox->setFocusPolicy(Qt::ClickFocus);
    m_inspectorBar->addWidget(m_fontBox);
    connect(m_fontBox, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        QTextCharFormat fmt;
        fmt.setFontFamilies({f.family()});
        m_textView->mergeCurrentCharFormat(fmt);
    });
    m_sizeBox = new QComboBox(m_inspectorBar);
    m_sizeBox->setEditable(true);
    for (int s : {9, 10, 11, 12, 13, 14, 18, 24, 36, 48, 64}) m_sizeBox->addItem(QString::number(s));
    m_sizeBox->setCurrentText(QStringLiteral("13"));
    m_inspectorBar->addWidget(m_sizeBox);
    // textActivated comes from a choice or entry by the user, not from setCurrentText. The box is
    // editable, so the text can be anything: "12.5" is applied, while "abc", "0" and "-3" are
    // dropped, because a point size has to be above zero.
    connect(m_sizeBox, &QComboBox::textActivated, this, [this](const QString& text) {
        bool ok = false;
        const double size = text.toDouble(&ok);
        if (!ok || size <= 0) return;
        QTextCharFormat fmt;
        fmt.setFontPointSize(size);
        m_textView->mergeCurrentCharFormat(fmt);
    });
    auto toggle = [this](const char* key, const QString& text, std::function<void(bool)> apply) {
        QAction* a = m_inspectorBar->addAction(text);
        a->setToolTip(localized(key));
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, std::move(apply));
        return a;
    };
    QAction* bold = toggle("edit-text.bold", QStringLiteral("B"), [this](bool on) {
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        m_textView->mergeCurrentCharFormat(f);
    });
    QAction* italic = toggle("edit-text.italic", QStringLiteral("I"), [this](bool on) {
        QTextCharFormat f;
        f.setFontItalic(on);
        m_textView->mergeCurrentCharFormat(f);
    });
    QAction* underline = toggle("edit-text.underline", QStringLiteral("U"), [this](bool on) {
        QTextCharFormat f;
        f.setFontUnderline(on);
        m_textView->mergeCurrentCharFormat(f);
    });
    QAction* color = m_inspectorBar->addAction(QStringLiteral("A"));
    color->setToolTip(localized("edit-text.color"));
    connect(color, &QAction::triggered, this, [this] {
        const QColor c = QColorDialog::getColor(m_textView->textColor(), this);
        if (c.isValid()) m_textView->setTextColor(c);
    });
    m_inspectorBar->addSeparator();
    const std::pair<const char*, Qt::Alignment> aligns[] = {
        {"edit-text.align-left", Qt::AlignLeft}, {"edit-text.align-center", Qt::AlignHCenter}, {"edit-text.align-right", Qt::AlignRight}};
    for (const auto& [key, alignment] : aligns) {
        QAction* a = m_inspectorBar->addAction(localized(key));
        // The lambda keeps its own copy, since alignment refers into a local array that is gone by
        // the time an action fires.
        const Qt::Alignment al = alignment;
        connect(a, &QAction::triggered, this, [this, al] { m_textView->setAlignment(al); });
    }
    connect(m_textView, &QTextEdit::currentCharFormatChanged, this, [bold, italic, underline](const QTextCharFormat& f) {
        // Without the blockers, moving the cursor into bold text would check the bold action,
        // whose toggled handler would then format the text as if the user had clicked.
        const QSignalBlocker b1(bold), b2(italic), b3(underline);
        bold->setChecked(f.fontWeight() >= QFont::Bold);
        italic->setChecked(f.fontItalic());
        underline->setChecked(f.fontUnderline());
    });
}

QColor EditTextWindowController::textColor() const { return isDarkAppearance(palette()) ? Qt::white : Qt::black; }

// The view's acceptRichText doubles as the mode flag: showRichText and showPlainText set it, and
// no member records the mode. In plain mode it also makes the view paste text without formatting.
bool EditTextWindowController::isRichText() const { return m_textView->acceptRichText(); }

// Looks the item up by its ID at each call instead of keeping a pointer. The result is null before
// the first load, after loading null, once the context is gone and once the item is deleted, so
// callers have to check it.
PasteItem* EditTextWindowController::editedItem() const {
    if (!m_loadedID || !m_loadedContext) return nullptr;
    auto* item = m_loadedContext->existingObject<PasteItem>(*m_loadedID);
    return item && !item->isDeleted() ? item : nullptr;
}

void EditTextWindowController::applyTextColors() {
    const QColor c = textColor();
    m_textView->setTextColor(c);
    QPalette pal = m_textView->palette();
    pal.setColor(QPalette::Text, c);
    m_textView->setPalette(pal);
}

// With std::nullopt the text now in the view becomes the rich document, so it has to be read
// before setDocument. toggleTextMode relies on this for an item without attributed text.
void EditTextWindowController::showRichText(const std::optional<AttributedString>& text) {
    m_loading = true;
    AttributedString next = text ? *text : [this] {
        QTextCharFormat f;
        f.setForeground(textColor());
        return AttributedString(m_textView->toPlainText(), f);
    }();
    m_textView->setAcceptRichText(true);
    // The view moves to the new document before the assignment below lets go of the old one. That
    // move has to leave the QTextDocument at the same address, since the view holds only a pointer
    // to it.
    m_textView->setDocument(&next.mutableDocument());
    m_richDocument = std::move(next);
    m_inspectorBar->show();
    m_loading = false;
}

void EditTextWindowController::showPlainText(const std::optional<QString>& text) {
    // While this is set, textChanged doesn't reach updateToolbar, which would otherwise compare a
    // half-swapped view with m_initialText. The caller updates the toolbar afterwards.
    m_loading = true;
    QTextCharFormat f;
    f.setForeground(textColor());
    AttributedString next(text ? *text : m_textView->toPlainText(), f);
    m_textView->setAcceptRichText(false);
    m_textView->setDocument(&next.mutableDocument());
    m_richDocument = std::move(next);
    m_inspectorBar->hide();
    m_loading = false;
}

// Makes the present text the starting point: hasUnsavedEdits counts from here, and undo can't go
// back past it.
void EditTextWindowController::markClean() {
    m_textView->document()->setModified(false);
    m_textView->document()->clearUndoRedoStacks();
}

// Both tests are needed. Typing a letter and deleting it leaves the document modified with nothing
// to save, and a bare mode switch enables Save on a document without edits; neither should bring
// up the question.
bool EditTextWindowController::hasUnsavedEdits() const { return m_textView->document()->isModified() && isSaveEnabled(); }

bool EditTextWindowController::resolveUnsavedEdits() {
    if (!hasUnsavedEdits()) return true;
    const UnsavedChoice choice = askAboutUnsavedEdits ? askAboutUnsavedEdits() : UnsavedChoice::cancel;
    switch (choice) {
    case UnsavedChoice::save: saveText(); return true;
    case UnsavedChoice::discard: return true;
    case UnsavedChoice::cancel: return false;
    }
    return false;
}

void EditTextWindowController::reloadContent() {
    PasteItem* requested = pasteItem();
    PasteItem* shown = editedItem();
    if (shown && shown != requested && !resolveUnsavedEdits()) {
        setPasteItem(shown); // keep editing the item whose edits are open
        return;
    }
    loadItem(requested);
}

void EditTextWindowController::loadItem(PasteItem* item) {
    setPasteItem(item);
    setTitle(item ? item->title() : QString());
    if (item) {
        m_loadedID = item->objectID();
        m_loadedContext = item->managedObjectContext();
    } else {
        m_loadedID.reset();
        m_loadedContext = nullptr;
    }
    applyTextColors();
    if (item) {
        // A URL item is tested first because it has to open as plain text even when attributed
        // text is there too. Otherwise the rich form wins: an item with both opens as rich, one
        // with plain text alone as plain.
        const auto plain = item->getPlainText();
        if (plain && item->isBaseTypeConformURL()) {
            m_initialText = TextContent::plain(*plain);
            showPlainText(*plain);
        } else if (const auto rich = item->getAttributedString()) {
            m_initialText = TextContent::attributed(*rich);
            showRichText(*rich);
        } else if (plain) {
            m_initialText = TextContent::plain(*plain);
            showPlainText(*plain);
        }
    }
    markClean();
    updateToolbar();
}

void EditTextWindowController::toggleTextMode() {
    if (!isTextModeEnabled()) return;
    if (!resolveUnsavedEdits()) return;
    // Item and mode are both read only after the question, because the dialog runs an event loop
    // and a save loads the item again.
    PasteItem* item = editedItem();
    applyTextColors();
    if (isRichText()) {
        std::optional<QString> text;
        if (item) {
            if (const auto rich = item->getAttributedString()) text = rich->string();
            else text = item->getPlainText();
        }
        showPlainText(text);
    } else {
        std::optional<AttributedString> rich = item ? item->getAttributedString() : std::nullopt;
        showRichText(rich);
    }
    markClean();
    updateToolbar();
}

// Compares with the text as loaded, not with the modified flag. With plain "abc" loaded, "abcd"
// enables Save and going back to "abc" disables it; in rich mode even "abc" enables it, because
// the form to store differs.
bool EditTextWindowController::isSaveEnabled() const {
    if (!m_initialText || !editedItem()) return false;
    if (m_initialText->isPlain()) {
        if (isRichText()) return true;
        return m_textView->toPlainText() != m_initialText->string();
    }
    if (!isRichText()) return true;
    return AttributedString::fromDocument(*m_textView->document()) != m_initialText->attributedString();
}

bool EditTextWindowController::isTextModeEnabled() const {
    PasteItem* item = editedItem();
    return item && !item->isBaseTypeConformURL();
}

QString EditTextWindowController::textModeLabel() const { return m_textModeAction->text(); }

// The label names the mode a click leads to, so rich mode shows "Use Plain Text".
void EditTextWindowController::updateToolbar() {
    if (isRichText()) {
        m_textModeAction->setIcon(appImage(QStringLiteral("IconPlainText")));
        m_textModeAction->setText(localized("toolbar.use-plain-text"));
    } else {
        m_textModeAction->setIcon(appImage(QStringLiteral("IconRichText")));
        m_textModeAction->setText(localized("toolbar.use-rich-text"));
    }
    m_textModeAction->setEnabled(isTextModeEnabled());
    m_saveAction->setEnabled(isSaveEnabled());
}

void EditTextWindowController::saveText() {
    PasteItem* item = editedItem();
    if (!item || !item->managedObjectContext()) return;
    const TextContent content = isRichText() ? TextContent::attributed(AttributedString::fromDocument(*m_textView->document()))
                                             : TextContent::plain(m_textView->toPlainText());
    item->saveTextContent(content);
    item->markUnsynced();
    if (PasteItemData* data = item->itemData()) data->markUnsynced();
    if (auto error = item->managedObjectContext()->save())
        m_log.error("Save text content error: %{public}@", error->message);
    // Only the item whose text was saved is reloaded; another requested item loads after this.
    PasteItem* requested = pasteItem();
    loadItem(item);
    // loadItem has just pointed pasteItem() at the saved item, so the request read before it is
    // put back. With A shown and B requested, A is saved and loaded again, and then B is once more
    // the requested item.
    if (requested != item) setPasteItem(requested);
}

void EditTextWindowController::closeEvent(QCloseEvent* event) {
    if (!resolveUnsavedEdits()) {
        event->ignore();
        return;
    }
    EditTextWindowBase::closeEvent(event);
}
