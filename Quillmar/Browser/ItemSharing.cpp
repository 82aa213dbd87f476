/*
 * Turns stored items into URLs or pasteboard data, asks the registered services whether they take
 * them, and builds a menu with one row per willing service. Control runs from makeShareMenu
 * through sharingObjects to servicesForItems, and goes through the last two again when a row is
 * triggered, ending in the service's perform. A service is a plain struct of callbacks; the
 * helpers in the sharing namespace pick the bytes, names and text for them. Rows keep a pointer to
 * the registry, so a registry passed in must outlive the menus made from it.
 */
#include "Quillmar/Browser/ItemSharing.h"

#include "Platform/Core/L10n.h"
#include "Platform/Core/Logger.h"
#include "Platform/Core/Paths.h"
#include "Platform/Desktop/DefaultApplications.h"
#include "Platform/Desktop/Opener.h"
#include "Platform/Pasteboard/PasteboardTypes.h"
#include "Quillmar/Capture/ItemOperations.h"
#include "QuillmarKit/AttributedString.h"
#include "QuillmarKit/PasteItem.h"

#include "Platform/Store/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const platform::Logger logger(QStringLiteral("PasteItemView"));

const platform::L10nTable kStrings(platform::kMainBundle, {
    {"common.share", "Share"},
    {"share.this-type-is-not-supported", "Share is not supported for this type"},
    {"share.mail", "Email"},
    {"share.save-to-file", "Save to File…"},
    {"share.copy-path", "Copy Path"},
    {"share.copy-paths", "Copy Paths"},
    {"share.open-with-%@", "Open with %@"},
    {"share.save-failed-title", "The file could not be saved"},
    {"share.mail-failed-title", "No mail program could be started"},
});

QString localized(const char* key) { return platform::L10n::tr(QString::fromLatin1(key)); }

// An item without a title is named after the current time. The time part uses dots, so 14:07:09
// becomes 14.07.09, because a colon is not allowed in file names on some file systems.
QString defaultName(const PasteItem& item) {
    if (auto title = item.getTitle()) return sanitizedFileName(*title);
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
}

