#include "Platform/Pasteboard/X11Clipboard.h"

#include "Platform/Core/Logger.h"
#include "Platform/Pasteboard/MimeTypes.h"

#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace pasteboard {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const platform::Logger& log() {
    static const platform::Logger l("X11Clipboard");
    return l;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XPtr = std::unique_ptr<T, FreeDeleter>;

// Requests for our data that must go in parts (ICCCM INCR).
struct Transfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    QByteArray data;
    qsizetype offset = 0;
    bool finished = false; // the closing empty part was written
    Clock::time_point lastActivity;
};

constexpr auto kTransferIdle = std::chrono::seconds(10);

} // namespace

struct X11Clipboard::Impl {
    X11Clipboard* q = nullptr;
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    uint8_t xfixesFirstEvent = 0;
    uint32_t chunkSize = 0;
    QString selectionName;
    Limits limits;

    xcb_atom_t selection = 0, aTargets = 0, aMultiple = 0, aTimestamp = 0, aIncr = 0, aAtomPair = 0, aUTF8 = 0,
               aText = 0, aTimeProperty = 0, aReadProperty = 0;
    int readPropertySerial = 0;
    // How the last convert() failed: a stuck owner is not asked again for other spellings.
    enum class Failure { None, Refused, Stuck, TooLarge, Broken } failure = Failure::None;
    QHash<QString, xcb_atom_t> atomByName;
    QHash<xcb_atom_t, QString> nameByAtom;

    qint64 changeCount = 0;

    // What the current foreign owner offers; made again after each counted change.
    struct Offer {
        bool valid = false;
        qint64 count = -1;
        QStringList targets;
        mime::OfferLayout layout;
        std::map<QString, QByteArray> data; // raw data per target, read on demand
        QString error;
        QString stuck; // set once the owner failed to deliver in time: not asked again
    } offer;

    // Our own contents while we own the selection.
    bool owns = false;
    xcb_timestamp_t ownTime = XCB_CURRENT_TIME;
    std::vector<PasteboardItem> ownItems;
    std::vector<std::pair<xcb_atom_t, QByteArray>> ownTargets;

    std::vector<Transfer> transfers;
    QSocketNotifier* notifier = nullptr;
    QTimer* transferTimer = nullptr;

    ~Impl() {
        if (c) {
            if (window) xcb_destroy_window(c, window);
            xcb_flush(c);
            xcb_disconnect(c);
        }
    }

    // --- atoms -------------------------------------------------------------------------------

