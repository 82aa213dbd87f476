/*
 * Implements the item type and the lookups that all pasteboards share, and decides which
 * pasteboard callers get. The shared lookups are built from the virtual itemCount(), types(index)
 * and data(index, type), so a subclass needs only those to be readable. The pasteboards themselves
 * sit in one registry behind a mutex, are made on first request and are handed out by reference.
 */
#include "Platform/Pasteboard/Pasteboard.h"

#include "Platform/Core/Logger.h"
#include "Platform/Pasteboard/MemoryPasteboard.h"
#include "Platform/Pasteboard/X11Clipboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringDecoder>

#include <map>
#include <mutex>

namespace pasteboard {

namespace {
const platform::Logger& log() {
    static const platform::Logger l("Pasteboard");
    return l;
}
} // namespace

PasteboardItem::PasteboardItem(std::vector<Representation> representations) {
    // Adding through setData() keeps each type unique: A=1, B=2, A=3 becomes A=3, B=2, with the
    // first place and the last data.
    for (auto& r : representations) setData(r.data, r.type);
}

QStringList PasteboardItem::types() const {
    QStringList out;
    for (const auto& r : m_representations) out << r.type;
    return out;
}

bool PasteboardItem::hasType(const QString& type) const {
    for (const auto& r : m_representations)
        if (r.type == type) return true;
    return false;
}

std::optional<QByteArray> PasteboardItem::data(const QString& type) const {
    for (const auto& r : m_representations)
        if (r.type == type) return r.data;
    return std::nullopt;
}

std::optional<QString> PasteboardItem::string(const QString& type) const {
    auto d = data(type);
    return d ? decodeUTF8(*d) : std::nullopt;
}

void PasteboardItem::setData(const QByteArray& data, const QString& type) {
    for (auto& r : m_representations)
        if (r.type == type) {
            r.data = data;
            return;
        }
    m_representations.push_back({type, data});
}

void PasteboardItem::setString(const QString& text, const QString& type) { setData(text.toUtf8(), type); }

std::optional<QString> decodeUTF8(const QByteArray& data) {
    // Stateless makes a sequence cut off at the end count as an error; a decoder with state would
    // wait for the missing bytes and report nothing wrong.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = decoder.decode(data);
    if (decoder.hasError()) return std::nullopt;
    return s;
}

Pasteboard::~Pasteboard() = default;

void Pasteboard::prepareForReading(std::function<void()> ready) {
    if (ready) ready();
}

void Pasteboard::discardReadData() {}

QStringList Pasteboard::types() {
    QStringList out;
    const int n = itemCount();
    for (int i = 0; i < n; ++i)
        for (const QString& t : types(i))
            if (!out.contains(t)) out << t;
    return out;
}

std::optional<QByteArray> Pasteboard::data(const QString& type) {
    const int n = itemCount();
    // Only the first item that lists the type is asked. If reading it fails the answer is none,
    // and later items are not tried.
    for (int i = 0; i < n; ++i)
        if (types(i).contains(type)) return data(i, type);
    return std::nullopt;
}

std::optional<QString> Pasteboard::string(const QString& type) {
    auto d = data(type);
    return d ? decodeUTF8(*d) : std::nullopt;
}

std::optional<QString> Pasteboard::availableType(const QStringList& candidates) {
    const QStringList offered = types();
    for (const QString& c : candidates)
        if (offered.contains(c)) return c;
    return std::nullopt;
}

std::vector<PasteboardItem> Pasteboard::readItems() {
    std::vector<PasteboardItem> out;
    const int n = itemCount();
    for (int i = 0; i < n; ++i) {
        PasteboardItem item;
        // A type that cannot be read is left out, but the item is still added, possibly empty, so
        // positions in the result match the pasteboard's indexes.
        for (const QString& t : types(i))
            if (auto d = data(i, t)) item.setData(*d, t);
        out.push_back(std::move(item));
    }
    return out;
}

namespace {
// Owns the pasteboards it has made, but not generalOverride, which belongs to the test that set it
// and has to outlive its use here.
struct Registry {
    std::mutex mutex;
    std::map<QString, std::unique_ptr<Pasteboard>> named;
    std::unique_ptr<Pasteboard> general;
    Pasteboard* generalOverride = nullptr;
};
Registry& registry() {
    static Registry r;
    return r;
}
} // namespace

Pasteboard& Pasteboard::general() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.generalOverride) return *r.generalOverride;
    // r.general stays empty on this path, so the first call after the application object exists
    // can still connect to the display.
    if (!r.general && !QCoreApplication::instance()) {
        // Too early to know the platform: an in-process stand-in, and the real one later.
        static MemoryPasteboard early(QString::fromLatin1(kGeneralName));
        return early;
    }
    if (!r.general) {
        // If connecting fails, the in-process pasteboard made below takes the place for good:
        // r.general is then set and no further attempt is made.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QString error;
            r.general = X11Clipboard::connect(QString(), &error);
            if (!r.general) log().error("Cannot reach the X11 clipboard: %{public}s", error);
        }
        if (!r.general) r.general = std::make_unique<MemoryPasteboard>(QString::fromLatin1(kGeneralName));
    }
    return *r.general;
}

Pasteboard& Pasteboard::withName(const QString& name) {
    // Has to come before the lock: general() takes the same mutex, which is not recursive.
    if (name == QLatin1String(kGeneralName)) return general();
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.named[name];
    if (!slot) slot = std::make_unique<MemoryPasteboard>(name);
    return *slot;
}

void Pasteboard::setGeneralForTesting(Pasteboard* pasteboard) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.generalOverride = pasteboard;
}

} // namespace pasteboard