void warn(QWidget* parent, const char* titleKey, const QString& detail) {
    // open() returns at once instead of blocking, so the box cannot live on the stack;
    // WA_DeleteOnClose frees it when the user dismisses it.
    auto* box = new QMessageBox(QMessageBox::Warning, localized(titleKey), detail, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// --- The built-in services ---

SharingService mailService() {
    SharingService s;
    s.identifier = QStringLiteral("app.quillmar.share.mail");
    s.title = localized("share.mail");
    s.image = QIcon::fromTheme(QStringLiteral("mail-send"));
    // Mail takes any non-empty list, mixed kinds included, since whatever cannot be attached goes
    // into the body as text.
    s.canPerform = [](const QList<SharingObject>& objects) { return !objects.isEmpty(); };
    s.perform = [](const QList<SharingObject>& objects, QWidget* parent) {
        desktop::MailDraft draft;
        QString body;
        // One call fills both halves of the draft: the returned paths are local files and written
        // images, while web links and texts arrive in body.
        draft.attachments = sharing::writeAttachments(objects, &body);
        draft.body = body;
        if (!desktop::composeMail(draft)) {
            warn(parent, "share.mail-failed-title", QString());
            return false;
        }
        return true;
    };
    return s;
}

SharingService saveToFileService() {
    SharingService s;
    s.identifier = QStringLiteral("app.quillmar.share.save-to-file");
    s.title = localized("share.save-to-file");
    s.image = QIcon::fromTheme(QStringLiteral("document-save-as"));
    s.canPerform = [](const QList<SharingObject>& objects) {
        // Asks fileContent itself, so the row is listed exactly when there is something to write.
        // For a local file this looks only at the file's metadata; its bytes are not read until
        // the save.
        return objects.size() == 1 && sharing::fileContent(objects.first()).has_value();
    };
    s.perform = [](const QList<SharingObject>& objects, QWidget* parent) {
        if (objects.size() != 1) return false;
        const auto content = sharing::fileContent(objects.first());
        if (!content) return false;
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString path = QFileDialog::getSaveFileName(parent, QString(), QDir(folder).filePath(content->fileName));
        // An empty path means the dialog was cancelled: false is returned without a warning,
        // unlike the real failures below.
        if (path.isEmpty()) return false;
        QByteArray bytes = content->bytes;
        // For a local file fileContent gives only the source path and leaves bytes empty, so the
        // content is read here, after the user has picked a target. It is read whole before the
        // target is opened.
        if (!content->sourceFile.isEmpty()) {
            QFile in(content->sourceFile);
            if (!in.open(QIODevice::ReadOnly)) {
                warn(parent, "share.save-failed-title", in.errorString());
                return false;
            }
            bytes = in.readAll();
        }
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed write leaves an existing file at that path as it was. The three steps below
        // short-circuit: commit is not reached after a short write.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            warn(parent, "share.save-failed-title", out.errorString());
            return false;
        }
        return true;
    };
    return s;
}

SharingService copyPathService() {
    SharingService s;
    s.identifier = QStringLiteral("app.quillmar.share.copy-path");
    s.title = localized("share.copy-path");
    s.image = QIcon::fromTheme(QStringLiteral("edit-copy"));
    s.canPerform = [](const QList<SharingObject>& objects) {
        if (objects.isEmpty()) return false;
        // One object that is not a local file is enough to refuse: two files and a web link give
        // no Copy Path row, although copyPaths by itself would skip the link.
        for (const SharingObject& o : objects)
            if (!o.isLocalFile()) return false;
        return true;
    };
    s.perform = [](const QList<SharingObject>& objects, QWidget*) { return sharing::copyPaths(objects); };
    return s;
}

// Both the check and the row title of Open with ask here, so they agree on the application. Two or
// more objects, or one that holds data instead of a URL, have no opening application.
std::optional<desktop::DesktopEntry> openingApplication(const QList<SharingObject>& objects) {
    if (objects.size() != 1 || !objects.first().url()) return std::nullopt;
    return desktop::defaultApplicationForURL(*objects.first().url());
}

SharingService openWithService() {
    SharingService s;
    s.identifier = QStringLiteral("app.quillmar.share.open-with");
    // The ellipsis stands in for the application name, which is not known until there are objects;
    // titleFor puts the real name in.
    s.title = platform::L10n::tr(QStringLiteral("share.open-with-%@"), QStringLiteral("…"));
    s.image = QIcon::fromTheme(QStringLiteral("document-open"));
    s.canPerform = [](const QList<SharingObject>& objects) {
        const auto app = openingApplication(objects);
        // When the default application is this program itself the row is left out, as opening
        // would only lead back here.
        return app && app->id != QLatin1String(platform::kBundleIdentifier);
    };
    s.perform = [](const QList<SharingObject>& objects, QWidget*) {
        if (objects.size() != 1 || !objects.first().url()) return false;
        const QUrl url = *objects.first().url();
        // Local files and other URLs take different openers; the file one wants a plain path, not
        // a file: URL.
        return url.isLocalFile() ? desktop::openFile(url.toLocalFile()) : desktop::openURL(url);
    };
    return s;
}

// The title a service shows for these objects (Open with names the application).
QString titleFor(const SharingService& service, const QList<SharingObject>& objects) {
    // The identifier must be spelled as in openWithService, and the one below as in
    // copyPathService; a mismatch would quietly fall through to the generic title.
    if (service.identifier == QLatin1String("app.quillmar.share.open-with"))
        if (const auto app = openingApplication(objects)) {
            const QIcon icon = QIcon::fromTheme(app->icon);
            Q_UNUSED(icon);
            return platform::L10n::tr(QStringLiteral("share.open-with-%@"), app->name);
        }
    // The plural needs two or more objects: one file reads "Copy Path", three read "Copy Paths".
    if (service.identifier == QLatin1String("app.quillmar.share.copy-path") && objects.size() > 1) return localized("share.copy-paths");
    return service.title;
}

} // namespace

// --- Objects ---

QList<SharingObject> sharingObjects(const QList<PasteItem*>& items) {
    QList<SharingObject> out;
    for (PasteItem* item : items) {
        // Null and deleted items are passed over, so the result can be shorter than the input and
        // positions in the two lists need not match.
        if (!item || item->isDeleted()) continue;
        ShareObject o = shareObject(*item);
        if (!o.ok()) continue; // a file link that cannot be read: left out, as the others go on
        SharingObject s;
        // The visitor names its return type because std::visit needs the same type from every
        // alternative; each one is converted into the variant that SharingObject holds.
        s.value = std::visit([](auto&& v) -> std::variant<QUrl, pasteboard::PasteboardItem> { return v; }, o.object);
        s.suggestedName = defaultName(*item);
        out << s;
    }
    return out;
}

// --- Registry ---

SharingServiceRegistry& SharingServiceRegistry::shared() {
    // The lambda runs once, on the first call, so the built-in services are registered before
    // anyone sees the registry. Services added later come after them in the menus.
    static SharingServiceRegistry registry = [] {
        SharingServiceRegistry r;
        for (SharingService& s : builtInServices()) r.registerService(std::move(s));
        return r;
    }();
    return registry;
}

QList<SharingService> SharingServiceRegistry::builtInServices() {
    return {mailService(), saveToFileService(), copyPathService(), openWithService()};
}

