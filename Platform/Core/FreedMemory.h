#pragma once
// Memory the program freed goes back to the system. The C library keeps freed blocks for later
// allocations; after a large, short-lived working set (a whole list read, a large copy decoded)
// the resident size would stay at its peak. A request schedules one release shortly after, on
// the main thread, however many requests come in meanwhile.
//
//   platform::giveLargeBlocksBackWhenFreed(); // once, in main()
//   platform::releaseFreedMemorySoon(); // any thread

namespace platform {
// From now on blocks of kLargeBlockBytes or more (a copied picture, its stored form, a decoded
// image) are mapped from the system one by one and unmapped when freed. The C library would
// otherwise raise that bound after the first such block is freed and serve the next ones
// from its heap, where the memory stays resident, or leaves holes, after the picture is
// gone. Called once at the start of the process.
void giveLargeBlocksBackWhenFreed();
inline constexpr long kLargeBlockBytes = 256 * 1024;

void releaseFreedMemorySoon();
// Releases at once (what the scheduled release runs); false where the C library cannot.
bool releaseFreedMemoryNow();
} // namespace platform
