#pragma once
// The pasteboard types the store knows how to keep, and the root types an item is filed under.

#include <QString>
#include <QStringList>

struct CommonPasteboardType {
    static const QString string;    // "public.utf8-plain-text"
    static const QString text;      // "public.text"
    static const QString url;       // "public.url"
    static const QString fileURL;   // "public.file-url"
    static const QString html;      // "public.html"
    static const QString rtf;       // "public.rtf"
    static const QString pdf;       // "com.adobe.pdf"
    static const QString png;       // "public.png"
    static const QString jpeg;      // "public.jpeg"
    static const QString tiff;      // "public.tiff"
    static const QString image;     // "public.image"
    static const QString appleIcon; // "com.apple.icns"
    static const QString color;     // "com.apple.cocoa.pasteboard.color"

    // The root types an item is filed under, tested in this order: the first one the item's
    // first type conforms to wins. A file URL conforms to a URL, so it comes first; an SVG
    // picture is both an image and XML text and counts as an image.
    static const QStringList BaseUniformTypes;
    // The types whose content the store turns into an item of its own kind, in order of
    // preference: when an item's first type is not one of them, the first of these that the
    // item offers decides its kind.
    static const QStringList SupportedTypes;

    // True when both identifiers make types and `firstType` conforms to `baseUniformType`
    // (a type conforms to itself).
    static bool isTypeConformsTo(const QString& firstType, const QString& baseUniformType);
    // True when `identifier` makes a type that is public or declared in the type table.
    static bool isPublicOrDeclared(const QString& identifier);
};
