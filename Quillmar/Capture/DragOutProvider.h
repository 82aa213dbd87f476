#pragma once
// What an item dragged out of the item view carries: the promise of an image file, the item's
// own drag type "app.quillmar.item" (the index path the view encoded) and every stored
// representation of the item. The image file is written only when a drop target asks for the
// file's URL: into a folder of its own inside the private temporary folder, under a file name
// that is safe whatever the item's title holds.

#include "QuillmarKit/PasteItemContent.h"

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include <optional>

class PasteItem;

class DragOutProvider : public QMimeData {
    Q_OBJECT
public:
    static constexpr char kItemDragType[] = "app.quillmar.item";
    // The format that asks for the promised file.
    static constexpr char kFilePromiseType[] = "text/uri-list";

    // `fileType`: the image type the file is written in (public.png or public.jpeg).
    // `fileName`: the promised file's name without extension; empty: the current date and time.
    DragOutProvider(const PasteItem& item, QByteArray indexPath, QString fileType, QString fileName = {});
    ~DragOutProvider() override;

    // In order: the file promise, the item drag type, each stored representation's type.
    QStringList writableTypes() const;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // The promised file: written on the first call, the same path afterwards; empty when it
    // could not be written (no picture, no folder).
    QString promisedFilePath() const;

    // "2025-03-08 14.05.09.png": the current date and time, then ".jpeg" for JPEG, else ".png".
    static QString promiseFileName(const QString& fileType);
    // A name that is one path component: no separators, control characters or leading dots,
    // at most 200 bytes in UTF-8 with its extension kept; "Image" when nothing is left.
    static QString sanitizedFileName(const QString& name);

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QStringList types() const;
    std::optional<QByteArray> storedData(const QString& type) const;
    std::optional<QByteArray> imageFileData() const;

    PasteItemContent m_content;
    QByteArray m_indexPath;
    QString m_fileType;
    QString m_fileName;
    mutable QString m_writtenPath;
};
