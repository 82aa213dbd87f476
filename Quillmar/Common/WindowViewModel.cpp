/*
 * Loads three published fields from the settings, follows one of them, and turns the reset
 * operations into sequences of commands for whoever subscribed. It also hands out a callback that
 * other threads may keep, tied to the model through a small shared relay.
 */
#include "Quillmar/Common/WindowViewModel.h"

#include "Quillmar/Common/SettingsKey.h"
#include "QuillmarKit/PasteList.h"

#include <mutex>

QString WindowViewModel::WindowType::logDescription() const {
    switch (kind) {
    case Kind::close: return QStringLiteral("close");
    // The tab is logged as its number, so the sync tab gives "preferences(2)".
    case Kind::preferences: return QStringLiteral("preferences(%1)").arg(int(tab));
    case Kind::editSmartList: return QStringLiteral("editSmartList");
    case Kind::editText: return QStringLiteral("editText");
    case Kind::floatPanel: return QStringLiteral("floatPanel");
    case Kind::welcome: return QStringLiteral("welcome");
    case Kind::standaloneWindow: return QStringLiteral("standaloneWindow");
    }
    return {};
}

// Shared by the model and each sender it hands out, so the mutex outlives the model for as long as
// a sender exists.
struct WindowViewModel::WillChangeRelay {
    std::mutex mutex;
    WindowViewModel* model = nullptr;
};

WindowViewModel::WindowViewModel(QObject* parent)
    : QObject(parent),
      stopMonitorPasteboard(sharedDefaults().boolValue(SettingsKey::stopMonitorPasteboard)),
      hideStatusBar(sharedDefaults().boolValue(SettingsKey::hideStatusBar)),
      enableNewPinFeature(sharedDefaults().boolValue(SettingsKey::enableNewPinWindowFeature)) {
    m_willChangeRelay = std::make_shared<WillChangeRelay>();
    m_willChangeRelay->model = this;
    // Only this setting is followed; the other two are read again only by readSettings.
    m_enableNewPinWindowObservation = sharedDefaults().observe(SettingsKey::enableNewPinWindowFeature, this, [this] {
        enableNewPinFeature = sharedDefaults().boolValue(SettingsKey::enableNewPinWindowFeature);
    });
}

WindowViewModel::~WindowViewModel() {
    QObject::disconnect(m_enableNewPinWindowObservation);
    // Before the subjects go: a sender running on another thread finishes first, later ones find no model.
    std::lock_guard lock(m_willChangeRelay->mutex);
    m_willChangeRelay->model = nullptr;
}

void WindowViewModel::readSettings() {
    stopMonitorPasteboard = sharedDefaults().boolValue(SettingsKey::stopMonitorPasteboard);
    hideStatusBar = sharedDefaults().boolValue(SettingsKey::hideStatusBar);
    enableNewPinFeature = sharedDefaults().boolValue(SettingsKey::enableNewPinWindowFeature);
}

std::function<void(const QList<store::ObjectID>&)> WindowViewModel::pasteItemsWillChangeSender() {
    return [relay = m_willChangeRelay](const QList<store::ObjectID>& updated) {
        // The lock is held for the whole send, which keeps the model alive meanwhile. The mutex is
        // not recursive, so a subscriber must not destroy the model or call a sender from within
        // the delivery.
        std::lock_guard lock(relay->mutex);
        if (relay->model) relay->model->pasteItemsWillInsertNewOrUpdateExists.send(updated);
    };
}

// The selected list is read after the quit command has been sent, so a change made by its
// subscribers by then counts. With no list selected, the first list is chosen.
void WindowViewModel::resetToDefaultState() {
    if (inSearchMode()) quitSearchMode.send();
    PasteList* list = selectedList();
    if (list && list->getPasteListType() == PasteListType::all) resetState.send();
    else selectList.send(SelectionTarget::first);
}

// Unlike resetToDefaultState, this does not look at the current list: the scroll and both
// selections are sent each time, the list before the item.
void WindowViewModel::resetForNewItem() {
    if (inSearchMode()) quitSearchMode.send();
    scrollList.send(ScrollDirection::top);
    selectList.send(SelectionTarget::first);
    selectItem.send(SelectionTarget::empty);
}

bool WindowViewModel::isHistoryListActive() const {
    if (inSearchMode()) return false;
    PasteList* list = selectedList();
    return list && list->getPasteListType() == PasteListType::all;
}