    std::vector<xcb_atom_t> intern(const QStringList& names) {
        std::vector<xcb_atom_t> out(size_t(names.size()), 0);
        std::vector<std::pair<int, xcb_intern_atom_cookie_t>> pending;
        for (int i = 0; i < names.size(); ++i) {
            auto it = atomByName.constFind(names[i]);
            if (it != atomByName.constEnd()) out[size_t(i)] = *it;
            else {
                const QByteArray n = names[i].toUtf8();
                pending.push_back({i, xcb_intern_atom(c, 0, uint16_t(n.size()), n.constData())});
            }
        }
        for (auto& [i, cookie] : pending) {
            XPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(c, cookie, nullptr));
            if (!r) continue;
            out[size_t(i)] = r->atom;
            atomByName.insert(names[i], r->atom);
            nameByAtom.insert(r->atom, names[i]);
        }
        return out;
    }
    xcb_atom_t atom(const QString& name) { return intern({name}).front(); }

    QStringList names(const std::vector<xcb_atom_t>& atoms) {
        QStringList out;
        std::vector<std::pair<size_t, xcb_get_atom_name_cookie_t>> pending;
        out.reserve(qsizetype(atoms.size()));
        for (size_t i = 0; i < atoms.size(); ++i) {
            auto it = nameByAtom.constFind(atoms[i]);
            out << (it != nameByAtom.constEnd() ? *it : QString());
            if (it == nameByAtom.constEnd() && atoms[i]) pending.push_back({i, xcb_get_atom_name(c, atoms[i])});
        }
        for (auto& [i, cookie] : pending) {
            XPtr<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, cookie, nullptr));
            if (!r) continue;
            const QString n = QString::fromUtf8(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
            out[qsizetype(i)] = n;
            nameByAtom.insert(atoms[i], n);
            atomByName.insert(n, atoms[i]);
        }
        return out;
    }

    // --- events ------------------------------------------------------------------------------

    void handle(xcb_generic_event_t* ev) {
        const uint8_t type = ev->response_type & 0x7f;
        if (type == 0) {
            auto* e = reinterpret_cast<xcb_generic_error_t*>(ev);
            log().debug("X error %d on request %d", int(e->error_code), int(e->major_code));
            return;
        }
        if (type == XCB_SELECTION_REQUEST) {
            answer(reinterpret_cast<xcb_selection_request_event_t*>(ev));
        } else if (type == XCB_SELECTION_CLEAR) {
            auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(ev);
            if (e->selection == selection && e->owner == window) dropOwnContents();
        } else if (type == XCB_PROPERTY_NOTIFY) {
            auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            if (e->state == XCB_PROPERTY_DELETE) continueTransfer(e->window, e->atom);
        } else if (xfixesFirstEvent && type == xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev);
            if (e->selection != selection) return;
            if (e->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && e->owner == window)
                return; // our own write, counted when it was made
            ++changeCount;
            offer.valid = false;
            log().debug("Clipboard owner changed, change count %lld", changeCount);
            const qint64 count = changeCount;
            QMetaObject::invokeMethod(q, [qq = q, count] { emit qq->changed(count); }, Qt::QueuedConnection);
        }
    }

    void drain() {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            handle(ev);
            std::free(ev);
        }
        expireTransfers();
        xcb_flush(c);
    }

    // Waits for the first event that `match` accepts (handling every other one) until
    // `deadline`. The caller frees the event. None on timeout or a broken connection.
    XPtr<xcb_generic_event_t> waitFor(const std::function<bool(xcb_generic_event_t*)>& match,
                                      Clock::time_point deadline) {
        xcb_flush(c);
        const int fd = xcb_get_file_descriptor(c);
        for (;;) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                if (match(ev)) return XPtr<xcb_generic_event_t>(ev);
                handle(ev);
                std::free(ev);
            }
            xcb_flush(c);
            if (xcb_connection_has_error(c)) return nullptr;
            const auto now = Clock::now();
            if (now >= deadline) return nullptr;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - now).count();
            pollfd pfd{fd, POLLIN, 0};
            ::poll(&pfd, 1, int(std::clamp<long long>(left, 1, 100)));
        }
    }

    // A server timestamp, got through an empty append to a property of our window.
    xcb_timestamp_t serverTime() {
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, aTimeProperty, XCB_ATOM_INTEGER, 32, 0, nullptr);
        auto ev = waitFor(
            [&](xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                return p->window == window && p->atom == aTimeProperty;
            },
            Clock::now() + milliseconds(1000));
        return ev ? reinterpret_cast<xcb_property_notify_event_t*>(ev.get())->time : XCB_CURRENT_TIME;
    }

    // --- owning ------------------------------------------------------------------------------

    void dropOwnContents() {
        owns = false;
        ownItems.clear();
        ownTargets.clear();
    }

    bool takeOwnership(QString* error) {
        const xcb_timestamp_t t = serverTime();
        xcb_set_selection_owner(c, window, selection, t);
        XPtr<xcb_get_selection_owner_reply_t> r(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        owns = r && r->owner == window;
        ownTime = t;
        if (!owns && error) *error = QStringLiteral("Could not become the owner of %1").arg(selectionName);
        return owns;
    }

    const QByteArray* ownData(xcb_atom_t target) const {
        for (const auto& [a, data] : ownTargets)
            if (a == target) return &data;
        return nullptr;
    }

    // Puts the answer for `target` into `property` of `requestor`; false when we have none.
    bool answerTarget(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
        if (target == aTargets) {
            std::vector<xcb_atom_t> list{aTargets, aTimestamp, aMultiple};
            for (const auto& t : ownTargets) list.push_back(t.first);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(list.size()), list.data());
            return true;
        }
        if (target == aTimestamp) {
            const uint32_t t = ownTime;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &t);
            return true;
        }
        const QByteArray* data = ownData(target);
        if (!data) return false;
        const xcb_atom_t type = (target == aUTF8 || target == aText) ? aUTF8 : target;
        if (data->size() <= qsizetype(chunkSize)) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, uint32_t(data->size()),
                                data->constData());
            return true;
        }
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &mask);
        const uint32_t size = uint32_t(std::min<qsizetype>(data->size(), 0x7fffffff));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, aIncr, 32, 1, &size);
        transfers.push_back({requestor, property, type, *data, 0, false, Clock::now()});
        ensureTransferTimer();
        return true;
    }

    void answer(const xcb_selection_request_event_t* r) {
        const xcb_atom_t property = r->property ? r->property : r->target; // obsolete requestors
        bool ok = false;
        if (r->selection == selection && owns && r->owner == window) {
            if (r->target == aMultiple && r->property) {
                ok = answerMultiple(r->requestor, r->property);
            } else {
                ok = answerTarget(r->requestor, r->target, property);
            }
        }
        xcb_selection_notify_event_t n;
        std::memset(&n, 0, sizeof n);
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r->time;
        n.requestor = r->requestor;
        n.selection = r->selection;
        n.target = r->target;
        n.property = ok ? property : XCB_NONE;
        xcb_send_event(c, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(c);
    }

    // MULTIPLE: the property holds (target, property) pairs; failed ones are set to None.
    bool answerMultiple(xcb_window_t requestor, xcb_atom_t property) {
        XPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            c, xcb_get_property(c, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
        if (!r || r->format != 32) return false;
        const int n = xcb_get_property_value_length(r.get()) / 4;
        std::vector<xcb_atom_t> pairs(static_cast<xcb_atom_t*>(xcb_get_property_value(r.get())),
                                      static_cast<xcb_atom_t*>(xcb_get_property_value(r.get())) + n);
        for (size_t i = 0; i + 1 < pairs.size(); i += 2)
            if (pairs[i] == aMultiple || !answerTarget(requestor, pairs[i], pairs[i + 1])) pairs[i + 1] = XCB_NONE;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, r->type ? r->type : aAtomPair, 32,
                            uint32_t(pairs.size()), pairs.data());
        return true;
    }

    void continueTransfer(xcb_window_t requestor, xcb_atom_t property) {
        auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
            return t.requestor == requestor && t.property == property;
        });
        if (it == transfers.end()) return;
        if (it->finished) {
            endTransfer(it);
            return;
        }
        const qsizetype n = std::min<qsizetype>(chunkSize, it->data.size() - it->offset);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, it->type, 8, uint32_t(n),
                            it->data.constData() + it->offset);
        it->offset += n;
        if (n == 0) it->finished = true;
        it->lastActivity = Clock::now();
        xcb_flush(c);
    }

    void endTransfer(std::vector<Transfer>::iterator it) {
        const xcb_window_t requestor = it->requestor;
        transfers.erase(it);
        const bool more = std::any_of(transfers.begin(), transfers.end(),
                                      [&](const Transfer& t) { return t.requestor == requestor; });
        if (!more) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }

    void expireTransfers() {
        const auto now = Clock::now();
        for (auto it = transfers.begin(); it != transfers.end();) {
            if (now - it->lastActivity > kTransferIdle) {
                log().error("Giving up sending %lld bytes in parts: the requestor stopped taking them",
                            qint64(it->data.size()));
                const xcb_window_t requestor = it->requestor;
                it = transfers.erase(it);
                if (std::none_of(transfers.begin(), transfers.end(),
                                 [&](const Transfer& t) { return t.requestor == requestor; })) {
                    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
                    xcb_change_window_attributes(c, requestor, XCB_CW_EVENT_MASK, &none);
                }
            } else {
                ++it;
            }
        }
        if (transfers.empty() && transferTimer) transferTimer->stop();
    }

    void ensureTransferTimer() {
        if (!transferTimer) {
            transferTimer = new QTimer(q);
            transferTimer->setInterval(1000);
            QObject::connect(transferTimer, &QTimer::timeout, q, [this] { drain(); });
        }
        if (!transferTimer->isActive()) transferTimer->start();
    }

    // --- reading -----------------------------------------------------------------------------

    // Reads the whole of our read property (deleting it); false on a broken connection.
    bool readProperty(QByteArray* out, xcb_atom_t* type) {
        out->clear();
        uint32_t offset = 0;
        for (;;) {
            XPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
                c, xcb_get_property(c, 1, window, aReadProperty, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 22),
                nullptr));
            if (!r) return false;
            if (type) *type = r->type;
            const int len = xcb_get_property_value_length(r.get());
            out->append(static_cast<const char*>(xcb_get_property_value(r.get())), len);
            if (r->bytes_after == 0) return true;
            offset += uint32_t(len / 4);
        }
    }

    // After an abandoned read the owner may still write to the old property: use a fresh one.
    void rotateReadProperty() {
        aReadProperty = atom(QStringLiteral("QM_SELECTION_%1").arg(++readPropertySerial));
    }

    std::optional<QByteArray> convert(xcb_atom_t target, const QString& targetName, QString* error) {
        failure = Failure::None;
        const auto start = Clock::now();
        const auto total = start + limits.totalTimeout;
        xcb_delete_property(c, window, aReadProperty);
        xcb_convert_selection(c, window, selection, target, aReadProperty, XCB_CURRENT_TIME);
        auto ev = waitFor(
            [&](xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
                auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
                return n->requestor == window && n->selection == selection && n->target == target &&
                       (n->property == aReadProperty || n->property == XCB_NONE);
            },
            std::min(total, start + limits.answerTimeout));
        if (!ev) {
            rotateReadProperty();
            failure = Failure::Stuck;
            *error = QStringLiteral("The clipboard owner did not answer for %1 within %2 ms")
                         .arg(targetName)
                         .arg(limits.answerTimeout.count());
            return std::nullopt;
        }
        if (reinterpret_cast<xcb_selection_notify_event_t*>(ev.get())->property == XCB_NONE) {
            failure = Failure::Refused;
            *error = QStringLiteral("The clipboard owner refused %1").arg(targetName);
            return std::nullopt;
        }
        QByteArray data;
        xcb_atom_t type = 0;
        if (!readProperty(&data, &type)) {
            failure = Failure::Broken;
            *error = QStringLiteral("The connection to the X server broke");
            return std::nullopt;
        }
        if (type != aIncr) {
            if (data.size() > limits.maxBytes) {
                failure = Failure::TooLarge;
                *error = QStringLiteral("%1 is larger than %2 bytes").arg(targetName).arg(limits.maxBytes);
                return std::nullopt;
            }
            return data;
        }

        // Incremental transfer: each part arrives as a new value of the property, which we
        // delete to ask for the next; an empty part ends it.
        QByteArray whole;
        if (data.size() >= 4) {
            quint32 announced = 0;
            std::memcpy(&announced, data.constData(), 4);
            if (qsizetype(announced) <= limits.maxBytes) whole.reserve(qsizetype(announced));
        }
        for (;;) {
            auto part = waitFor(
                [&](xcb_generic_event_t* e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                    auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    return p->window == window && p->atom == aReadProperty && p->state == XCB_PROPERTY_NEW_VALUE;
                },
                std::min(total, Clock::now() + limits.idleTimeout));
            if (!part) {
                rotateReadProperty();
                failure = Failure::Stuck;
                const bool overall = Clock::now() >= total;
                *error = overall ? QStringLiteral("Reading %1 took longer than %2 ms (%3 bytes read)")
                                       .arg(targetName)
                                       .arg(limits.totalTimeout.count())
                                       .arg(whole.size())
                                 : QStringLiteral("The clipboard owner stopped sending %1 for %2 ms (%3 bytes read)")
                                       .arg(targetName)
                                       .arg(limits.idleTimeout.count())
                                       .arg(whole.size());
                return std::nullopt;
            }
            QByteArray chunk;
            if (!readProperty(&chunk, nullptr)) {
                failure = Failure::Broken;
            *error = QStringLiteral("The connection to the X server broke");
                return std::nullopt;
            }
            if (chunk.isEmpty()) return whole;
            if (whole.size() + chunk.size() > limits.maxBytes) {
                rotateReadProperty();
                failure = Failure::TooLarge;
                *error = QStringLiteral("%1 is larger than %2 bytes").arg(targetName).arg(limits.maxBytes);
                return std::nullopt;
            }
            whole.append(chunk);
        }
    }

    // Makes sure `offer` describes the current foreign owner. False when its targets could not be read.
    bool ensureOffer() {
        drain();
        if (owns) return true;
        if (offer.valid && offer.count == changeCount) return offer.error.isEmpty();
        offer = Offer();
        offer.valid = true;
        offer.count = changeCount;

        XPtr<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        if (!owner || owner->owner == XCB_NONE) return true; // nobody offers anything
        if (owner->owner == window) return true;             // our own, already dropped contents

        QString error;
        auto raw = convert(aTargets, QStringLiteral("TARGETS"), &error);
        if (!raw) {
            offer.error = error;
            log().error("Cannot read the clipboard's types: %{public}s", error);
            return false;
        }
        std::vector<xcb_atom_t> atoms(size_t(raw->size() / 4));
        std::memcpy(atoms.data(), raw->constData(), atoms.size() * 4);
        offer.targets = names(atoms);
        offer.targets.removeAll(QString());
        QStringList uris;
        const mime::OfferLayout first = mime::mapTargets(offer.targets);
        if (!first.uriListTarget.isEmpty()) {
            if (auto list = readTarget(first.uriListTarget, &error))
                uris = first.uriListTarget == QLatin1String(mime::kURIList) ? mime::parseURIList(*list)
                                                                            : mime::parseGnomeCopiedFiles(*list);
            else
                log().error("Cannot read the clipboard's URI list: %{public}s", error);
        }
        offer.layout = mime::layoutOffer(offer.targets, uris);
        return true;
    }

    // The raw data of one offered target, read once per change.
    std::optional<QByteArray> readTarget(const QString& target, QString* error) {
        auto it = offer.data.find(target);
        if (it != offer.data.end()) return it->second;
        if (!offer.stuck.isEmpty()) {
            failure = Failure::Stuck;
            *error = offer.stuck;
            return std::nullopt;
        }
        const qint64 count = offer.count;
        auto data = convert(atom(target), target, error);
        if (offer.valid && offer.count == count) {
            if (data) offer.data[target] = *data;
            else if (failure == Failure::Stuck) offer.stuck = *error;
        }
        return data;
    }
};

