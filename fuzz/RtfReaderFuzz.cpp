#include "fuzz/FuzzTargets.h"

#include "QuillmarKit/AttributedString.h"
#include "QuillmarKit/RTFReader.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

int qmfuzz::rtfReader(const uint8_t* data, size_t size) {
    QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    // Most inputs would stop at the signature check; let them reach the parser.
    if (!RTFReader::looksLikeRTF(in)) in.prepend("{\\rtf1 ");
    const auto s = AttributedString::fromRTF(in);
    if (!s) std::abort(); // the signature is there, so reading must succeed
    const auto again = AttributedString::fromRTF(s->toRTF());
    if (!again || again->string() != s->string()) {
        std::fprintf(stderr, "RTF round trip changed the text\n");
        std::abort();
    }
    return 0;
}
