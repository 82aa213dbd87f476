#include "Quillmar/Capture/CaptureSave.h"

#include "Platform/Core/Logger.h"
#include "Quillmar/Common/SettingsKey.h"
#include "Quillmar/Capture/LinkMetadataHandOff.h"
#include "Quillmar/Capture/PasteItemFactory.h"
#include "Quillmar/Capture/SourceApplication.h"
#include "QuillmarKit/Application.h"
#include "QuillmarKit/PasteItem.h"

namespace {
// Copies of this size or more give back the memory they passed through once saved.
constexpr qint64 kLargeCaptureBytes = 1024 * 1024;
// The page cache such a copy is saved through.
constexpr int kLargeSaveCacheKiB = 1024;

const platform::Logger& log() {
    static const platform::Logger l("AppDelegate");
    return l;
}
} // namespace

CaptureSave::Outcome CaptureSave::savePasteboardSnapshot(Input input, store::Context& context,
                                                         const WillChange& willChange) {
    Application* app = nullptr;
    if (input.isRemote) app = Application::getOrCreateRemoteDeviceApp(context);
    else if (input.source) app = SourceApplication::getOrCreate(*input.source, context);
    if (app) {
        app->setCopyCount(app->copyCount() + 1);
        app->markUnsynced();
    }

    const PasteItemFactory::Result made = PasteItemFactory::createPasteItems(input.snapshot, app, context);
    if (willChange) willChange(made.updated);

    Outcome outcome;
    outcome.updated = made.updated;
    for (PasteItem* item : made.created) outcome.created << item->objectID();

    qint64 bytes = 0;
    for (const auto& item : input.snapshot.items())
        for (const PasteItemDataStruct& entry : item) bytes += entry.data.size();
    // The items hold the copy in its stored form now: the copy itself is not held through the
    // save as well.
    input.snapshot = UniversalPasteboard();

    // A large copy is written through a small page cache: its pages go out as they fill up
    // instead of all staying in memory until the commit.
    struct CacheLimit {
        store::Context& context;
        int previous = 0;
        bool set = false;
        ~CacheLimit() {
            if (set) context.setPageCacheSize(previous);
        }
    } cacheLimit{context};
    if (bytes >= kLargeCaptureBytes) {
        cacheLimit.previous = context.setPageCacheSize(-kLargeSaveCacheKiB);
        cacheLimit.set = true;
    }

    if (context.hasChanges()) {
        if (auto error = context.save()) {
            log().error("Saving the captured pasteboard failed (%ld new, %ld updated items): %{public}s",
                        outcome.created.size(), outcome.updated.size(), error->message);
            outcome.error = std::move(error);
            outcome.created.clear();
            outcome.updated.clear();
            context.rollback();
            return outcome;
        }
    }
    outcome.saved = true;
    // A large copy went through the store's page cache and the program's heap: both give that
    // memory back instead of holding it at its peak.
    if (bytes >= kLargeCaptureBytes) context.releaseCachedMemory();

    if (sharedDefaults().boolValue(SettingsKey::enableLinkPreview)) {
        for (PasteItem* item : made.created)
            if (const auto url = item->getURL()) LinkMetadataHandOff::addFetchMetadataOperation(*url, item->objectID());
    }
    return outcome;
}
