// The item commands of the items controller: the context menu, the window's item actions,
// copying and pasting in a text form, editing, saving an image, opening, showing in the file
// manager, list membership, deletion with undo, and dragging items out and content in.
#include "Quillmar/Browser/PasteItemViewController.h"

#include "Platform/Core/L10n.h"
#include "Platform/Desktop/Opener.h"
#include "Platform/Desktop/Workspace.h"
#include "Platform/Input/KeyCodes.h"
#include "Quillmar/Browser/ItemDeletion.h"
#include "Quillmar/Browser/ItemKeyboardSupport.h"
#include "Quillmar/Capture/DragOutProvider.h"
#include "Quillmar/Capture/DropCapture.h"
#include "Quillmar/Capture/ItemOperations.h"
#include "Quillmar/Capture/PasteboardWriter.h"
#include "Quillmar/Common/ItemDragPayload.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Common/WindowUndo.h"
#include "QuillmarKit/CommonPasteboardType.h"
#include "QuillmarKit/ImageUtils.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PersistenceController.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QSaveFile>
#include <QUndoStack>

namespace {

using Action = CopyPasteAction::Action;
using Form = CopyPasteAction::PreferTextType;

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"common.copy", "Copy"},
    {"common.open", "Open"},
    {"menu.edit-image", "Edit Image"},
    {"menu.edit-text", "Edit Text"},
    {"menu.undo", "Undo"},
    {"menu.redo", "Redo"},
});

// The copy or paste request of a menu command.
std::optional<std::pair<Action, Form>> requestOf(ItemCommand c) {
    // Each pair joins what to do with the form the text takes; userDefaults leaves the form to the
    // user's settings.
    switch (c) {
    case ItemCommand::pasteToFrontmostApp: return std::pair{Action::paste, Form::userDefaults};
    case ItemCommand::pasteAsPlainText: return std::pair{Action::paste, Form::plainText};
    case ItemCommand::pasteAsOriginal: return std::pair{Action::paste, Form::originText};
    case ItemCommand::pasteAsPlainTextWithDashBullet: return std::pair{Action::paste, Form::plainTextWithDashBullet};
    case ItemCommand::pasteAsPlainTextWithStarBullet: return std::pair{Action::paste, Form::plainTextWithStarBullet};
    case ItemCommand::pasteAsPlainTextWithNumberedBullet: return std::pair{Action::paste, Form::plainTextWithNumberedBullet};
    case ItemCommand::pasteAsPlainTextWithoutBullet: return std::pair{Action::paste, Form::plainTextWithoutBullet};
    case ItemCommand::pasteAsMarkdown: return std::pair{Action::paste, Form::markdownForURL};
    case ItemCommand::copyAsPlainText: return std::pair{Action::copy, Form::plainText};
    case ItemCommand::copyAsOriginal: return std::pair{Action::copy, Form::originText};
    case ItemCommand::copyAsPlainTextWithDashBullet: return std::pair{Action::copy, Form::plainTextWithDashBullet};
    case ItemCommand::copyAsPlainTextWithStarBullet: return std::pair{Action::copy, Form::plainTextWithStarBullet};
    case ItemCommand::copyAsPlainTextWithNumberedBullet: return std::pair{Action::copy, Form::plainTextWithNumberedBullet};
    case ItemCommand::copyAsPlainTextWithoutBullet: return std::pair{Action::copy, Form::plainTextWithoutBullet};
    case ItemCommand::copyAsMarkdown: return std::pair{Action::copy, Form::markdownForURL};
    // The bare copy and paste commands end up here too; perform handles them in its own switch.
    default: return std::nullopt;
    }
}

// Empty both when the file link cannot be resolved and when resolving gives no URL. Callers treat
// the two alike and move on to the next choice or the next item.
std::optional<QUrl> fileURLOf(const PasteItem& item) {
    const ResolvedFileURL file = resolvedFileURL(item);
    return file.ok() ? file.url : std::nullopt;
}

} // namespace

