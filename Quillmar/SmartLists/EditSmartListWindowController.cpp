/*
 * Hosts the rule editor of a smart list in a window and writes the edited rule to the store.
 * configure() starts an edit by giving a fresh model to a fresh view, and the model's callbacks
 * lead back to close() or save(). save() looks the list up again by the ID that configure()
 * remembered, or inserts a new one, and closes the window only once the store has accepted the
 * change. After a failure the store change is undone, and the window stays open with the edits
 * under an alert.
 */
#include "Quillmar/SmartLists/EditSmartListWindowController.h"

#include "SmartListCore/PasteListExtension.h"
#include "SmartListKit/EditSmartListView.h"

#include "QuillmarKit/PasteList.h"
#include "QuillmarKit/PersistenceController.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"

#include <QMessageBox>
#include <QVBoxLayout>

namespace {
const platform::Logger logger("EditSmartListWindow");

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"edit-smart-list.save-failed", "The smart list could not be saved."},
    {"edit-smart-list.save-failed-description", "Your changes are still in the editor. Try again, or cancel to discard them."},
    {"common.ok", "OK"},
});
} // namespace

EditSmartListWindowController::EditSmartListWindowController(WindowViewModel* windowViewModel, store::Context* context,
                                                             QWidget* parent)
    : EditSmartListWindowBase(windowViewModel, parent), m_context(context) {
    setObjectName(QStringLiteral("EditSmartListWindow"));
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(0, 0, 0, 0);
    resize(680, 340);
    logger.debug("EditSmartListWindowController windowDidLoad");
}

EditSmartListWindowController::~EditSmartListWindowController() { logger.debug("EditSmartListWindowController deinit"); }

store::Context* EditSmartListWindowController::context() const {
    return m_context ? m_context : PersistenceController::shared().viewContext();
}

void EditSmartListWindowController::configure(PasteList* list) {
    EditSmartListWindowBase::configure(list);
    // The ID is kept instead of the pointer, so save() can notice that the list has gone. An
    // invalid ID stands for a new list.
    m_listID = list ? list->objectID() : store::ObjectID();
    if (m_alert) m_alert->close();

    // Stays in use when there is no list or no rule can be read from it.
    FilterRule rule = SmartListModel::newListRule();
    if (list)
        if (auto stored = filterRule(*list)) rule = *stored;
    m_model = std::make_shared<SmartListModel>(rule, m_context);
    // Turns null when the window is destroyed, so a callback that the model still holds then does
    // nothing.
    QPointer<EditSmartListWindowController> self(this);
    m_model->cancelCallback = [self] {
        if (self) self->close();
    };
    m_model->saveCallback = [self](std::shared_ptr<SmartListModel> edited) {
        if (self) self->save(edited);
    };

    if (m_view) {
        body()->layout()->removeWidget(m_view);
        m_view->hide();
        // Deferred, so that a view still handling an event is not destroyed under it; hiding it
        // keeps it off screen until then.
        m_view->deleteLater();
    }
    m_view = new EditSmartListView(m_model, body());
    body()->layout()->addWidget(m_view);
}

bool EditSmartListWindowController::save(const std::shared_ptr<SmartListModel>& smartListModel) {
    store::Context* c = context();
    if (!c || !smartListModel) {
        showSaveFailed();
        return false;
    }
    const FilterRule rule = smartListModel->filterRule();
    PasteList* list = nullptr;
    bool created = false;
    bool saved = false;
    // Blocks until the work is done, so the locals captured by reference are filled in when it
    // returns.
    c->performAndWait([&] {
        if (m_listID.isValid()) list = c->existingObject<PasteList>(m_listID);
        if (!list) {
            // A new list, or one that went away while it was being edited (deleted on another
            // machine): the rule is kept in a new smart list rather than lost.
            list = c->insert<PasteList>();
            list->setListType(PasteList::smartListType);
            list->setListStyle(qint16(PasteListStyle::richList));
            created = true;
        }
        if (auto error = apply(*list, rule)) {
            logger.error("Encoding the smart list's rule failed: %{public}s", error->logDescription());
        } else if (auto error = c->save()) {
            logger.error("Saving the smart list failed: %{public}s", error->message);
        } else {
            // The return leaves just the lambda and skips the undo below.
            saved = true;
            return;
        }
        // Leave the store as it was; the edits stay in the editor.
        if (created) c->deleteObject(list);
        else c->refresh(list, false);
    });
    if (!saved) {
        showSaveFailed();
        return false;
    }

    // The views that follow the selection fetch again with the new rule.
    if (WindowViewModel* vm = windowViewModel()) {
        // Null for a newly inserted list, so a different list that is selected keeps its
        // selection.
        PasteList* edited = (m_listID.isValid() && !created) ? list : nullptr;
        if (vm->selectedList.get() == edited) {
            // Passing through null makes setting the same list again a real change of value.
            vm->selectedList = nullptr;
            vm->selectedList = edited;
        }
    }
    close();
    return true;
}

void EditSmartListWindowController::showSaveFailed() {
    if (m_alert) m_alert->close();
    auto* box = new QMessageBox(QMessageBox::Warning, platform::L10n::tr("edit-smart-list.save-failed"),
                                platform::L10n::tr("edit-smart-list.save-failed"), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("saveFailedAlert"));
    box->setInformativeText(platform::L10n::tr("edit-smart-list.save-failed-description"));
    box->addButton(platform::L10n::tr("common.ok"), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_alert = box;
    // Returns at once, so save() can report false while the alert is still showing.
    box->open();
}
