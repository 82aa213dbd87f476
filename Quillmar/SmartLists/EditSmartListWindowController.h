#pragma once
// The edit-smart-list window: the rule editor for one smart list, or for a new one. Save writes
// the rule into the list (or a new smart list) on the view context and saves the store; the list
// views refetch when the edited list is the one on show. A save that fails leaves the window
// open with the user's edits and says so.

#include "Quillmar/Common/OnDemandWindows.h"
#include "Quillmar/SmartLists/SmartListModel.h"
#include "SmartListKit/EditSmartListView.h"

#include "Platform/Store/ManagedObjectContext.h"

#include <QMessageBox>
#include <QPointer>

#include <memory>

class EditSmartListWindowController : public EditSmartListWindowBase {
    Q_OBJECT
public:
    // `context`: where lists are read and written (null: the shared store's view context).
    explicit EditSmartListWindowController(WindowViewModel* windowViewModel, store::Context* context = nullptr,
                                           QWidget* parent = nullptr);
    ~EditSmartListWindowController() override;

    // Edits the list's rule (its stored rule, or the new-list rule when it has none that reads),
    // or, for null, a new smart list. Replaces whatever the window showed before.
    void configure(PasteList* list) override;

    // Writes the model's rule and saves; true when saved (the window then closes). On failure
    // the store is left as it was, an alert says so and the window stays open.
    bool save(const std::shared_ptr<SmartListModel>& smartListModel);

    EditSmartListView* editorView() const { return m_view; }
    std::shared_ptr<SmartListModel> smartListModel() const { return m_model; }
    // The alert of the last failed save while it is shown.
    QMessageBox* saveFailedAlert() const { return m_alert; }

private:
    store::Context* context() const;
    void showSaveFailed();

    store::Context* m_context;
    store::ObjectID m_listID;
    std::shared_ptr<SmartListModel> m_model;
    QPointer<EditSmartListView> m_view;
    QPointer<QMessageBox> m_alert;
};