// --- The context menu ---

QList<ItemMenuRow> PasteItemViewController::contextMenuRows(PasteItem* item) const {
    if (!item) return {};
    // The size of the selection goes in beside the clicked item, so the rows can differ between
    // one selected item and several.
    return buildItemContextMenu(itemMenuInput(*item, int(m_collectionView->selectedRows().size()), m_normalListObjects));
}

void PasteItemViewController::showContextMenu(PasteItem* item, const QPoint& globalPos) {
    if (!item) return;
    // popup() does not block, so a menu from an earlier click can still be open when the next one
    // is asked for.
    if (m_contextMenu) m_contextMenu->close();
    // Only a single selected row passes an item for sharing; with several selected, makeQMenu gets
    // null.
    PasteItem* share = m_collectionView->selectedRows().size() == 1 ? item : nullptr;
    // The menu's callback holds a guarded pointer and checks it, so a command that arrives after
    // the controller is gone does nothing.
    QPointer<PasteItemViewController> self(this);
    QMenu* menu = makeQMenu(contextMenuRows(item), [self](ItemCommand command, int tag) {
        if (self) self->perform(command, tag);
    }, this, share);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_contextMenu = menu;
    menu->popup(globalPos);
}

// --- Commands ---

void PasteItemViewController::perform(ItemCommand command, int tag) {
    m_log.debug(QStringLiteral("Perform item command %{public}s"), commandName(command));
    // Copying and pasting in a given form is settled here, before the switch, so a new form needs
    // only a new case in requestOf. The tag plays no part in it.
    if (const auto request = requestOf(command)) return performCopyPaste(request->first, request->second);
    switch (command) {
    case ItemCommand::copy: return copyOrPasteSelection(Action::copy);
    case ItemCommand::paste: return copyOrPasteSelection(Action::paste);
    case ItemCommand::editText: return editText();
    case ItemCommand::editItem: return editSelectedItem();
    case ItemCommand::editItemTitle: return editSelectedItemTitle();
    case ItemCommand::editImage: {
        const QList<PasteItem*> items = selectedItemsInDisplayOrder();
        // The editor is reached through a hook that may be unset; the command then does nothing.
        if (!items.isEmpty() && itemCommandHooks().editImage) itemCommandHooks().editImage(items.first(), this);
        return;
    }
    case ItemCommand::saveImage: return saveImage();
    case ItemCommand::openItemWithApp: return openSelectedItems();
    case ItemCommand::showInFinder: return showSelectedItemsInFinder();
    case ItemCommand::removeFromList: return removeSelectedItemsFromList();
    // The one command that uses tag: it is the index of the target list.
    case ItemCommand::addToList: return addSelectedItems(tag);
    case ItemCommand::inspectItem: return inspectSelectedItem();
    case ItemCommand::previewItem: return showQuickPreview();
    case ItemCommand::deleteSelectedItems: return deleteSelectedItems();
    case ItemCommand::undo:
        // A window without an undo stack is possible, so undo and redo check for null and then do
        // nothing.
        if (QUndoStack* stack = undoStack()) stack->undo();
        return;
    case ItemCommand::redo:
        if (QUndoStack* stack = undoStack()) stack->redo();
        return;
    default: return;
    }
}

void PasteItemViewController::performCopyPaste(Action action, Form textType) {
    if (!m_windowViewModel) return;
    // Only a request is sent; whoever listens to the view model carries it out. Items go in
    // display order, so clicking row 5 and then row 2 still sends row 2 first. An empty selection
    // is sent as an empty list, not stopped here.
    m_windowViewModel->pasteOrCopyPasteItems.send(CopyPasteAction{action, textType, selectedItemsInDisplayOrder()});
}

void PasteItemViewController::copyOrPasteSelection(Action action) { performCopyPaste(action, Form::userDefaults); }

