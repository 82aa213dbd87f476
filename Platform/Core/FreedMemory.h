#pragma once
// Memory the program freed goes back to the system. The C library keeps freed blocks for later
// allocations; after a large, short-lived working set (a whole list read, a large copy decoded)
// the resident size would stay at its peak. A request schedules one release shortly after, on
// the main thread, however many requests come in meanwhile.
//
//   platform::releaseFreedMemorySoon(); // any thread

namespace platform {
void releaseFreedMemorySoon();
// Releases at once (what the scheduled release runs); false where the C library cannot.
bool releaseFreedMemoryNow();
} // namespace platform
