#pragma once
// Sharing stored items with the rest of the desktop: a registry of sharing services of our own
// (mail, save to a file, copy the file path, open with the default application), the Share
// submenu of the item context menu and the quick preview's Share button.
//
//   QMenu* share = makeShareMenu(selectedItems, parent);     // "Share" with one row per service
//   showShareMenu(items, anchorButton);                       // the same menu popped up at a view
//
// Each item hands on one object: its link, else its file, else its first stored data entry, else
// all its stored data (shareObject()); an item whose file link cannot be read is left out. A
// menu row recomputes the objects from the items when it fires (items deleted meanwhile are
// skipped), so nothing is cached between building the menu and choosing from it.

#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Store/Types.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <variant>

class PasteItem;
class QMenu;
class QWidget;

namespace store {
class ManagedObjectContext;
}

// What one item hands to a service: a URL (a web link or a local file) or data.
struct SharingObject {
    std::variant<QUrl, pasteboard::PasteboardItem> value;
    // A default name for a file made from it (the item's title or the date).
    QString suggestedName;

    const QUrl* url() const { return std::get_if<QUrl>(&value); }
    const pasteboard::PasteboardItem* data() const { return std::get_if<pasteboard::PasteboardItem>(&value); }
    bool isLocalFile() const { return url() && url()->isLocalFile(); }
};

// The objects of `items`, in their order; items whose file link cannot be read are left out.
QList<SharingObject> sharingObjects(const QList<PasteItem*>& items);

struct SharingService {
    QString identifier;          // "app.quillmar.share.mail"
    QString title;               // menu text
    QIcon image;
    // Whether the service takes these objects (it is listed only then).
    std::function<bool(const QList<SharingObject>&)> canPerform;
    // Performs the service; false when it could not be done (it says why itself).
    std::function<bool(const QList<SharingObject>&, QWidget* parent)> perform;
};

class SharingServiceRegistry {
public:
    // The program's registry with the built-in services.
    static SharingServiceRegistry& shared();
    SharingServiceRegistry() = default;

    void registerService(SharingService service);
    QList<SharingService> services() const { return m_services; }
    // The services that take `objects`, in registration order.
    QList<SharingService> servicesForItems(const QList<SharingObject>& objects) const;

    // The built-in services, in their menu order: mail, save to file, copy path, open with.
    static QList<SharingService> builtInServices();

private:
    QList<SharingService> m_services;
};

namespace sharing {
// The text of a data object for mail bodies and text files: its plain text, else the text of
// its HTML or RTF; empty when it has none.
QString textOf(const pasteboard::PasteboardItem& data);
// The image data of a data object and its file extension ("png", "jpeg", "tiff"); empty when
// it has none.
std::pair<QByteArray, QString> imageOf(const pasteboard::PasteboardItem& data);
// The bytes "Save to File" writes for an object and the file name it proposes.
struct FileContent {
    QByteArray bytes;
    QString fileName;
    QString sourceFile; // for a local file: the file itself is copied
};
std::optional<FileContent> fileContent(const SharingObject& object);
// Copies the files' paths, one a line, to the clipboard as plain text.
bool copyPaths(const QList<SharingObject>& objects);
// Writes what the mail service attaches to the private temporary folder; the files' paths.
QStringList writeAttachments(const QList<SharingObject>& objects, QString* bodyText);
} // namespace sharing

// "Share" with one row per service that takes the items' objects, or the one disabled row
// "Share is not supported for this type". `context` finds the items again when a row fires
// (null: the items' own context).
QMenu* makeShareMenu(const QList<PasteItem*>& items, QWidget* parent, SharingServiceRegistry* registry = nullptr);
// The same menu, popped up below `anchor`; it deletes itself when closed. `done` is told when it
// closes (true: a service was chosen).
void showShareMenu(const QList<PasteItem*>& items, QWidget* anchor, std::function<void(bool chosen)> done = {});