X11Clipboard::X11Clipboard() : d(std::make_unique<Impl>()) { d->q = this; }

X11Clipboard::~X11Clipboard() = default;

std::unique_ptr<X11Clipboard> X11Clipboard::connect(const QString& display, QString* error, const QString& selection) {
    auto fail = [&](const QString& why) -> std::unique_ptr<X11Clipboard> {
        if (error) *error = why;
        return nullptr;
    };
    int screenNumber = 0;
    const QByteArray name = display.toLocal8Bit();
    xcb_connection_t* c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return fail(QStringLiteral("Cannot connect to the X display %1").arg(display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display));
    }
    std::unique_ptr<X11Clipboard> cb(new X11Clipboard());
    Impl& d = *cb->d;
    d.c = c;
    d.selectionName = selection;

    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!ext || !ext->present) return fail(QStringLiteral("The X server has no XFixes extension"));
    d.xfixesFirstEvent = ext->first_event;
    XPtr<xcb_xfixes_query_version_reply_t> v(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (!v) return fail(QStringLiteral("XFixes did not answer"));

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return fail(QStringLiteral("The X display has no screen %1").arg(screenNumber));
    xcb_screen_t* screen = it.data;

    d.window = xcb_generate_id(c);
    const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, d.window, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const QByteArray title = "Quillmar clipboard";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, d.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(title.size()), title.constData());

    const auto atoms = d.intern({selection, "TARGETS", "MULTIPLE", "TIMESTAMP", "INCR", "ATOM_PAIR", "UTF8_STRING",
                                 "TEXT", "QM_TIMESTAMP", "QM_SELECTION_0"});
    if (std::find(atoms.begin(), atoms.end(), xcb_atom_t(0)) != atoms.end())
        return fail(QStringLiteral("Cannot intern the selection atoms"));
    d.selection = atoms[0];
    d.aTargets = atoms[1];
    d.aMultiple = atoms[2];
    d.aTimestamp = atoms[3];
    d.aIncr = atoms[4];
    d.aAtomPair = atoms[5];
    d.aUTF8 = atoms[6];
    d.aText = atoms[7];
    d.aTimeProperty = atoms[8];
    d.aReadProperty = atoms[9];

    xcb_xfixes_select_selection_input(c, d.window, d.selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Parts of an answer stay well inside the largest request the server takes.
    const uint32_t maxRequest = xcb_get_maximum_request_length(c) * 4;
    d.chunkSize = std::min<uint32_t>(1024 * 1024, maxRequest > 4096 ? maxRequest - 1024 : 3072);
    xcb_flush(c);
    if (xcb_connection_has_error(c)) return fail(QStringLiteral("The X connection broke while setting up"));

    d.notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, cb.get());
    QObject::connect(d.notifier, &QSocketNotifier::activated, cb.get(), [p = cb.get()] { p->processEvents(); });
    cb->sync();
    return cb;
}

