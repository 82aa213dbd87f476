#pragma once
// What items dragged out of the item view carry, as one drag's data: the item drag type
// "app.quillmar.item" (the payload the view encoded, see ItemDragPayload.h), every item's
// representations (under our type identifiers and under the MIME types other programs read;
// texts of several items joined line by line), and for image items the promise of an image
// file. A promised file is written only when a drop target asks for the drag's URIs: into a
// folder of this drag inside the private temporary folder, under a name that is safe whatever
// the item's title holds and that no other promise of this run used. Each entry keeps a copy of
// its item's content, so a file holds the picture of the item that was dragged, whatever the
// view shows by the time of the drop.

#include "Platform/Pasteboard/Pasteboard.h"
#include "QuillmarKit/PasteItemContent.h"

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class PasteItem;

class DragOutProvider : public QMimeData {
    Q_OBJECT
public:
    static constexpr char kItemDragType[] = "app.quillmar.item";
    // The format that asks for the promised files (with the other items' links).
    static constexpr char kFilePromiseType[] = "text/uri-list";

    // One dragged item.
    struct Entry {
        // What the item puts on the drag (all stored types, or its plain-text form).
        pasteboard::PasteboardItem pasteboardItem;
        // An image item: the promised file's type (public.png or public.jpeg) and content.
        bool promisesFile = false;
        QString fileType;
        QString fileName; // without extension; empty: the current date and time
        PasteItemContent content;
    };
    // The entry of an image item: its stored data, and a file in `fileType`.
    static Entry imageEntry(const PasteItem& item, QString fileType, QString fileName = {});

    DragOutProvider(QByteArray itemPayload, std::vector<Entry> entries);
    // One image item (the form of a single dragged picture).
    DragOutProvider(const PasteItem& item, QByteArray itemPayload, QString fileType, QString fileName = {});
    ~DragOutProvider() override;

    // In order: the file promise (when there is one), the item drag type, each type identifier
    // of the items' representations.
    QStringList writableTypes() const;

    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

    // The promised files, in item order: written on the first call, the same paths afterwards;
    // a file that could not be written (no picture, no folder) is left out.
    QStringList promisedFilePaths() const;
    QString promisedFilePath() const { return promisedFilePaths().value(0); }

    // "2025-03-08 14.05.09.png": the current date and time, then ".jpeg" for JPEG, else ".png";
    // a second name of the same second in this run gets " 2", " 3" ... before the extension.
    static QString promiseFileName(const QString& fileType);
    // A name that is one path component: no separators, control characters or leading dots,
    // at most 200 bytes in UTF-8 with its extension kept; "Image" when nothing is left.
    static QString sanitizedFileName(const QString& name);

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QStringList uris() const;
    std::optional<QByteArray> storedData(const QString& type) const;
    QString writePromise(size_t index) const;

    QByteArray m_payload;
    std::vector<Entry> m_entries;
    std::vector<std::pair<QString, QByteArray>> m_targets; // MIME targets and their answers
    QStringList m_linkURIs;                                 // the items' own links and files
    mutable std::vector<std::optional<QString>> m_written;  // per entry: the written path ("" failed)
    mutable QString m_folder;
};