// Identifiers should be unique: a triggered row finds its service again by identifier and runs the
// first match. Registration order is menu order.
void SharingServiceRegistry::registerService(SharingService service) { m_services << std::move(service); }

QList<SharingService> SharingServiceRegistry::servicesForItems(const QList<SharingObject>& objects) const {
    QList<SharingService> out;
    // A service without a canPerform callback is never listed, since calling an empty
    // std::function would throw.
    for (const SharingService& s : m_services)
        if (s.canPerform && s.canPerform(objects)) out << s;
    return out;
}

// --- Helpers ---

namespace sharing {

QString textOf(const pasteboard::PasteboardItem& data) {
    // A plain string that is present ends the search even when it is empty; HTML and then RTF are
    // tried only when there is no such entry or the one before cannot be parsed.
    if (auto s = data.string(QString::fromLatin1(pasteboard::types::kString))) return *s;
    if (auto html = data.data(QString::fromLatin1(pasteboard::types::kHTML)))
        if (auto a = AttributedString::fromHTML(*html)) return a->string();
    if (auto rtf = data.data(QString::fromLatin1(pasteboard::types::kRTF)))
        if (auto a = AttributedString::fromRTF(*rtf)) return a->string();
    return QString();
}

std::pair<QByteArray, QString> imageOf(const pasteboard::PasteboardItem& data) {
    using namespace pasteboard::types;
    // The order is the preference: data with both JPEG and TIFF gives the JPEG and "jpeg". An
    // entry that is present but empty does not count, and the next type is tried.
    for (const auto& [type, ext] : {std::pair{kPNG, "png"}, std::pair{kJPEG, "jpeg"}, std::pair{kTIFF, "tiff"}})
        if (auto bytes = data.data(QString::fromLatin1(type)); bytes && !bytes->isEmpty()) return {*bytes, QString::fromLatin1(ext)};
    return {};
}

// Tries the URL first, then an image, then RTF, then text, and the first that fits decides both
// bytes and extension. Nullopt means nothing can be written, which also hides the Save to File
// row.
std::optional<FileContent> fileContent(const SharingObject& object) {
    FileContent c;
    const QString base = object.suggestedName.isEmpty() ? QStringLiteral("Quillmar") : object.suggestedName;
    if (const QUrl* url = object.url()) {
        if (url->isLocalFile()) {
            const QFileInfo info(url->toLocalFile());
            // A missing path or a folder is refused here, as only a regular file can be copied
            // byte by byte.
            if (!info.isFile()) return std::nullopt;
            c.sourceFile = info.absoluteFilePath();
            c.fileName = info.fileName();
            return c;
        }
        // A web link becomes a one-line text file: the link, a line end, and the name base.txt.
        c.bytes = url->toString().toUtf8() + '\n';
        c.fileName = base + ".txt";
        return c;
    }
    // The variant has two alternatives and the URL was handled above, so data() cannot be null
    // here.
    const pasteboard::PasteboardItem& data = *object.data();
    if (auto [bytes, ext] = imageOf(data); !bytes.isEmpty()) {
        c.bytes = bytes;
        c.fileName = base + "." + ext;
        return c;
    }
    // RTF is kept only when there is no plain string beside it. With both, the file is a .txt of
    // the string; with HTML alone it is a .txt of the text taken from the HTML.
    if (auto rtf = data.data(QString::fromLatin1(pasteboard::types::kRTF)); rtf && !data.hasType(QString::fromLatin1(pasteboard::types::kString))) {
        c.bytes = *rtf;
        c.fileName = base + ".rtf";
        return c;
    }
    const QString text = textOf(data);
    if (text.isEmpty()) return std::nullopt;
    c.bytes = text.toUtf8();
    c.fileName = base + ".txt";
    return c;
}

bool copyPaths(const QList<SharingObject>& objects) {
    QStringList paths;
    for (const SharingObject& o : objects)
        if (o.isLocalFile()) paths << o.url()->toLocalFile();
    // Checked before the pasteboard is cleared, so a call without local files leaves the user's
    // clipboard alone.
    if (paths.isEmpty()) return false;
    pasteboard::Pasteboard& board = pasteboard::Pasteboard::general();
    board.clearContents();
    pasteboard::PasteboardItem item;
    item.setString(paths.join('\n'), QString::fromLatin1(pasteboard::types::kString));
    return board.writeItem(item);
}

// Local files are attached where they lie, without a copy; only images held as data are written
// out. The written files stay on disk after the return, because the caller passes their paths on
// to the mail draft.
QStringList writeAttachments(const QList<SharingObject>& objects, QString* bodyText) {
    QStringList attachments;
    QStringList body;
    const QString folder = QDir(platform::paths::privateTempDir()).filePath(QStringLiteral("Sharing"));
    for (const SharingObject& o : objects) {
        if (const QUrl* url = o.url()) {
            if (url->isLocalFile()) attachments << url->toLocalFile();
            else body << url->toString();
            continue;
        }
        const auto& data = *o.data();
        // An image wins over text in the same data, so an object goes either to the attachments or
        // to the body, not to both.
        if (auto [bytes, ext] = imageOf(data); !bytes.isEmpty()) {
            platform::paths::makePrivateFolder(folder);
            const QString path = QDir(folder).filePath(o.suggestedName + "." + ext);
            QSaveFile f(path);
            const bool opened = f.open(QIODevice::WriteOnly);
            // The permissions are narrowed to the owner between opening and writing, before any of
            // the content is in the file.
            if (opened) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (opened && f.write(bytes) == bytes.size() && f.commit()) attachments << path;
            else logger.error("Cannot write the attachment %{public}s: %{public}s", QFileInfo(path).fileName(), f.errorString());
            // An image that could not be written is logged and dropped; its text is not used
            // instead, and the other objects go on.
            continue;
        }
        const QString text = textOf(data);
        if (!text.isEmpty()) body << text;
    }
    // Overwrites the caller's string instead of appending to it. Two links and a text come out as
    // three paragraphs with blank lines between them; null means the caller does not want the
    // body.
    if (bodyText) *bodyText = body.join(QStringLiteral("\n\n"));
    return attachments;
}

} // namespace sharing