QString X11Clipboard::name() const { return QString::fromLatin1(kGeneralName); }

qint64 X11Clipboard::changeCount() {
    d->drain();
    return d->changeCount;
}

int X11Clipboard::itemCount() {
    setLastError(d->ensureOffer() ? QString() : d->offer.error);
    if (d->owns) return int(d->ownItems.size());
    return int(d->offer.layout.items.size());
}

QStringList X11Clipboard::types(int index) {
    setLastError(d->ensureOffer() ? QString() : d->offer.error);
    if (d->owns) return index >= 0 && index < int(d->ownItems.size()) ? d->ownItems[size_t(index)].types() : QStringList();
    const auto& items = d->offer.layout.items;
    if (index < 0 || index >= int(items.size())) return {};
    QStringList out;
    for (const auto& o : items[size_t(index)]) out << o.type;
    return out;
}

std::optional<QByteArray> X11Clipboard::data(int index, const QString& type) {
    setLastError({});
    if (!d->ensureOffer()) {
        setLastError(d->offer.error);
        return std::nullopt;
    }
    if (d->owns) {
        if (index < 0 || index >= int(d->ownItems.size())) return std::nullopt;
        return d->ownItems[size_t(index)].data(type);
    }
    const auto& items = d->offer.layout.items;
    if (index < 0 || index >= int(items.size())) return std::nullopt;
    const auto& entries = items[size_t(index)];
    auto it = std::find_if(entries.begin(), entries.end(), [&](const mime::OfferedType& o) { return o.type == type; });
    if (it == entries.end()) return std::nullopt;
    if (it->targets.isEmpty()) return it->uri.toUtf8();
    const QStringList targets = it->targets; // the offer may be remade while we read
    QString error;
    for (const QString& target : targets) {
        if (auto raw = d->readTarget(target, &error)) {
            d->drain();
            return mime::decodeTargetData(target, *raw);
        }
        if (d->failure != Impl::Failure::Refused) break; // a stuck owner is not asked again
    }
    log().error("Cannot read %{public}s from the clipboard: %{public}s", type, error);
    setLastError(error);
    d->drain();
    return std::nullopt;
}

