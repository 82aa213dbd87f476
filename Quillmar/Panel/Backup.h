#pragma once
// The backup file of the database window: the whole store written to one JSON document, and
// such a document merged back into a store.
//
//   // on the store's writer queue, with a context of its own:
//   backup::ExportResult done = backup::exportStore(context, saveFile, progress);
//   backup::ImportResult merged = backup::importStore(context, path, progress);
//
// Both go through the store one record at a time, so their memory does not grow with the number
// of items. The export holds every list but the All list, every item (also those removed from
// the All list), every application record and every exclusion rule. The import first reads the
// whole document without touching the store (a malformed or truncated file imports nothing),
// then creates what the store lacks: applications by bundle identifier, exclusion rules by
// their application's bundle identifier, lists by name, items by checksum; nothing that exists
// is changed, and everything it creates is marked unsynced. When a save fails on the way, what
// the import had already saved is deleted again.

#include "QuillmarKit/QuillmarStruct.h"

#include "Platform/Store/ManagedObjectContext.h"

#include <QDateTime>
#include <QIODevice>
#include <QString>

#include <functional>
#include <optional>

namespace backup {

// Called on the worker's queue after each record with the records done and the records in all.
using ProgressHandler = std::function<void(qint64 counter, qint64 total)>;

struct ExportResult {
    std::optional<QString> error; // why the export failed; none on success
    qint64 itemsWritten = 0;      // the item copies in the document
};

// Writes the document of the store behind `context` to `device` (opened for writing).
ExportResult exportStore(store::Context& context, QIODevice& device, const ProgressHandler& progress = {});

struct ImportResult {
    std::optional<QString> error; // why nothing was imported; none on success
    qint64 itemsCreated = 0;      // new items (copies already stored are skipped)
    qint64 itemsInDocument = 0;
};

struct ImportOptions {
    int itemsPerSave = 500;
    qint64 maxRecordBytes = QuillmarStructStreamReader::kDefaultMaxRecordBytes;
};

// Merges the document in the file at `path` into the store behind `context`.
ImportResult importStore(store::Context& context, const QString& path, const ProgressHandler& progress = {},
                         const ImportOptions& options = {});

// "Quillmar-Export-yyyy-MM-dd-HH-mm.json" for that moment, in local time.
QString exportFileName(const QDateTime& now = QDateTime::currentDateTime());

} // namespace backup