// --- Menus ---

QMenu* makeShareMenu(const QList<PasteItem*>& items, QWidget* parent, SharingServiceRegistry* registry) {
    SharingServiceRegistry* reg = registry ? registry : &SharingServiceRegistry::shared();
    auto* menu = new QMenu(localized("common.share"), parent);
    menu->setObjectName(QStringLiteral("shareMenu"));
    const QList<SharingObject> objects = sharingObjects(items);
    const QList<SharingService> services = reg->servicesForItems(objects);
    // With the built-in services this happens only when no object is left, since mail takes any
    // non-empty list.
    if (services.isEmpty()) {
        QAction* none = menu->addAction(localized("share.this-type-is-not-supported"));
        none->setEnabled(false);
        return menu;
    }
    // The items are found again by identity when a row fires: they may be gone by then.
    QList<store::ObjectID> ids;
    // Runs parallel to ids, so contexts[k] belongs to ids[k]. The QPointer turns null when a
    // context is destroyed, and its items are then skipped.
    QList<QPointer<store::ManagedObjectContext>> contexts;
    for (PasteItem* item : items)
        if (item) {
            ids << item->objectID();
            contexts << item->managedObjectContext();
        }
    for (int i = 0; i < services.size(); ++i) {
        QAction* action = menu->addAction(services[i].image, titleFor(services[i], objects));
        // The identifier also sits on the action, so a row can be recognised without relying on
        // its translated title.
        action->setData(services[i].identifier);
        const QString identifier = services[i].identifier;
        QObject::connect(action, &QAction::triggered, menu, [reg, ids, contexts, identifier, parent] {
            QList<PasteItem*> current;
            for (int k = 0; k < ids.size(); ++k)
                if (contexts[k])
                    if (auto* item = contexts[k]->existingObject<PasteItem>(ids[k]); item && !item->isDeleted()) current << item;
            // If the service no longer takes the items, or none are left, the loop below finds no
            // match and the click does nothing.
            const QList<SharingObject> now = sharingObjects(current);
            // The service chosen, if it still takes what the items are now.
            for (const SharingService& s : reg->servicesForItems(now))
                if (s.identifier == identifier) {
                    s.perform(now, parent);
                    return;
                }
        });
    }
    return menu;
}

void showShareMenu(const QList<PasteItem*>& items, QWidget* anchor, std::function<void(bool)> done) {
    QMenu* menu = makeShareMenu(items, anchor);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by both handlers and the queued call, because the last of these may run when the menu
    // is already gone. It records that a row was chosen, not that the service succeeded.
    auto chosen = std::make_shared<bool>(false);
    QObject::connect(menu, &QMenu::triggered, menu, [chosen](QAction*) { *chosen = true; });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, chosen, done] {
        // The triggered signal comes after aboutToHide: decide at the next turn.
        QMetaObject::invokeMethod(qApp, [chosen, done] {
            if (done) done(*chosen);
        }, Qt::QueuedConnection);
    });
    // The menu's corner goes to the anchor's lower left: an anchor 24 pixels high gives the local
    // point (0, 24). Without an anchor the mouse position is used.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    menu->popup(at);
}
