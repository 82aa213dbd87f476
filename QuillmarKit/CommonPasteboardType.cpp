#include "QuillmarKit/CommonPasteboardType.h"

#include "QuillmarKit/UTType.h"

const QString CommonPasteboardType::string = QStringLiteral("public.utf8-plain-text");
const QString CommonPasteboardType::text = QStringLiteral("public.text");
const QString CommonPasteboardType::url = QStringLiteral("public.url");
const QString CommonPasteboardType::fileURL = QStringLiteral("public.file-url");
const QString CommonPasteboardType::html = QStringLiteral("public.html");
const QString CommonPasteboardType::rtf = QStringLiteral("public.rtf");
const QString CommonPasteboardType::pdf = QStringLiteral("com.adobe.pdf");
const QString CommonPasteboardType::png = QStringLiteral("public.png");
const QString CommonPasteboardType::jpeg = QStringLiteral("public.jpeg");
const QString CommonPasteboardType::tiff = QStringLiteral("public.tiff");
const QString CommonPasteboardType::image = QStringLiteral("public.image");
const QString CommonPasteboardType::appleIcon = QStringLiteral("com.apple.icns");
const QString CommonPasteboardType::color = QStringLiteral("com.apple.cocoa.pasteboard.color");

// Spelled out rather than built from the constants above: the order of initialisation of
// statics across files is not fixed, and other files' statics may read these lists.
const QStringList CommonPasteboardType::BaseUniformTypes = {
    QStringLiteral("public.file-url"), QStringLiteral("public.url"), QStringLiteral("public.image"),
    QStringLiteral("com.adobe.pdf"), QStringLiteral("public.text"),
};

const QStringList CommonPasteboardType::SupportedTypes = {
    QStringLiteral("public.file-url"), QStringLiteral("public.url"),  QStringLiteral("public.rtf"),
    QStringLiteral("public.html"),     QStringLiteral("public.utf8-plain-text"),
    QStringLiteral("public.png"),      QStringLiteral("public.jpeg"), QStringLiteral("public.tiff"),
    QStringLiteral("com.adobe.pdf"),
};

bool CommonPasteboardType::isTypeConformsTo(const QString& firstType, const QString& baseUniformType) {
    const auto first = UTType::make(firstType);
    const auto base = UTType::make(baseUniformType);
    return first && base && first->conforms(*base);
}

bool CommonPasteboardType::isPublicOrDeclared(const QString& identifier) {
    const auto t = UTType::make(identifier);
    return t && (t->isPublic() || t->isDeclared());
}