void PasteItemViewController::editText() {
    const QList<PasteItem*> items = selectedItemsInDisplayOrder();
    // Beeps, where most commands here return silently when they have nothing to work on.
    if (items.isEmpty() || !m_windowViewModel) {
        QApplication::beep();
        return;
    }
    m_windowViewModel->showWindow.send(WindowViewModel::WindowType::editText(items.first()));
}

void PasteItemViewController::editSelectedItem() {
    const QList<PasteItem*> items = selectedItemsInDisplayOrder();
    if (items.isEmpty()) return;
    // Only the first item in display order decides between the image editor and the text editor.
    // validateMainMenuCommand uses the same test for the menu title, so change both together.
    if (items.first()->isBaseTypeConformToImage()) perform(ItemCommand::editImage);
    else editText();
}

void PasteItemViewController::editSelectedItemTitle() {
    // Works with rows, not items, because the collection edits the title in place at a row.
    const QList<int> rows = m_collectionView->selectedRowsInSelectionOrder();
    if (rows.isEmpty() || !m_windowViewModel) return;
    m_windowViewModel->titleTextFieldFocused = true;
    m_collectionView->beginTitleEditing(rows.first());
}

void PasteItemViewController::saveImage() {
    const QList<PasteItem*> items = selectedItemsInDisplayOrder();
    if (items.isEmpty()) return;
    PasteItem* item = items.first();
    // The handler below keeps the id instead of the item pointer, since the item may be deleted
    // while the dialog is open.
    const store::ObjectID id = item->objectID();
    // Fixed when the dialog opens. Everything but JPEG is saved as PNG, so a TIFF item is written
    // as PNG; the extension typed in the dialog does not change the format.
    const bool jpeg = item->secondaryUniformType() == CommonPasteboardType::jpeg;
    // The dialog has no parent and frees itself on close. The connection below has this controller
    // as its context, so it is dropped if the controller goes first.
    auto* dialog = new QFileDialog(nullptr);
    dialog->setObjectName(QStringLiteral("saveImagePanel"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(defaultImageFileName(*item));
    QPointer<store::ManagedObjectContext> context(m_context);
    // Not modal: the panel and the program go on while the dialog is open.
    connect(dialog, &QFileDialog::fileSelected, this, [this, context, id, jpeg](const QString& path) {
        if (!context || path.isEmpty()) return;
        // Looked up again by id, and a missing or deleted item ends the save without creating a
        // file.
        auto* item = context->existingObject<PasteItem>(id);
        if (!item || item->isDeleted()) return;
        const auto image = item->getImage();
        if (!image) return;
        const auto bytes = jpeg ? ImageUtils::jpegData(*image) : ImageUtils::pngData(*image);
        if (!bytes) return;
        QSaveFile file(path); // written whole or not at all
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
            m_log.error(QStringLiteral("Save image failed: %{public}@"), file.errorString());
    });
    dialog->open();
    dialog->activateWindow();
}

void PasteItemViewController::openSelectedItems() {
    // A file link comes before a web link, so an item that has both opens its file. Items with
    // neither are skipped without a message.
    for (PasteItem* item : selectedItemsInSelectionOrder()) {
        if (const auto file = fileURLOf(*item)) desktop::openSafely(*file);
        else if (const auto url = item->getURL()) desktop::openSafely(*url);
    }
}

void PasteItemViewController::showSelectedItemsInFinder() {
    QStringList paths;
    for (PasteItem* item : selectedItemsInSelectionOrder())
        if (const auto file = fileURLOf(*item)) paths << file->toLocalFile();
    // All paths go in one call, not one call per item, so that the file manager can show them
    // together. Items without a readable file link add nothing.
    desktop::revealFiles(paths);
}

void PasteItemViewController::removeSelectedItemsFromList() {
    const QList<PasteItem*> items = selectedItemsInSelectionOrder();
    if (items.isEmpty()) return;
    for (PasteItem* item : items) {
        // An item that is out of its list and still marked as removed from All would be in neither
        // place, so both are changed together, and the item is marked for the next sync.
        item->setList(nullptr);
        item->setRemovedFromAll(false); // back into All
        item->markUnsynced();
    }
    // One save covers the whole selection, after all items have been changed.
    if (auto err = m_context->save()) m_log.error(QStringLiteral("Remove items from list error: %{public}@"), err->message);
}

void PasteItemViewController::addSelectedItems(int listIndex) {
    // The index comes from a menu tag and may be stale or unset. With three lists only 0 to 2
    // pass; -1 and 3 do nothing.
    if (listIndex < 0 || listIndex >= m_normalListObjects.size()) return;
    PasteList* list = m_normalListObjects[listIndex];
    QList<store::ObjectID> ids;
    // Ids are collected first and handed to addItems in one call, in the order in which the items
    // were selected.
    for (PasteItem* item : selectedItemsInSelectionOrder()) ids << item->objectID();
    addItems(ids, list);
}

void PasteItemViewController::inspectSelectedItem() {
    const QList<PasteItem*> items = selectedItemsInSelectionOrder();
    if (items.isEmpty()) return;
    // Like editing an image, this goes through a hook that may be unset, and it concerns only the
    // first selected item.
    if (itemCommandHooks().inspectItem) itemCommandHooks().inspectItem(items.first(), this);
}

void PasteItemViewController::onClickSyncError() {
    if (m_windowViewModel)
        m_windowViewModel->showWindow.send(WindowViewModel::WindowType::preferences(WindowViewModel::PreferenceTab::sync));
}

// --- Window actions and their validation ---

PasteItemViewController::Validation PasteItemViewController::validateMainMenuCommand(ItemCommand command) const {
    const QList<int> rows = m_collectionView->selectedRows();
    // Undo and redo depend on the stack alone, so they are answered before the selection is looked
    // at; they stay available with nothing selected.
    if (command == ItemCommand::undo) return {undoStack() && undoStack()->canUndo(), std::nullopt};
    if (command == ItemCommand::redo) return {undoStack() && undoStack()->canRedo(), std::nullopt};
    if (rows.isEmpty()) return {false, std::nullopt};
    // With two or more rows only copy is valid: Ctrl+O on three items does nothing, for example.
    // The context menu calls perform directly and is not bound by this.
    if (rows.size() >= 2) return {command == ItemCommand::copy, std::nullopt};
    PasteItem* item = itemAt(rows.first());
    if (!item) return {false, std::nullopt};
    switch (command) {
    case ItemCommand::openItemWithApp: {
        // The title for the file comes first and the one for the link second, in the same order as
        // openSelectedItems chooses what to open.
        auto title = openFileWithTitle(*item);
        if (!title) title = openWithTitle(*item);
        if (title) return {true, title};
        // The plain title is returned along with the disabled state, so that updateItemActions
        // replaces an application name left from an earlier item.
        return {false, platform::L10n::tr(QStringLiteral("common.open"))};
    }
    case ItemCommand::editItem:
        return {true, platform::L10n::tr(item->isBaseTypeConformToImage() ? QStringLiteral("menu.edit-image") : QStringLiteral("menu.edit-text"))};
    case ItemCommand::editItemTitle: return {true, titleMenuTitle(*item)};
    default: return {true, std::nullopt};
    }
}

// Null for commands that have no window action; saving an image, for one, exists only as a
// command.
QAction* PasteItemViewController::itemAction(ItemCommand command) const {
    for (QAction* a : m_itemActions)
        if (a->data().toInt() == int(command)) return a;
    return nullptr;
}

// Creates one action per shortcut and leaves its text and validity to updateItemActions. It is
// meant to run once per controller, as each call would add another set of actions with the same
// keys.
void PasteItemViewController::setupItemActions() {
    struct Spec {
        ItemCommand command;
        const char* title;
        QKeySequence keys;
        Qt::ShortcutContext context;
    };
    // The item commands act where the collection has the focus; undo and redo anywhere in the
    // window (a text field keeps its own undo while it has the focus).
    const Spec specs[] = {
        {ItemCommand::copy, "common.copy", QKeySequence(Qt::ControlModifier | Qt::Key_C), Qt::WidgetWithChildrenShortcut},
        {ItemCommand::openItemWithApp, "common.open", QKeySequence(Qt::ControlModifier | Qt::Key_O), Qt::WidgetWithChildrenShortcut},
        {ItemCommand::editItem, "menu.edit-text", QKeySequence(Qt::ControlModifier | Qt::Key_E), Qt::WidgetWithChildrenShortcut},
        {ItemCommand::editItemTitle, "menu.edit-title", QKeySequence(Qt::ControlModifier | Qt::Key_T), Qt::WidgetWithChildrenShortcut},
        {ItemCommand::undo, "menu.undo", QKeySequence(Qt::ControlModifier | Qt::Key_Z), Qt::WindowShortcut},
        {ItemCommand::redo, "menu.redo", QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z), Qt::WindowShortcut},
    };
    for (const Spec& spec : specs) {
        auto* action = new QAction(platform::L10n::tr(QString::fromLatin1(spec.title)), this);
        action->setObjectName(commandName(spec.command));
        // The command number in data is what itemAction and updateItemActions read back to tell
        // the actions apart.
        action->setData(int(spec.command));
        action->setShortcut(spec.keys);
        action->setShortcutContext(spec.context);
        const ItemCommand command = spec.command;
        connect(action, &QAction::triggered, this, [this, command] {
            // Checked again at the moment of the key: the selection may have changed since.
            if (validateMainMenuCommand(command).enabled) perform(command);
        });
        // A shortcut works only once its action has been added to a widget; being a child object
        // of the controller is not enough.
        addAction(action);
        m_itemActions << action;
    }
    updateItemActions();
}

void PasteItemViewController::updateItemActions() {
    for (QAction* action : m_itemActions) {
        const Validation v = validateMainMenuCommand(ItemCommand(action->data().toInt()));
        action->setEnabled(true); // keys stay live; the trigger checks again
        // isEnabled() is true for every action here, so the real answer is kept in this property
        // for whoever needs to show it.
        action->setProperty("validEnabled", v.enabled);
        // Without a new title the action keeps its last text, for example when the selection
        // becomes empty.
        if (v.title) action->setText(*v.title);
    }
}

// --- Deletion and undo ---

QUndoStack* PasteItemViewController::undoStack() const { return undoStackForWindow(window()); }

void PasteItemViewController::deleteSelectedItems() {
    const QList<int> rows = m_collectionView->selectedRowsInSelectionOrder();
    QList<store::ObjectID> ids;
    for (int row : rows) ids << m_model->objectIDAt(row);
    // Returns before the undo stack is touched, so no empty step is left for the user to undo.
    if (ids.isEmpty()) return; // nothing selected: nothing to delete or to undo
    // Told before the deletion, while the row numbers still match what is on screen; afterwards
    // the rows below have moved up. The search is limited to direct children, so a nested view's
    // keyboard support is not picked up.
    if (auto* keyboard = findChild<ItemKeyboardSupport*>(QString(), Qt::FindDirectChildrenOnly))
        keyboard->selectItemAfterDeleting(rows);
    deleteItems(ids);
}

// With an undo stack the deletion becomes a command on it; without one the items are deleted
// directly and cannot be brought back by undo. The free function of the same name does the work
// there, hence the leading :: in the call.
void PasteItemViewController::deleteItems(const QList<store::ObjectID>& ids) {
    if (ids.isEmpty()) return;
    QPointer<WindowViewModel> vm(m_windowViewModel);
    // Passed to the command as a callback and not as a value, so the command can ask again later.
    // Once the view model is gone the answer is false.
    auto hides = [vm] { return vm && hidesListedItems(*vm); };
    if (QUndoStack* stack = undoStack()) {
        // push() runs the command's redo() at once, which is what deletes the items. The stack
        // owns the command from then on.
        stack->push(new DeleteItemsCommand(m_context, hides, ids));
        // The new command changes what can be undone, so the actions are refreshed without waiting
        // for a change of selection.
        updateItemActions();
        return;
    }
    ::deleteItems(*m_context, ids, hides());
}

// --- Drag and drop ---

QMimeData* PasteItemViewController::itemDragData(const QList<int>& rows) const {
    QList<store::ObjectID> ids;
    std::vector<DragOutProvider::Entry> entries;
    // Alt (the plain-text keys) held as the drag starts: text items go as plain text only.
    const qint64 mode = sharedDefaults().integer(SettingsKey::plainTextMode);
    // Asks the system for the keys held right now; keyboardModifiers() would give the state at the
    // last event that was handled.
    const input::ModifierFlags held = input::flagsFromQt(QGuiApplication::queryKeyboardModifiers());
    // All keys of the setting must be down, and others do not matter: a setting of Alt and Shift
    // needs both, and Ctrl on top changes nothing. A negative setting switches plain dragging off.
    const bool plain = mode >= 0 && (held & input::ModifierFlags(mode)) == input::ModifierFlags(mode);
    for (int row : rows) {
        PasteItem* item = itemAt(row);
        if (!item) continue;
        // From here on the item always gets an entry as well, so ids and entries stay the same
        // length and in the same order.
        ids << item->objectID();
        // Images leave the loop before plain is looked at, so the held keys affect text and other
        // data only.
        if (item->isBaseTypeConformToImage()) {
            // PNG is assumed when the item does not record its image type.
            const QString type = item->secondaryUniformType().isEmpty() ? QString(CommonPasteboardType::png) : item->secondaryUniformType();
            entries.push_back(DragOutProvider::imageEntry(*item, type));
            continue;
        }
        DragOutProvider::Entry entry;
        if (plain) entry.pasteboardItem = pastewriter::plainTextPasteboardItem(*item, Form::plainText);
        else entry.pasteboardItem = dataPasteboardItem(*item);
        entries.push_back(std::move(entry));
    }
    // Null, not an empty payload, when none of the rows had an item.
    if (ids.isEmpty()) return nullptr;
    return new DragOutProvider(encodeItemDragPayload(ids), std::move(entries));
}

bool PasteItemViewController::validateItemDrop(const QMimeData* mime) const {
    // Items of an item view are never dropped back onto one.
    return mime && !hasItemDragType(mime);
}

bool PasteItemViewController::acceptItemDrop(const QMimeData* mime) {
    // A null mime is turned down before anything else and emits no signal.
    if (!mime) return false;
    QPointer<WindowViewModel> vm(m_windowViewModel);
    DropCapture::Hooks hooks;
    // The save waits its turn on the writer; the windows may close meanwhile.
    if (m_windowViewModel) hooks.willChange = m_windowViewModel->pasteItemsWillChangeSender();
    // Captures the view model and not this, since the save may end after the controller is gone.
    // The outcome is not examined: the view model is told about the update however the save went.
    hooks.done = [vm](const CaptureSave::Outcome&) {
        if (vm) vm->pasteItemsDidUpdate.send();
    };
    // The source application is optional: nullopt goes in when no provider is set. The
    // controller's own persistence is used if it has one, else the shared one.
    const DropCapture::Decision decision = DropCapture::saveDrop(*mime, frontmostApplicationProvider() ? frontmostApplicationProvider()() : std::nullopt,
                                                                 m_persistence ? *m_persistence : PersistenceController::shared(),
                                                                 std::move(hooks));
    m_log.debug(QStringLiteral("Drop onto the items: %{public}s"), QString::fromLatin1(DropCapture::description(decision)));
    // Says only that the drop was taken on. The save may still be waiting, and its end is reported
    // through the done hook.
    const bool accepted = decision == DropCapture::Decision::accepted;
    // Sent for refused drops as well, with false, so a listener hears about each drop that reached
    // saveDrop.
    emit itemDropHandled(accepted);
    return accepted;
}
