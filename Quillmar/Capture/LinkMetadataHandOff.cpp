#include "Quillmar/Capture/LinkMetadataHandOff.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

namespace {
std::mutex& handlerMutex() {
    static std::mutex m;
    return m;
}
LinkMetadataHandOff::Handler& handler() {
    static LinkMetadataHandOff::Handler h;
    return h;
}
} // namespace

void LinkMetadataHandOff::setHandler(Handler h) {
    std::lock_guard lock(handlerMutex());
    handler() = std::move(h);
}

void LinkMetadataHandOff::addFetchMetadataOperation(const QUrl& url, const store::ObjectID& objectID) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, [url, objectID] {
        Handler h;
        {
            std::lock_guard lock(handlerMutex());
            h = handler();
        }
        if (h) h(url, objectID);
    }, Qt::QueuedConnection);
}
