#pragma once
// The pasteboard types the store knows how to keep, and the root types an item is filed under.

#include <QString>
#include <QStringList>

// The constants are inline so that they are set before any static of a file that includes
// this header is initialised.
struct CommonPasteboardType {
    static inline const QString string = QStringLiteral("public.utf8-plain-text");
    static inline const QString text = QStringLiteral("public.text");
    static inline const QString url = QStringLiteral("public.url");
    static inline const QString fileURL = QStringLiteral("public.file-url");
    static inline const QString html = QStringLiteral("public.html");
    static inline const QString rtf = QStringLiteral("public.rtf");
    static inline const QString pdf = QStringLiteral("com.adobe.pdf");
    static inline const QString png = QStringLiteral("public.png");
    static inline const QString jpeg = QStringLiteral("public.jpeg");
    static inline const QString tiff = QStringLiteral("public.tiff");
    static inline const QString image = QStringLiteral("public.image");
    static inline const QString appleIcon = QStringLiteral("com.apple.icns");
    static inline const QString color = QStringLiteral("com.apple.cocoa.pasteboard.color");

    // The root types an item is filed under, tested in this order: the first one the item's
    // first type conforms to wins. A file URL conforms to a URL, so it comes first; an SVG
    // picture is both an image and XML text and counts as an image.
    static inline const QStringList BaseUniformTypes = {fileURL, url, image, pdf, text};
    // The types whose content the store turns into an item of its own kind, in order of
    // preference: when an item's first type is not one of them, the first of these that the
    // item offers decides its kind.
    static inline const QStringList SupportedTypes = {fileURL, url, rtf, html, string, png, jpeg, tiff, pdf};

    // True when both identifiers make types and `firstType` conforms to `baseUniformType`
    // (a type conforms to itself).
    static bool isTypeConformsTo(const QString& firstType, const QString& baseUniformType);
    // True when `identifier` makes a type that is public or declared in the type table.
    static bool isPublicOrDeclared(const QString& identifier);
};
