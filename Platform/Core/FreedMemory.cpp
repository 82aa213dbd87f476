#include "Platform/Core/FreedMemory.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {
// Long enough for what follows a large working set (a repaint, the next rows) to settle.
constexpr int kDelayMs = 500;
std::atomic<bool> pending{false};
} // namespace

void giveLargeBlocksBackWhenFreed() {
#if defined(__GLIBC__)
    // A fixed bound: the library no longer moves it up as large blocks are freed.
    mallopt(M_MMAP_THRESHOLD, int(kLargeBlockBytes));
#endif
}

bool releaseFreedMemoryNow() {
#if defined(__GLIBC__)
    malloc_trim(0);
    return true;
#else
    return false;
#endif
}

void releaseFreedMemorySoon() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || pending.exchange(true)) return;
    QMetaObject::invokeMethod(app, [] {
        QTimer::singleShot(kDelayMs, QCoreApplication::instance(), [] {
            pending = false;
            releaseFreedMemoryNow();
        });
    }, Qt::QueuedConnection);
}

} // namespace platform
