#pragma once
// Where a capture hands the links of newly stored items for their titles to be fetched. The
// fetch queue installs its handler; until one is installed the links are dropped.

#include "Platform/Store/Types.h"

#include <QUrl>

#include <functional>

struct LinkMetadataHandOff {
    using Handler = std::function<void(const QUrl& url, const store::ObjectID& objectID)>;
    // Replaces the handler (an empty one drops links). Thread-safe.
    static void setHandler(Handler handler);
    // Queues a fetch of `url` for the stored item `objectID`: the handler is called on the main
    // thread, after this call returns. Callable from any thread.
    static void addFetchMetadataOperation(const QUrl& url, const store::ObjectID& objectID);
};
