#pragma once
// The fuzz targets. Each takes one input and must neither crash, hang nor leak on any of them;
// a target that finds its own result inconsistent aborts.

#include <cstddef>
#include <cstdint>

namespace qmfuzz {

// RTF reading, then writing what was read and reading that again (same text).
int rtfReader(const uint8_t* data, size_t size);
// Picture decoding (with and without the SVG hint), fitting into a box and PNG encoding.
int imageDecoding(const uint8_t* data, size_t size);
// The cloud server's request decoder: HTTP heads and bodies, whole and in pieces, then the JSON
// request of the call (what decodes must decode again from its own encoding).
int cloudRequest(const uint8_t* data, size_t size);

} // namespace qmfuzz
