// The list commands of the lists bar: the add menu, creating, renaming and deleting lists,
// importing the lines of a text file as items of a list, and opening the database view.

#include "Quillmar/Panel/PasteListViewController.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Capture/PasteItemFactory.h"
#include "Quillmar/Capture/PasteboardExtensions.h"
#include "Quillmar/Capture/UniversalPasteboard.h"
#include "Quillmar/Panel/ListsBarRules.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/PasteItem.h"
#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <variant>

namespace {

// The logger is built on the first call rather than at program start, and C++ makes that first
// construction thread-safe. This matters because the import logs from the store's background queue
// as well as from the window's thread.
const platform::Logger& log() {
    static const platform::Logger l("PasteListView");
    return l;
}

// A key with arguments ends in the placeholders of its English string, in the same order: "%@" for
// a text, "%ld" for a number. Changing the placeholders of a string means changing its key and the
// arguments of its text() call too.
const platform::L10nTable kStrings(platform::kMainBundle, {
    {"create-list.create-normal-list", "Create Normal List"},
    {"create-list.create-smart-list", "Create Smart List"},
    {"create-list.title", "Please enter the name of new list"},
    {"create-list.new-name", "Please enter the new name"},
    {"common.save", "Save"},
    {"common.cancel", "Cancel"},
    {"common.ok", "OK"},
    {"common.delete", "Delete"},
    {"create-list.list-name-cannot-be-empty", "List name cannot be empty."},
    {"create-list.duplicated-name-%@", "The list of \"%@\" already exists"},
    {"create-list.delete-list-confirm-%@", "Would you like to delete the list of \"%@\"?"},
    {"create-list.delete-list-warning-description", "The list can not be recovered if you continue to delete."},
    {"import-content.window-title", "Import"},
    {"import-content.choose-file-%@", "Choose a text file. Each of its lines becomes an item of the list \"%@\"."},
    {"import-content.imported-%@-%ld", "Lines imported into the list \"%@\": %ld"},
    {"common.close", "Close"},
    {"import-content.no-lines", "The file has no lines to import."},
    {"import-content.not-text-%@", "\"%@\" is not a UTF-8 text file. Nothing was imported."},
    {"import-content.too-large-%@", "\"%@\" is larger than 32 MB. Nothing was imported."},
    {"import-content.unreadable-%@", "\"%@\" could not be read. Nothing was imported."},
    {"import-content.failed", "The items could not be saved. Nothing was imported."},
});

// The arguments go in the order of the key's placeholders. "import-content.imported-%@-%ld", for
// example, takes the list name first and then the count, which its caller widens to qint64.
template <typename... A> QString text(const char* key, const A&... args) {
    return platform::L10n::tr(QString::fromLatin1(key), args...);
}

// Accepts a null list and a list whose name is null. Both give a non-null string, so the prompts
// and the import window can use the result without testing it.
QString nameOf(const PasteList* list) {
    const QString name = list ? list->name() : QString();
    return name.isNull() ? QString(QLatin1String("")) : name;
}

// Brings a dialog up in front, as the program's own window.
void activate(QWidget* dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

// ---- the desktop's prompts ----

ListCommandPrompts::~ListCommandPrompts() = default;

// Blocks until the dialog is closed and returns the button together with the typed text exactly as
// it stands in the field. Checking the name is left to the caller, which does it with
// listsbar::checkListName.
ListCommandPrompts::NameResponse ListCommandPrompts::runNamePrompt(const QString& message, const QString& initialName) {
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("ListNamePrompt"));
    dialog.setWindowTitle(QString::fromLatin1(platform::kAppName));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(message, &dialog);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    layout->addWidget(label);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("nameField"));
    field->setFixedSize(200, 24);
    field->setText(initialName);
    // With the old name selected, the first key typed in a rename replaces it. For a new list the
    // field starts without a name, so this has no effect.
    field->selectAll();
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* save = buttons->addButton(text("common.save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setDefault(true);
    QPushButton* cancel = buttons->addButton(text("common.cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    activate(&dialog);
    field->setFocus();
    // exec() runs a nested event loop, so timers, store changes and even the destruction of the
    // controller can happen before it returns. Callers therefore hold a QPointer to themselves and
    // look their list up again afterwards.
    const int result = dialog.exec();
    // Cancel, Escape and closing the window all count as the second button. The text is filled in
    // for those cases too, so a caller must test responseCode before it uses the name.
    return {result == QDialog::Accepted ? kFirstButton : kSecondButton, field->text()};
}

void ListCommandPrompts::runCriticalAlert(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(platform::kAppName), message);
    box.setObjectName(QStringLiteral("ListCommandAlert"));
    box.addButton(text("common.ok"), QMessageBox::AcceptRole);
    activate(&box);
    box.exec();
}

// Returns kFirstButton when Delete was pressed and kSecondButton for any other way of closing the
// box. It deletes nothing itself; confirmDeleteList acts on the answer.
long ListCommandPrompts::runDeleteConfirmation(const QString& message, const QString& informativeText) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(platform::kAppName), message);
    box.setObjectName(QStringLiteral("DeleteListConfirmation"));
    box.setInformativeText(informativeText);
    QPushButton* del = box.addButton(text("common.delete"), QMessageBox::AcceptRole);
    del->setObjectName(QStringLiteral("deleteButton"));
    QPushButton* cancel = box.addButton(text("common.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Return confirms the deletion, while Escape and the title bar's close button map to Cancel
    // through the escape button set next.
    box.setDefaultButton(del);
    box.setEscapeButton(cancel);
    activate(&box);
    box.exec();
    // With custom buttons the value of exec() is opaque and does not match the dialog's accept
    // codes, so the clicked button itself is compared.
    return box.clickedButton() == del ? kFirstButton : kSecondButton;
}

// Returns at once; the answer arrives later through the callback, with nullopt for a cancelled
// dialog. The dialog is a child of the window and modal to it alone, so other windows stay usable
// while a file is chosen.
void ListCommandPrompts::chooseImportFile(QWidget* window, std::function<void(std::optional<QString>)> chosen) {
    auto* dialog = new QFileDialog(window);
    dialog->setObjectName(QStringLiteral("ImportFileDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen = std::move(chosen)](int result) {
        // The selection is read before the dialog is scheduled for deletion. deleteLater() is
        // needed because this runs inside the dialog's own finished signal, where deleting it
        // directly would destroy the sender in the middle of its emission.
        const QStringList files = dialog->selectedFiles();
        dialog->deleteLater();
        if (result != QDialog::Accepted || files.isEmpty()) chosen(std::nullopt);
        else chosen(files.first());
    });
    dialog->open();
}

// ---- the import window ----

ImportWindow::ImportWindow(const QString& listName, QWidget* parent) : QWidget(parent, Qt::Window), m_listName(listName) {
    setObjectName(QStringLiteral("ImportWindow"));
    // The window frees itself when closed, so code that outlives a single call must hold it in a
    // QPointer. Closing it does not stop a running import; the result is then announced by
    // importFinished alone.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(text("import-content.window-title"));
    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(text("import-content.choose-file-%@", listName), this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    layout->addWidget(m_message, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(text("common.close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    layout->addWidget(buttons);
    resize(480, 160);
}

void ImportWindow::setMessage(const QString& message) { m_message->setText(message); }
QString ImportWindow::message() const { return m_message->text(); }

// ---- commands ----

void PasteListViewController::onAddNewList(QWidget* sender) {
    if (!sender) return;
    QMenu* menu = makeAddListMenu();
    // aboutToHide comes before the clicked action is triggered. Deferred deletion keeps the menu
    // and its actions alive until that command has been delivered.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(sender->mapToGlobal(QPoint(0, sender->height())));
}

// The menu is a child of the controller and would live as long as it does, so whoever shows it
// should schedule its deletion, as onAddNewList does.
QMenu* PasteListViewController::makeAddListMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("AddListMenu"));
    QPointer<PasteListViewController> self(this);
    // The commands run after the menu has closed.
    menu->addAction(text("create-list.create-normal-list"), this, [self] {
        // Creating a normal list opens a modal prompt with its own event loop. Starting it from a
        // zero timer lets the menu's click handling finish first. The guard covers a controller
        // destroyed in between.
        QTimer::singleShot(0, self, [self] {
            if (self) self->createNormalList();
        });
    });
    menu->addAction(text("create-list.create-smart-list"), this, [self] {
        if (self) self->createSmartList();
    });
    return menu;
}

// This overload asks for a name first; the one taking a name inserts the list without asking or
// checking.
void PasteListViewController::createNormalList() { promptForNewList(); }

// Asks for a name, checks it and hands it to createNormalList(name) on the next turn of the event
// loop. Cancel, an empty name and a name already in use all end the command without a new list,
// and the prompt is not opened again.
void PasteListViewController::promptForNewList() {
    QPointer<PasteListViewController> self(this);
    // The local shared pointer keeps the prompts object alive while its dialog is open, even if
    // the controller that owns the member is destroyed meanwhile.
    std::shared_ptr<ListCommandPrompts> ui = prompts;
    const ListCommandPrompts::NameResponse r = ui->runNamePrompt(text("create-list.title"), QString());
    log().debug("Create new list response code: %ld", qint64(r.responseCode));
    // self has to be tested before any member is touched, since the controller may have gone while
    // the prompt ran.
    if (!self || r.responseCode != ListCommandPrompts::kFirstButton) return;
    store::ManagedObjectContext* c = context();
    if (!c) return;
    const QString name = r.name;
    switch (listsbar::checkListName(name, PasteList::fetchList(name, *c) != nullptr)) {
    case listsbar::ListNameProblem::empty: showEmptyNameAlert(); return;
    case listsbar::ListNameProblem::duplicate: showDuplicatedNameAlert(name); return;
    case listsbar::ListNameProblem::none: break;
    }
    QTimer::singleShot(0, this, [self, name] {
        if (self) self->createNormalList(name);
    });
}

void PasteListViewController::showEmptyNameAlert() { prompts->runCriticalAlert(text("create-list.list-name-cannot-be-empty")); }

void PasteListViewController::showDuplicatedNameAlert(const QString& name) {
    prompts->runCriticalAlert(text("create-list.duplicated-name-%@", name));
}

// Expects a name that has already passed checkListName, as it makes no check of its own.
void PasteListViewController::createNormalList(const QString& name) {
    store::ManagedObjectContext* c = context();
    if (!c) return;
    auto* list = c->insert<PasteList>();
    list->setListType(PasteList::normalListType);
    list->setListStyle(qint16(PasteListStyle::richList));
    list->setName(name);
    list->setSortWeight(0);
    // Marked before the save, so the new list and its unsynced state are stored together.
    // renameList keeps the same order.
    list->markUnsynced();
    if (auto err = c->save()) log().error("Create list error: %{public}s", err->message);
}

void PasteListViewController::createSmartList() {
    // The null list stands for a new smart list; editList sends the same window request with an
    // existing one.
    if (m_viewModel) m_viewModel->showWindow.send(WindowViewModel::WindowType::editSmartList(nullptr));
}

// Takes one of three routes by list type: the All list is refused, a list that is not normal goes
// to the smart list window, and a normal list is renamed through the name prompt.
void PasteListViewController::editList(PasteList* list) {
    if (!list || list->listType() == PasteList::allListType) return;
    if (list->listType() != PasteList::normalListType) {
        if (m_viewModel) m_viewModel->showWindow.send(WindowViewModel::WindowType::editSmartList(list));
        return;
    }
    QPointer<PasteListViewController> self(this);
    // The ID is taken before the prompt opens because the pointer may no longer be valid
    // afterwards. From there on the list is reached through existingObject.
    const store::ObjectID id = list->objectID();
    std::shared_ptr<ListCommandPrompts> ui = prompts;
    const ListCommandPrompts::NameResponse r = ui->runNamePrompt(text("create-list.new-name"), nameOf(list));
    log().debug("Edit list response code: %ld", qint64(r.responseCode));
    if (!self || r.responseCode != ListCommandPrompts::kFirstButton) return;
    store::ManagedObjectContext* c = context();
    if (!c) return;
    // The list may have gone while the prompt was open.
    list = c->existingObject<PasteList>(id);
    if (!list || list->isDeleted()) return;
    const QString name = r.name;
    PasteList* sameName = PasteList::fetchList(name, *c);
    // The last argument tells a list's own name from another list's. Renaming "Work" to "Work"
    // finds the list itself and is no duplicate, whereas renaming "Home" to "Work" finds a
    // different list and ends in the alert.
    switch (listsbar::checkListName(name, sameName != nullptr, sameName == list)) {
    case listsbar::ListNameProblem::empty: showEmptyNameAlert(); return;
    case listsbar::ListNameProblem::duplicate: showDuplicatedNameAlert(name); return;
    case listsbar::ListNameProblem::none: break;
    }
    // Saved under its own name again: nothing changes.
    if (sameName == list) return;
    // The ID is captured, not the pointer, since the list can still be deleted before the timer
    // fires. renameList then finds nothing and returns.
    QTimer::singleShot(0, this, [self, id, name] {
        if (self) self->renameList(id, name);
    });
}

void PasteListViewController::renameList(const store::ObjectID& listID, const QString& name) {
    store::ManagedObjectContext* c = context();
    if (!c) return;
    auto* list = c->existingObject<PasteList>(listID);
    if (!list || list->isDeleted()) return;
    list->setName(name);
    list->markUnsynced();
    if (auto err = c->save()) log().error("Rename list error: %{public}s", err->message);
}

// Asks first and deletes only after Delete was pressed, looking the list up again by its ID
// because it may have been removed while the question was open.
void PasteListViewController::confirmDeleteList(PasteList* list) {
    // The All list holds every item and stands first in the bar: it is never deleted.
    if (!list || list->listType() == PasteList::allListType) return;
    QPointer<PasteListViewController> self(this);
    const store::ObjectID id = list->objectID();
    std::shared_ptr<ListCommandPrompts> ui = prompts;
    const long response = ui->runDeleteConfirmation(text("create-list.delete-list-confirm-%@", nameOf(list)),
                                                    text("create-list.delete-list-warning-description"));
    if (!self || response != ListCommandPrompts::kFirstButton) return;
    store::ManagedObjectContext* c = context();
    list = c ? c->existingObject<PasteList>(id) : nullptr;
    if (list && !list->isDeleted()) deleteList(list);
}

void PasteListViewController::deleteList(PasteList* list) {
    store::ManagedObjectContext* c = context();
    // The All list is refused here as well as in confirmDeleteList, so a direct call cannot delete
    // it either.
    if (!c || !list || list->listType() == PasteList::allListType) return;
    // A selected list that goes hands the windows over to the All list first, so nothing keeps
    // showing a deleted list.
    if (m_viewModel && m_viewModel->selectedList.get() == list) {
        if (auto all = indexOfList(PasteList::getOrCreateDefaultAllList(*c))) {
            deselectAll();
            selectItemManually(*all, ScrollPosition::centeredHorizontally, true);
        }
    }
    // Its items stay: they leave the list and show in the All list again.
    list->deleteList();
    if (auto err = c->save()) log().error("Delete list error: %{public}s", err->message);
}

void PasteListViewController::openDatabaseView(PasteList* list) {
    if (m_viewModel) m_viewModel->onOpenDatabaseView.send(list);
}

// Opens the import window, then a file dialog on top of it. The file is read in importFile once
// one is chosen; after a cancel the window stays open with its first message.
void PasteListViewController::importContent(PasteList* list) {
    if (!list) return;
    auto* window = new ImportWindow(nameOf(list));
    m_importWindow = window;
    window->show();
    if (QScreen* screen = window->screen()) {
        // Measured after show(), because the frame around the window is known only then. A 480 by
        // 160 frame on a free area of 1920 by 1040 at the origin has its centre moved to (959,
        // 519), which puts its top left corner at (720, 440).
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->raise();
    window->activateWindow();
    QPointer<PasteListViewController> self(this);
    QPointer<ImportWindow> reportTo(window);
    const store::ObjectID listID = list->objectID();
    prompts->chooseImportFile(window, [self, listID, reportTo](std::optional<QString> path) {
        if (!self || !path) return;
        self->importFile(*path, listID, reportTo);
    });
}

// Checks and splits the file here, then adds the items on the store's background queue.
// importFinished carries -1 for a failure, 0 for a file without lines and otherwise the number of
// items. Early refusals emit it before this method returns; the background result arrives later
// through the event loop.
void PasteListViewController::importFile(const QString& path, const store::ObjectID& listID, QPointer<ImportWindow> window) {
    const QString fileName = QFileInfo(path).fileName();
    // Captures this without a guard, so it may be used only while importFile is running. The
    // background task reports through finished instead.
    auto report = [this, window](const QString& message, int count) {
        if (window) window->setMessage(message);
        emit importFinished(count);
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log().error("Import content: the file could not be opened");
        report(text("import-content.unreadable-%@", fileName), -1);
        return;
    }
    // Refuses an oversized file before any of it is loaded. A file of exactly the limit still
    // passes.
    if (file.size() > listsbar::kMaxImportFileSize) {
        log().error("Import content: the file has %lld bytes, more than an import takes", qint64(file.size()));
        report(text("import-content.too-large-%@", fileName), -1);
        return;
    }
    // The size can change after the check above, so the read is bounded as well. The one extra
    // byte lets a file that has grown past the limit show up as too large rather than be imported
    // cut off.
    const QByteArray data = file.read(listsbar::kMaxImportFileSize + 1);
    // An empty result can mean an empty file or a failed read; the error state tells them apart.
    if (file.error() != QFileDevice::NoError) {
        report(text("import-content.unreadable-%@", fileName), -1);
        return;
    }
    const auto decoded = listsbar::decodeImportText(data);
    if (const auto* error = std::get_if<listsbar::ImportError>(&decoded)) {
        const bool tooLarge = *error == listsbar::ImportError::tooLarge;
        log().error("Import content: the file is %{public}s", tooLarge ? "too large" : "not UTF-8 text");
        report(text(tooLarge ? "import-content.too-large-%@" : "import-content.not-text-%@", fileName), -1);
        return;
    }
    const QStringList lines = listsbar::importLines(std::get<QString>(decoded));
    if (lines.isEmpty()) {
        // No lines is reported as 0, not as a failure, and the pasteboard and the store are left
        // untouched.
        report(text("import-content.no-lines"), 0);
        return;
    }
    // The lines go through the capture's own item creation, from the private "Custom"
    // pasteboard, one pasteboard item per line.
    const QString stringType = QString::fromLatin1(pasteboard::types::kString);
    std::vector<pasteboard::PasteboardItem> items;
    items.reserve(size_t(lines.size()));
    for (const QString& line : lines) {
        pasteboard::PasteboardItem item;
        item.setString(line, stringType);
        items.push_back(std::move(item));
    }
    pasteboard::Pasteboard& custom = PasteboardExtensions::custom();
    custom.clearContents();
    if (!custom.writeItems(items)) {
        log().error("Import content: the lines could not be written: %{public}s", custom.lastError());
        report(text("import-content.failed"), -1);
        return;
    }
    // The snapshot has to be taken before the pasteboard is cleared on the next line, because the
    // background task works from it and never goes back to the pasteboard.
    const UniversalPasteboard snapshot(custom, QStringList{stringType});
    custom.clearContents();
    log().info("Import content: %ld lines", qint64(lines.size()));

    QPointer<PasteListViewController> self(this);
    // Called on the writer queue, where widgets must not be touched. It posts the report to the
    // application object's thread and tests both guarded pointers there, since the window or the
    // controller may have gone by then. Posting to qApp lets either one be reported to without the
    // other.
    auto finished = [self, window](int count) {
        QMetaObject::invokeMethod(qApp, [self, window, count] {
            if (window) {
                window->setMessage(count < 0 ? text("import-content.failed")
                                             : text("import-content.imported-%@-%ld", window->listName(), qint64(count)));
            }
            if (self) emit self->importFinished(count);
        }, Qt::QueuedConnection);
    };
    // The container is needed to queue the task. Without it the failure is reported at once, and
    // nothing has been written to the store.
    store::ManagedObjectContext* viewContext = context();
    if (!viewContext || !viewContext->container()) {
        report(text("import-content.failed"), -1);
        return;
    }
    // On the store's one writer queue, after every capture queued before it.
    viewContext->container()->performBackgroundTask([snapshot, listID, finished](store::Context& context) {
        Application* app = Application::findApplication(QString::fromLatin1(platform::kBundleIdentifier), context);
        // Store objects belong to their context, so the list is looked up again by ID in the
        // background one. The test comes before any item is created: a list deleted in the
        // meantime gives -1 and leaves no stray items.
        auto* list = context.existingObject<PasteList>(listID);
        if (!list || list->isDeleted()) {
            finished(-1);
            return;
        }
        const PasteItemFactory::Result made = PasteItemFactory::createPasteItems(snapshot, app, context);
        // Lines can yield new items or update existing ones, and both kinds join the list. With 3
        // created and 2 updated that are still found, 5 items are added and 5 is reported, so the
        // count is of items and not of lines read.
        QList<PasteItem*> items = made.created;
        for (const store::ObjectID& id : made.updated)
            if (auto* item = context.existingObject<PasteItem>(id)) items << item;
        for (PasteItem* item : items) {
            list->addItemsObject(item);
            item->markUnsynced();
        }
        if (context.hasChanges())
            if (auto err = context.save()) {
                log().error("Import content: save error: %{public}s", err->message);
                // Drops the created items and their list membership from the context together,
                // which is what makes the message "Nothing was imported" true.
                context.rollback();
                finished(-1);
                return;
            }
        // Reached after a successful save, or when there was nothing to save.
        finished(int(items.size()));
    });
}
