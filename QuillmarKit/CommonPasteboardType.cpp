/*
 * Answers questions about type identifiers by turning the strings into UTType values first; an
 * identifier that makes no type gives false, not an error.
 */
#include "QuillmarKit/CommonPasteboardType.h"

#include "QuillmarKit/UTType.h"

bool CommonPasteboardType::isTypeConformsTo(const QString& firstType, const QString& baseUniformType) {
    const auto first = UTType::make(firstType);
    const auto base = UTType::make(baseUniformType);
    return first && base && first->conforms(*base);
}

bool CommonPasteboardType::isPublicOrDeclared(const QString& identifier) {
    const auto t = UTType::make(identifier);
    return t && (t->isPublic() || t->isDeclared());
}