qint64 X11Clipboard::clearContents() {
    setLastError({});
    d->drain();
    d->ownItems.clear();
    d->ownTargets.clear();
    ++d->changeCount;
    QString error;
    if (!d->takeOwnership(&error)) {
        setLastError(error);
        log().error("%{public}s", error);
    }
    d->drain();
    return d->changeCount;
}

bool X11Clipboard::writeItems(const std::vector<PasteboardItem>& items) {
    setLastError({});
    d->drain();
    if (!d->owns) d->ownItems.clear(); // another client took over since our last write
    for (const auto& item : items) d->ownItems.push_back(item);
    const auto targets = mime::targetsForItems(d->ownItems);
    QStringList names;
    for (const auto& t : targets) names << t.target;
    const auto atoms = d->intern(names);
    d->ownTargets.clear();
    for (size_t i = 0; i < targets.size(); ++i)
        if (atoms[i]) d->ownTargets.push_back({atoms[i], targets[i].data});
    ++d->changeCount;
    QString error;
    const bool ok = d->takeOwnership(&error);
    if (!ok) {
        d->dropOwnContents();
        setLastError(error);
        log().error("%{public}s", error);
    }
    d->drain();
    return ok;
}

X11Clipboard::Limits X11Clipboard::limits() const { return d->limits; }
void X11Clipboard::setLimits(const Limits& limits) { d->limits = limits; }

bool X11Clipboard::ownsSelection() {
    d->drain();
    return d->owns;
}

QStringList X11Clipboard::targets() {
    d->ensureOffer();
    if (d->owns) {
        std::vector<xcb_atom_t> atoms;
        for (const auto& t : d->ownTargets) atoms.push_back(t.first);
        return d->names(atoms);
    }
    return d->offer.targets;
}

void X11Clipboard::processEvents() { d->drain(); }

void X11Clipboard::sync() {
    XPtr<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(d->c, xcb_get_input_focus(d->c), nullptr));
    d->drain();
}

} // namespace pasteboard
