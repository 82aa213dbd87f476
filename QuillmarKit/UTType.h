#pragma once
// Type identifiers: our own table of the reverse-DNS type names that the clipboard vocabulary
// uses ("public.utf8-plain-text", "public.png", "com.adobe.pdf" ...), with what each one
// conforms to, its MIME types and its file-name extensions.
//
// A type can be made for any well-formed identifier. It is "declared" when the table knows it
// and "public" when its identifier lies in the "public." domain. An identifier the table does
// not know conforms only to itself. Types made from an unknown file-name extension or MIME type
// are dynamic ("dyn." identifiers) and conform to "public.data".

#include <QString>
#include <QStringList>

#include <optional>

class UTType {
public:
    // A type for `identifier`, or none when the text is not a type identifier (empty, or
    // containing white space or control characters).
    static std::optional<UTType> make(const QString& identifier);
    // The type whose file-name extension is `ext` (without the dot, any case) and that
    // conforms to `conformingTo`; a dynamic type conforming to "public.data" when no declared
    // type has that extension. None for an empty extension or when the type found does not
    // conform to `conformingTo`.
    static std::optional<UTType> fromFilenameExtension(const QString& ext,
                                                       const QString& conformingTo = QStringLiteral("public.data"));
    // The declared type for a MIME type ("image/png", "text/plain;charset=utf-8"; parameters
    // other than the charset are ignored, case does not matter); none when no type has it.
    static std::optional<UTType> fromMIMEType(const QString& mimeType);

    const QString& identifier() const { return m_identifier; }
    bool isDeclared() const;
    bool isPublic() const { return m_identifier.startsWith(QLatin1String("public.")); }
    bool isDynamic() const { return m_identifier.startsWith(QLatin1String("dyn.")); }

    // True when this type is `other` or one of its descendants (transitively).
    bool conforms(const UTType& other) const;
    bool conforms(const QString& otherIdentifier) const;
    // The direct parents, in the table's order.
    QStringList parents() const;
    QStringList mimeTypes() const;
    QString preferredMIMEType() const;          // empty when none
    QStringList filenameExtensions() const;
    QString preferredFilenameExtension() const; // empty when none

    bool operator==(const UTType& o) const { return m_identifier == o.m_identifier; }
    bool operator!=(const UTType& o) const { return !(*this == o); }

    // The identifiers the table declares, in table order.
    static QStringList declaredIdentifiers();

private:
    explicit UTType(QString identifier) : m_identifier(std::move(identifier)) {}
    QString m_identifier;
};
