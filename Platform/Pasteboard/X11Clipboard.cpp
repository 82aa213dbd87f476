/*
 * Speaks the X11 selection protocol so that the system clipboard can be used as a pasteboard.
 * Reads first bring a cached offer of the current foreign owner up to date, then fetch single
 * targets from it and keep the bytes until the change count moves. Writes store the items with
 * ready-made answers, then claim the selection; a separate thread serves these to other programs
 * and counts their takeovers. One mutex covers reading and another covers our own contents, and
 * the change count ties the two sides together. A foreign copy can be read ahead on a temporary
 * thread, which reports back through the event loop.
 */
#include "Platform/Pasteboard/X11Clipboard.h"

#include "Platform/Core/Logger.h"
#include "Platform/Pasteboard/MimeTypes.h"
#include "Platform/Pasteboard/PasteboardTypes.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMimeData>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace pasteboard {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const platform::Logger& log() {
    static const platform::Logger l("X11Clipboard");
    return l;
}

// xcb hands out replies and events allocated with malloc, so they have to be released with free()
// and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XPtr = std::unique_ptr<T, FreeDeleter>;

// A request for our data that goes in parts (ICCCM INCR).
struct Transfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    // A copy of its own, so a transfer under way still finishes with the old contents when we
    // clear or write meanwhile.
    QByteArray data;
    qsizetype offset = 0;
    bool finished = false; // the closing empty part was written
    Clock::time_point lastActivity;
};

// Counted from the last part taken and not from the start, so a slow requestor that keeps going is
// not cut off.
constexpr auto kTransferIdle = std::chrono::seconds(10);

// The top bit marks events that a client sent with SendEvent. Selection answers and our own
// wake-up message arrive that way, and without the mask they would match no event type.
uint8_t eventType(const xcb_generic_event_t* e) { return e->response_type & 0x7f; }

} // namespace

// Two connections: the reader (main thread) asks owners for their data; the owner (a thread of
// its own) watches owner changes and answers requests for what we wrote, so that readers in
// this very process (Qt's clipboard, which blocks the main thread while it waits) are served.
struct X11Clipboard::Impl {
    X11Clipboard* q = nullptr;
    QString selectionName;
    Limits limits;
    uint32_t chunkSize = 0;

    // Set in connect() before the owner thread starts, which is why that thread reads them without
    // a lock. Only aReadProperty changes later, and it is used on the reader side alone.
    xcb_atom_t selection = 0, aTargets = 0, aMultiple = 0, aTimestamp = 0, aIncr = 0, aAtomPair = 0, aUTF8 = 0,
               aText = 0, aTimeProperty = 0, aReadProperty = 0, aSync = 0;

    // --- reader side: the main thread, or the fetch thread while it runs (readerMutex) ---
    xcb_connection_t* rc = nullptr;
    xcb_window_t readWindow = 0;
    int readPropertySerial = 0;
    // Guards the offer and the reads on rc. Where ownMutex or atomMutex is needed as well, this
    // one is taken first; keep that order, or two threads can block each other.
    std::mutex readerMutex;
    // Atoms, asked for from either thread (xcb requests are thread-safe, the caches are not).
    std::mutex atomMutex;
    QHash<QString, xcb_atom_t> atomByName;
    QHash<xcb_atom_t, QString> nameByAtom;
    // Server timestamps for our ownership, on a connection of their own (main thread).
    xcb_connection_t* tc = nullptr;
    // waitFor() throws away events it was not asked for. On the reader's connection, a wait for a
    // timestamp could swallow the answer a running fetch is waiting for.
    xcb_window_t timeWindow = 0;
    // The fetch thread of prepareForReading() (main thread starts and joins it).
    std::thread fetchThread;
    // Touched on the main thread only: set when a fetch starts and cleared by the report it
    // queues, so it stays true for a moment after the thread's work is done.
    bool fetching = false;
    std::vector<std::function<void()>> whenRead;
    // How the last convert() failed: a stuck owner is not asked again for other spellings.
    enum class Failure { None, Refused, Stuck, TooLarge, Broken } failure = Failure::None;

    // What the current foreign owner offers; made again after each counted change.
    struct Offer {
        // A default Offer is invalid, so assigning one is how the cache is dropped; the next
        // ensureOffer() then asks the owner again.
        bool valid = false;
        qint64 count = -1;
        QStringList targets;
        mime::OfferLayout layout;
        std::map<QString, QByteArray> data; // raw data per target, read on demand
        QString error;
        QString stuck;       // set once the owner failed to deliver in time: not asked again
        bool local = false;  // the owner is Qt's clipboard in this process
        bool complete = false; // everything offered was read (or given up) by the fetch thread
        Clock::time_point deadline; // for all reads of this copy
        qsizetype bytes = 0;        // read so far for this copy
    } offer;

    // --- owner side ---
    xcb_connection_t* oc = nullptr;
    xcb_window_t ownerWindow = 0;
    uint8_t xfixesFirstEvent = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    // Raised by the owner thread for other programs' changes and by the main thread for our own
    // clears and writes, hence atomic.
    std::atomic<qint64> changeCount{0};
    std::vector<Transfer> transfers; // owner thread only

    // Our contents, shared by both sides.
    std::mutex ownMutex;
    bool owns = false;
    xcb_timestamp_t ownTime = XCB_CURRENT_TIME;
    // Two forms of the same contents, replaced and cleared together: the items answer our own
    // reads, the targets answer requests from other programs.
    std::vector<PasteboardItem> ownItems;
    std::vector<std::pair<xcb_atom_t, QByteArray>> ownTargets;

    // sync(): the owner thread reports the markers it has seen.
    std::mutex syncMutex;
    std::condition_variable syncSeenChanged;
    uint32_t syncSent = 0, syncSeen = 0;

    ~Impl() {
        // The order matters. The fetch thread uses rc and has to end first; stop is set before the
        // wake-up so that the owner thread sees it on waking instead of sleeping out its poll of
        // up to a second. The connections are closed last, when no thread uses them. After a
        // failed connect() neither thread exists and null connections are skipped.
        if (fetchThread.joinable()) fetchThread.join(); // bounded by the copy's deadline
        stop = true;
        if (thread.joinable()) {
            wakeOwner(0);
            thread.join();
        }
        for (auto* c : {rc, oc, tc})
            if (c) {
                xcb_flush(c);
                xcb_disconnect(c);
            }
    }

    // --- atoms (main thread) -------------------------------------------------------------------

    std::vector<xcb_atom_t> intern(const QStringList& names) {
        std::lock_guard lock(atomMutex);
        std::vector<xcb_atom_t> out(size_t(names.size()), 0);
        // All requests are sent before the first reply is awaited, so twenty unknown names cost
        // about one round trip and not twenty. The result keeps the order of the names, with 0
        // where the server gave no atom.
        std::vector<std::pair<int, xcb_intern_atom_cookie_t>> pending;
        for (int i = 0; i < names.size(); ++i) {
            auto it = atomByName.constFind(names[i]);
            if (it != atomByName.constEnd()) out[size_t(i)] = *it;
            else {
                const QByteArray n = names[i].toUtf8();
                pending.push_back({i, xcb_intern_atom(rc, 0, uint16_t(n.size()), n.constData())});
            }
        }
        for (auto& [i, cookie] : pending) {
            XPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(rc, cookie, nullptr));
            if (!r) continue;
            out[size_t(i)] = r->atom;
            atomByName.insert(names[i], r->atom);
            nameByAtom.insert(r->atom, names[i]);
        }
        return out;
    }
    xcb_atom_t atom(const QString& name) { return intern({name}).front(); }

    QStringList names(const std::vector<xcb_atom_t>& atoms) {
        std::lock_guard lock(atomMutex);
        QStringList out;
        std::vector<std::pair<size_t, xcb_get_atom_name_cookie_t>> pending;
        for (size_t i = 0; i < atoms.size(); ++i) {
            auto it = nameByAtom.constFind(atoms[i]);
            // Every atom gets a place at once, empty if unknown, so that replies can be filled in
            // by index. Atom 0 is not asked about, and names that cannot be had stay empty for the
            // caller to remove.
            out << (it != nameByAtom.constEnd() ? *it : QString());
            if (it == nameByAtom.constEnd() && atoms[i]) pending.push_back({i, xcb_get_atom_name(rc, atoms[i])});
        }
        for (auto& [i, cookie] : pending) {
            XPtr<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(rc, cookie, nullptr));
            if (!r) continue;
            const QString n = QString::fromUtf8(xcb_get_atom_name_name(r.get()), xcb_get_atom_name_name_length(r.get()));
            out[qsizetype(i)] = n;
            nameByAtom.insert(atoms[i], n);
            atomByName.insert(n, atoms[i]);
        }
        return out;
    }

    // --- owner thread --------------------------------------------------------------------------

    void runOwner() {
        const int fd = xcb_get_file_descriptor(oc);
        while (!stop) {
            // Empties the queue before sleeping. xcb may already have read events into memory
            // while waiting for a reply, and poll() on the socket would not wake for those.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(oc)) {
                handleOwnerEvent(ev);
                std::free(ev);
            }
            if (xcb_connection_has_error(oc)) {
                log().error("The clipboard's X connection broke");
                break;
            }
            expireTransfers();
            xcb_flush(oc);
            if (stop) break;
            // The wait is shorter while transfers are open, because no event announces that a
            // requestor has gone quiet: one that stops is noticed soon after its ten seconds and
            // not up to a second later.
            pollfd pfd{fd, POLLIN, 0};
            ::poll(&pfd, 1, transfers.empty() ? 1000 : 200);
        }
    }

    // A client message to our owner window: wakes the thread and, with a serial, marks how far
    // it has come.
    void wakeOwner(uint32_t serial) {
        xcb_client_message_event_t m;
        std::memset(&m, 0, sizeof m);
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = ownerWindow;
        m.type = aSync;
        m.data.data32[0] = serial;
        // With an empty event mask the server delivers the message to the client that created the
        // window, which is this same connection. That lets another thread wake the owner thread
        // out of poll().
        xcb_send_event(oc, 0, ownerWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(oc);
    }

    void handleOwnerEvent(xcb_generic_event_t* ev) {
        const uint8_t type = eventType(ev);
        // Errors arrive in the event queue, for example when a requestor's window is gone before
        // we write to it. They are logged and the loop goes on.
        if (type == 0) {
            auto* e = reinterpret_cast<xcb_generic_error_t*>(ev);
            log().debug("X error %d on request %d", int(e->error_code), int(e->major_code));
        } else if (type == XCB_SELECTION_REQUEST) {
            answer(reinterpret_cast<xcb_selection_request_event_t*>(ev));
        } else if (type == XCB_SELECTION_CLEAR) {
            auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(ev);
            if (e->selection != selection || e->owner != ownerWindow) return;
            // A clear that our own later write overtook is stale: ask who owns it now.
            XPtr<xcb_get_selection_owner_reply_t> r(
                xcb_get_selection_owner_reply(oc, xcb_get_selection_owner(oc, selection), nullptr));
            if (r && r->owner == ownerWindow) return;
            // From here on our own reads go to the new owner's offer. The change itself is counted
            // by the XFixes event and not here, or it would count twice.
            std::lock_guard lock(ownMutex);
            owns = false;
            ownItems.clear();
            ownTargets.clear();
        } else if (type == XCB_PROPERTY_NOTIFY) {
            auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            // The requestor deletes the property once it has taken a part; that is its request for
            // the next one.
            if (e->state == XCB_PROPERTY_DELETE) continueTransfer(e->window, e->atom);
        } else if (type == XCB_CLIENT_MESSAGE) {
            auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
            // Serial 0 only wakes the thread and is not recorded, as sync() numbers its markers
            // from 1.
            if (e->type == aSync && e->data.data32[0]) {
                std::lock_guard lock(syncMutex);
                syncSeen = std::max(syncSeen, e->data.data32[0]);
                syncSeenChanged.notify_all();
            }
        } else if (xfixesFirstEvent && type == xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(ev);
            if (e->selection != selection) return;
            // Events for a destroyed owner window or a closed client pass this test and are
            // counted too, since the clipboard loses its contents then.
            if (e->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && e->owner == ownerWindow)
                return; // our own write, counted when it was made
            const qint64 count = ++changeCount;
            // This is the owner thread, so the signal is queued to run on the thread of q. The
            // count is captured now; by the time a slot runs, changeCount may have moved on.
            QMetaObject::invokeMethod(q, [qq = q, count] { emit qq->changed(count); }, Qt::QueuedConnection);
        }
    }

    // Puts the answer for `target` into `property` of `requestor`; false when we have none.
    // Called with ownMutex held.
    bool answerTarget(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
        if (target == aTargets) {
            // The protocol's own targets are listed with ours, because requestors pick from this
            // list and may ask for the timestamp or for several targets at once.
            std::vector<xcb_atom_t> list{aTargets, aTimestamp, aMultiple};
            for (const auto& t : ownTargets) list.push_back(t.first);
            xcb_change_property(oc, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(list.size()), list.data());
            return true;
        }
        if (target == aTimestamp) {
            const uint32_t t = ownTime;
            xcb_change_property(oc, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &t);
            return true;
        }
        const QByteArray* data = nullptr;
        for (const auto& [a, d] : ownTargets)
            if (a == target) data = &d;
        if (!data) return false;
        // UTF8_STRING and TEXT are both delivered as UTF8_STRING, which tells a requestor of the
        // vague TEXT what encoding it got. Other targets carry their own name as the type.
        const xcb_atom_t type = (target == aUTF8 || target == aText) ? aUTF8 : target;
        if (data->size() <= qsizetype(chunkSize)) {
            xcb_change_property(oc, XCB_PROP_MODE_REPLACE, requestor, property, type, 8, uint32_t(data->size()),
                                data->constData());
            return true;
        }
        // Property events on the requestor's window have to be selected before the INCR
        // announcement is written. A fast requestor could otherwise delete it before we listen,
        // and the transfer would never start.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(oc, requestor, XCB_CW_EVENT_MASK, &mask);
        // This announces the size and sends no data yet; the first part follows when the requestor
        // deletes the property. The number is only a lower bound, so capping it for very large
        // data is allowed.
        const uint32_t size = uint32_t(std::min<qsizetype>(data->size(), 0x7fffffff));
        xcb_change_property(oc, XCB_PROP_MODE_REPLACE, requestor, property, aIncr, 32, 1, &size);
        transfers.push_back({requestor, property, type, *data, 0, false, Clock::now()});
        return true;
    }

    void answer(const xcb_selection_request_event_t* r) {
        // Old clients may name no property; the answer then goes into one named after the target.
        const xcb_atom_t property = r->property ? r->property : r->target; // obsolete requestors
        bool ok = false;
        {
            std::lock_guard lock(ownMutex);
            if (r->selection == selection && owns && r->owner == ownerWindow) {
                // MULTIPLE takes its list from the named property. Without one it falls to
                // answerTarget(), which has no data under that name and refuses.
                if (r->target == aMultiple && r->property) ok = answerMultiple(r->requestor, r->property);
                else ok = answerTarget(r->requestor, r->target, property);
            }
        }
        // Sent in every case, after the data is in place: the requestor reads the property as soon
        // as this arrives, and a property of None tells it that it was refused instead of leaving
        // it to wait.
        xcb_selection_notify_event_t n;
        std::memset(&n, 0, sizeof n);
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = r->time;
        n.requestor = r->requestor;
        n.selection = r->selection;
        n.target = r->target;
        n.property = ok ? property : XCB_NONE;
        xcb_send_event(oc, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(oc);
    }

    // MULTIPLE: the property holds (target, property) pairs; failed ones are set to None.
    bool answerMultiple(xcb_window_t requestor, xcb_atom_t property) {
        // The length counts 32-bit units, so at most 4096 atoms or 2048 pairs are read.
        XPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
            oc, xcb_get_property(oc, 0, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
        if (!r || r->format != 32) return false;
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
        std::vector<xcb_atom_t> pairs(values, values + xcb_get_property_value_length(r.get()) / 4);
        // A MULTIPLE inside a MULTIPLE is refused, and a last atom without a partner is left
        // alone. Large answers start a transfer of their own here, each tied to its own property.
        for (size_t i = 0; i + 1 < pairs.size(); i += 2)
            if (pairs[i] == aMultiple || !answerTarget(requestor, pairs[i], pairs[i + 1])) pairs[i + 1] = XCB_NONE;
        xcb_change_property(oc, XCB_PROP_MODE_REPLACE, requestor, property, r->type ? r->type : aAtomPair, 32,
                            uint32_t(pairs.size()), pairs.data());
        return true;
    }

    void continueTransfer(xcb_window_t requestor, xcb_atom_t property) {
        auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
            return t.requestor == requestor && t.property == property;
        });
        // Deletions of other properties on that window arrive here as well and mean nothing to us.
        if (it == transfers.end()) return;
        if (it->finished) {
            endTransfer(it);
            return;
        }
        // With a part size of 1 MiB, data of 2.5 MiB goes out as 1, 1 and 0.5 MiB on the first
        // three deletions. The fourth finds n = 0 and writes the empty part that marks the end;
        // the fifth confirms it and removes the transfer.
        const qsizetype n = std::min<qsizetype>(chunkSize, it->data.size() - it->offset);
        xcb_change_property(oc, XCB_PROP_MODE_REPLACE, requestor, property, it->type, 8, uint32_t(n),
                            it->data.constData() + it->offset);
        it->offset += n;
        if (n == 0) it->finished = true;
        it->lastActivity = Clock::now();
        xcb_flush(oc);
    }

    void endTransfer(std::vector<Transfer>::iterator it) {
        // Copied first, because erasing invalidates the iterator. Events on the window are
        // switched off only when no other transfer goes to it, as that one would miss its
        // deletions and stall.
        const xcb_window_t requestor = it->requestor;
        transfers.erase(it);
        if (std::none_of(transfers.begin(), transfers.end(), [&](const Transfer& t) { return t.requestor == requestor; })) {
            const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(oc, requestor, XCB_CW_EVENT_MASK, &none);
        }
    }

    void expireTransfers() {
        const auto now = Clock::now();
        for (auto it = transfers.begin(); it != transfers.end();) {
            if (now - it->lastActivity > kTransferIdle) {
                log().error("Giving up sending %lld bytes in parts: the requestor stopped taking them",
                            qint64(it->data.size()));
                endTransfer(it);
                // endTransfer() erases from the vector and so invalidates the iterator. Starting
                // over is simple, and the transfers already passed are just checked again.
                it = transfers.begin();
            } else {
                ++it;
            }
        }
    }

    // --- reader side (main thread) -------------------------------------------------------------

    // Waits on the reader connection for the first event that `match` accepts (others are
    // dropped: nothing but our reads talks to that window) until `deadline`.
    XPtr<xcb_generic_event_t> waitFor(const std::function<bool(xcb_generic_event_t*)>& match,
                                      Clock::time_point deadline) {
        return waitFor(rc, match, deadline);
    }
    static XPtr<xcb_generic_event_t> waitFor(xcb_connection_t* c, const std::function<bool(xcb_generic_event_t*)>& match,
                                             Clock::time_point deadline) {
        // Requests sit in xcb's buffer until flushed; without this the wait could be for an answer
        // to something that never left.
        xcb_flush(c);
        const int fd = xcb_get_file_descriptor(c);
        for (;;) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                if (match(ev)) return XPtr<xcb_generic_event_t>(ev);
                std::free(ev);
            }
            if (xcb_connection_has_error(c)) return nullptr;
            const auto now = Clock::now();
            if (now >= deadline) return nullptr;
            // Rounding down can give 0 ms just before the deadline, so the wait is kept to at
            // least 1 ms to avoid spinning. The upper bound of 100 ms makes the loop look again at
            // the queue and the connection.
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - now).count();
            pollfd pfd{fd, POLLIN, 0};
            ::poll(&pfd, 1, int(std::clamp<long long>(left, 1, 100)));
        }
    }

    // A server timestamp, got through an empty append to a property of the reader window.
    xcb_timestamp_t serverTime() {
        // Appending nothing leaves the property as it was, yet the server still reports a change
        // and stamps it with its own time. If no report comes within a second, the current time is
        // used instead.
        xcb_change_property(tc, XCB_PROP_MODE_APPEND, timeWindow, aTimeProperty, XCB_ATOM_INTEGER, 32, 0, nullptr);
        auto ev = waitFor(
            tc,
            [&](xcb_generic_event_t* e) {
                if (eventType(e) != XCB_PROPERTY_NOTIFY) return false;
                auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                return p->window == timeWindow && p->atom == aTimeProperty;
            },
            Clock::now() + milliseconds(1000));
        return ev ? reinterpret_cast<xcb_property_notify_event_t*>(ev.get())->time : XCB_CURRENT_TIME;
    }

    bool ownsNow() {
        std::lock_guard lock(ownMutex);
        return owns;
    }

    bool takeOwnership(QString* error) {
        // Taken afresh for each claim. The server ignores a claim older than the last change of
        // owner, so reusing an earlier time could lose to a program that copied in between.
        const xcb_timestamp_t t = serverTime();
        {
            // Stored before the claim, since a TIMESTAMP request may reach the owner thread as
            // soon as the server accepts it. The lock is not held over the round trip below, so
            // that thread can go on answering.
            std::lock_guard lock(ownMutex);
            ownTime = t;
        }
        xcb_set_selection_owner(oc, ownerWindow, selection, t);
        XPtr<xcb_get_selection_owner_reply_t> r(
            xcb_get_selection_owner_reply(oc, xcb_get_selection_owner(oc, selection), nullptr));
        std::lock_guard lock(ownMutex);
        // The request to set the owner reports no failure by itself, so the server is asked who
        // owns the selection now. If it is not us, our contents are dropped and reads turn to the
        // other owner.
        owns = r && r->owner == ownerWindow;
        if (!owns) {
            ownItems.clear();
            ownTargets.clear();
            if (error) *error = QStringLiteral("Could not become the owner of %1").arg(selectionName);
        }
        return owns;
    }

    // Reads the whole of our read property (deleting it); false on a broken connection.
    bool readProperty(QByteArray* out, xcb_atom_t* type) {
        out->clear();
        // Offsets and lengths count 32-bit units, so one request brings up to 16 MiB. A property
        // of 20 MiB takes two: the first returns 16 MiB and moves the offset to 4194304, the
        // second returns the rest with bytes_after at 0. The server deletes the property only with
        // that last piece.
        uint32_t offset = 0;
        for (;;) {
            XPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
                rc, xcb_get_property(rc, 1, readWindow, aReadProperty, XCB_GET_PROPERTY_TYPE_ANY, offset, 1u << 22),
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
    void rotateReadProperty() { aReadProperty = atom(QStringLiteral("QM_SELECTION_%1").arg(++readPropertySerial)); }

    std::optional<QByteArray> fail(Failure kind, QString* error, const QString& why) {
        failure = kind;
        *error = why;
        return std::nullopt;
    }

    std::optional<QByteArray> convert(xcb_atom_t target, const QString& targetName, QString* error) {
        // Asks the owner for one target and waits for the result, which comes either whole or in
        // parts. On failure it leaves the kind in `failure`, from which callers decide whether
        // another target is worth trying. Call it with readerMutex held, as it uses the reader's
        // connection and the offer's deadline.
        failure = Failure::None;
        const auto start = Clock::now();
        // One deadline and one size bound for the whole copy, whatever the number of targets.
        const auto total = std::min(start + limits.totalTimeout, offer.valid ? offer.deadline : Clock::time_point::max());
        if (start >= total)
            return fail(Failure::Stuck, error,
                        QStringLiteral("Reading this copy took longer than %1 ms").arg(limits.copyTimeout.count()));
        // What earlier targets of this copy used up is taken off: with a bound of 100 MB and 70 MB
        // already read, this target may bring 30 MB.
        const qsizetype maxBytes = std::max<qsizetype>(0, limits.maxBytes - offer.bytes);
        // Clears any value left from an earlier read before the owner is asked, so that what is
        // found there later belongs to this request.
        xcb_delete_property(rc, readWindow, aReadProperty);
        xcb_convert_selection(rc, readWindow, selection, target, aReadProperty, XCB_CURRENT_TIME);
        auto ev = waitFor(
            [&](xcb_generic_event_t* e) {
                if (eventType(e) != XCB_SELECTION_NOTIFY) return false;
                auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
                // A property of None is the owner's refusal and has to be accepted here, or a
                // refusal would look like silence until the timeout. An answer naming an abandoned
                // property does not match.
                return n->requestor == readWindow && n->selection == selection && n->target == target &&
                       (n->property == aReadProperty || n->property == XCB_NONE);
            },
            std::min(total, start + limits.answerTimeout));
        if (!ev) {
            rotateReadProperty();
            return fail(Failure::Stuck, error,
                        QStringLiteral("The clipboard owner did not answer for %1 within %2 ms")
                            .arg(targetName)
                            .arg(limits.answerTimeout.count()));
        }
        if (reinterpret_cast<xcb_selection_notify_event_t*>(ev.get())->property == XCB_NONE)
            return fail(Failure::Refused, error, QStringLiteral("The clipboard owner refused %1").arg(targetName));
        QByteArray data;
        xcb_atom_t type = 0;
        // Reading also deletes the property. For an INCR answer that deletion is the signal on
        // which the owner sends the first part.
        if (!readProperty(&data, &type))
            return fail(Failure::Broken, error, QStringLiteral("The connection to the X server broke"));
        const QString tooLarge =
            QStringLiteral("%1 makes this copy larger than %2 bytes").arg(targetName).arg(limits.maxBytes);
        if (type != aIncr) {
            if (data.size() > maxBytes) return fail(Failure::TooLarge, error, tooLarge);
            data.squeeze();
            return data;
        }

        // Incremental transfer: each part arrives as a new value of the property, which we
        // delete to ask for the next; an empty part ends it.
        QByteArray whole;
        if (data.size() >= 4) {
            quint32 announced = 0;
            // The announcement is a 32-bit number in a byte buffer; copying it avoids depending on
            // the buffer's alignment.
            std::memcpy(&announced, data.constData(), 4);
            if (qsizetype(announced) > maxBytes) { // a lower bound of the size
                rotateReadProperty();
                return fail(Failure::TooLarge, error, tooLarge);
            }
            // Nothing is reserved on the owner's word: memory grows with what arrives.
        }
        for (;;) {
            auto part = waitFor(
                [&](xcb_generic_event_t* e) {
                    if (eventType(e) != XCB_PROPERTY_NOTIFY) return false;
                    auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    // Our own deletions raise the same event with another state, so only new
                    // values count as parts.
                    return p->window == readWindow && p->atom == aReadProperty && p->state == XCB_PROPERTY_NEW_VALUE;
                },
                std::min(total, Clock::now() + limits.idleTimeout));
            if (!part) {
                rotateReadProperty();
                // Two limits can end the wait: the idle time, which starts again with each part,
                // and the total, which does not. The message names the one that ran out.
                if (Clock::now() >= total)
                    return fail(Failure::Stuck, error,
                                QStringLiteral("Reading %1 took longer than %2 ms (%3 bytes read)")
                                    .arg(targetName)
                                    .arg(limits.totalTimeout.count())
                                    .arg(whole.size()));
                return fail(Failure::Stuck, error,
                            QStringLiteral("The clipboard owner stopped sending %1 for %2 ms (%3 bytes read)")
                                .arg(targetName)
                                .arg(limits.idleTimeout.count())
                                .arg(whole.size()));
            }
            QByteArray chunk;
            if (!readProperty(&chunk, nullptr))
                return fail(Failure::Broken, error, QStringLiteral("The connection to the X server broke"));
            // An empty part is the normal end, so a transfer that ends at once gives empty data
            // and not a failure.
            if (chunk.isEmpty()) {
                whole.squeeze(); // what it grew by beyond the copy is not kept with it
                return whole;
            }
            // The announced size was only a lower bound, so what really arrives is checked again
            // before it is added.
            if (whole.size() + chunk.size() > maxBytes) {
                rotateReadProperty();
                return fail(Failure::TooLarge, error, tooLarge);
            }
            whole.append(chunk);
        }
    }

    // Qt's clipboard in this process owns the selection: it could not answer us while we wait
    // on the main thread, so its data is taken directly.
    static bool qtOwnsClipboard() {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::clipboard() &&
               QGuiApplication::clipboard()->ownsClipboard();
    }
    static const QMimeData* qtMimeData() { return QGuiApplication::clipboard()->mimeData(); }

    // Makes sure `offer` describes the current foreign owner. False when its targets could not be read.
    bool ensureOffer(bool mayAskQt = true) {
        // True without an offer: callers check ownership themselves and read from ownItems in that
        // case.
        if (ownsNow()) return true;
        const qint64 count = changeCount;
        // A failed offer is cached too. Until the count changes, later calls report the same error
        // at once instead of waiting for a silent owner again.
        if (offer.valid && offer.count == count) return offer.error.isEmpty();
        offer = Offer();
        // Marked valid before anything is read, because convert() and readTarget() take the
        // deadline, the byte count and the cache from this object while it is still being filled.
        offer.valid = true;
        offer.count = count;
        offer.deadline = Clock::now() + limits.copyTimeout;

        // Qt's clipboard belongs to the main thread, so the fetch thread passes false to keep away
        // from it.
        if (mayAskQt && qtOwnsClipboard()) {
            offer.local = true;
            if (const QMimeData* md = qtMimeData()) {
                offer.targets = md->formats();
                // An application may hand Qt an image without encoded bytes. PNG is listed first
                // for it, and readTarget() does the encoding when someone asks.
                if (md->hasImage() && !offer.targets.contains(QLatin1String("image/png")))
                    offer.targets.prepend(QStringLiteral("image/png"));
            }
        } else {
            XPtr<xcb_get_selection_owner_reply_t> owner(
                xcb_get_selection_owner_reply(rc, xcb_get_selection_owner(rc, selection), nullptr));
            // An empty clipboard is not an error: the offer stays valid with no items, and no
            // owner is asked.
            if (!owner || owner->owner == XCB_NONE || owner->owner == ownerWindow) return true; // nothing offered
            QString error;
            auto raw = convert(aTargets, QStringLiteral("TARGETS"), &error);
            if (!raw) {
                offer.error = error;
                log().error("Cannot read the clipboard's types: %{public}s", error);
                return false;
            }
            // The answer is an array of 32-bit atoms: 12 bytes make three, and stray bytes at the
            // end are ignored.
            std::vector<xcb_atom_t> atoms(size_t(raw->size() / 4));
            std::memcpy(atoms.data(), raw->constData(), atoms.size() * 4);
            offer.targets = names(atoms);
            offer.targets.removeAll(QString());
        }
        QStringList uris;
        // The URI list is read at once, unlike other data, because it decides how many items there
        // are: three URIs make three items. If it cannot be read, the error is logged and the
        // remaining types are still offered.
        const mime::OfferLayout first = mime::mapTargets(offer.targets);
        if (!first.uriListTarget.isEmpty()) {
            QString error;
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
        if (offer.local) {
            // The offer was made earlier, so ownership is checked again; Qt's data may have been
            // replaced since.
            const QMimeData* md = qtOwnsClipboard() ? qtMimeData() : nullptr;
            if (!md) return fail(Failure::Refused, error, QStringLiteral("The clipboard changed while reading"));
            QByteArray data = md->data(target);
            // Encodes the image that ensureOffer() listed as PNG. Bytes the application supplied
            // itself are used first.
            if (data.isEmpty() && target == QLatin1String("image/png") && md->hasImage()) {
                QBuffer buffer(&data);
                buffer.open(QIODevice::WriteOnly);
                qvariant_cast<QImage>(md->imageData()).save(&buffer, "PNG");
            }
            offer.data[target] = data;
            return data;
        }
        if (!offer.stuck.isEmpty()) return fail(Failure::Stuck, error, offer.stuck);
        const qint64 count = offer.count;
        auto data = convert(atom(target), target, error);
        // Stores the result only in the offer it was read for. A refusal is not remembered as
        // stuck, because the owner did answer and other targets may still work.
        if (offer.valid && offer.count == count) {
            if (data) {
                offer.data[target] = *data;
                offer.bytes += data->size();
            }
            // The owner may still be busy with the transfer we left: do not wait on it again.
            else if (failure == Failure::Stuck || failure == Failure::TooLarge) offer.stuck = *error;
        }
        return data;
    }

    void fetchOffer();
};

// On the fetch thread, with readerMutex held: reads everything the current copy offers, each
// type from the first of its targets the owner does not refuse, until the copy's deadline or
// size bound runs out or the owner stops answering.
void X11Clipboard::Impl::fetchOffer() {
    if (ownsNow()) return;
    // A local offer needs Qt's clipboard and is left to the main thread.
    if (!ensureOffer(false) || offer.local) return;
    const qint64 count = offer.count;
    // What a password manager marks is not read ahead: the rules may drop it unread.
    if (offer.targets.contains(QLatin1String(mime::kPasswordManagerHint)) ||
        offer.targets.contains(QLatin1String(pasteboard::types::kConcealed)))
        return;
    for (const auto& entries : offer.layout.items) {
        for (const auto& o : entries) {
            // A URI entry has no target, its value is already in the layout, so there is nothing
            // to fetch.
            if (o.targets.isEmpty()) continue;
            for (const QString& target : o.targets) {
                if (offer.data.count(target)) break;
                QString error;
                if (readTarget(target, &error)) break;
                // Only a refusal makes the next spelling worth a try. After a timeout or an
                // oversized answer the owner may still be busy with the last request.
                if (failure != Failure::Refused) break;
            }
            // Gives up on the rest of the copy. The stuck text then lets prepareForReading() call
            // back at once instead of starting another fetch.
            if (!offer.stuck.isEmpty() || offer.count != count) return;
        }
    }
    offer.complete = true;
}

X11Clipboard::X11Clipboard() : d(std::make_unique<Impl>()) { d->q = this; }

X11Clipboard::~X11Clipboard() = default;

std::unique_ptr<X11Clipboard> X11Clipboard::connect(const QString& display, QString* error, const QString& selection) {
    auto fail = [&](const QString& why) -> std::unique_ptr<X11Clipboard> {
        if (error) *error = why;
        return nullptr;
    };
    const QByteArray name = display.toLocal8Bit();
    const char* displayName = name.isEmpty() ? nullptr : name.constData();
    // Owned from the start, so each failing return below also closes whatever connections were
    // opened.
    std::unique_ptr<X11Clipboard> cb(new X11Clipboard());
    Impl& d = *cb->d;
    d.selectionName = selection;
    int screenNumber = 0;
    d.rc = xcb_connect(displayName, &screenNumber);
    d.oc = xcb_connect(displayName, nullptr);
    d.tc = xcb_connect(displayName, nullptr);
    for (auto* c : {d.rc, d.oc, d.tc})
        if (!c || xcb_connection_has_error(c))
            return fail(QStringLiteral("Cannot connect to the X display %1")
                            .arg(display.isEmpty() ? qEnvironmentVariable("DISPLAY") : display));

    // This reply belongs to xcb's own cache and must not be freed, unlike the ones held in XPtr.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(d.oc, &xcb_xfixes_id);
    if (!ext || !ext->present) return fail(QStringLiteral("The X server has no XFixes extension"));
    d.xfixesFirstEvent = ext->first_event;
    // The XFixes protocol wants the version settled before other requests of the extension are
    // made on a connection.
    XPtr<xcb_xfixes_query_version_reply_t> v(
        xcb_xfixes_query_version_reply(d.oc, xcb_xfixes_query_version(d.oc, 5, 0), nullptr));
    if (!v) return fail(QStringLiteral("XFixes did not answer"));

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d.rc));
    // xcb_connect() gives only the number of the default screen, so the list is walked to reach
    // it.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return fail(QStringLiteral("The X display has no screen %1").arg(screenNumber));
    const xcb_screen_t* screen = it.data;

    auto makeWindow = [&](xcb_connection_t* c, const QByteArray& title) {
        const xcb_window_t w = xcb_generate_id(c);
        // The values have to follow the order of the mask bits: override-redirect first, then the
        // event mask. The window is never shown; it exists to hold properties and receive events,
        // and both the timestamps and the transfers in parts depend on those property events.
        const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
                            title.constData());
        xcb_flush(c);
        return w;
    };
    d.readWindow = makeWindow(d.rc, "Quillmar clipboard reader");
    d.timeWindow = makeWindow(d.tc, "Quillmar clipboard clock");
    d.ownerWindow = makeWindow(d.oc, "Quillmar clipboard");

    // The order here is the order of the indexes below; a new name belongs at the end, with its
    // own assignment.
    const auto atoms = d.intern({selection, "TARGETS", "MULTIPLE", "TIMESTAMP", "INCR", "ATOM_PAIR", "UTF8_STRING",
                                 "TEXT", "QM_TIMESTAMP", "QM_SELECTION_0", "QM_CLIPBOARD_SYNC"});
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
    d.aSync = atoms[10];

    // Also asks to hear when the owner's window or client goes away, as a clipboard that becomes
    // empty is a change as well.
    xcb_xfixes_select_selection_input(d.oc, d.ownerWindow, d.selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Parts of an answer stay well inside the largest request the server takes.
    const uint32_t maxRequest = xcb_get_maximum_request_length(d.oc) * 4;
    // The server states its limit in 4-byte units. A limit of 65535 units is 262140 bytes and
    // gives parts of 261116, leaving 1024 for the request itself; a limit of 16 MiB is cut down to
    // 1 MiB.
    d.chunkSize = std::min<uint32_t>(1024 * 1024, maxRequest > 4096 ? maxRequest - 1024 : 3072);
    xcb_flush(d.oc);
    if (xcb_connection_has_error(d.oc) || xcb_connection_has_error(d.rc) || xcb_connection_has_error(d.tc))
        return fail(QStringLiteral("The X connection broke while setting up"));

    // Started last, because the thread reads the atoms, the window and the part size without a
    // lock. The sync() after it returns once the thread is handling events, or after its timeout.
    d.thread = std::thread([&d] { d.runOwner(); });
    cb->sync();
    return cb;
}

QString X11Clipboard::name() const { return QString::fromLatin1(kGeneralName); }

qint64 X11Clipboard::changeCount() { return d->changeCount; }

int X11Clipboard::itemCount() {
    // Waits for a fetch in progress, since that holds the mutex until it has finished;
    // prepareForReading() exists to avoid this wait.
    std::lock_guard reading(d->readerMutex);
    setLastError(d->ensureOffer() ? QString() : d->offer.error);
    {
        std::lock_guard lock(d->ownMutex);
        // Ownership decides first: an offer kept from an earlier foreign copy may still be in the
        // cache while we own the selection.
        if (d->owns) return int(d->ownItems.size());
    }
    return int(d->offer.layout.items.size());
}

QStringList X11Clipboard::types(int index) {
    std::lock_guard reading(d->readerMutex);
    setLastError(d->ensureOffer() ? QString() : d->offer.error);
    {
        std::lock_guard lock(d->ownMutex);
        if (d->owns)
            return index >= 0 && index < int(d->ownItems.size()) ? d->ownItems[size_t(index)].types() : QStringList();
    }
    const auto& items = d->offer.layout.items;
    if (index < 0 || index >= int(items.size())) return {};
    QStringList out;
    for (const auto& o : items[size_t(index)]) out << o.type;
    return out;
}

std::optional<QByteArray> X11Clipboard::data(int index, const QString& type) {
    std::lock_guard reading(d->readerMutex);
    setLastError({});
    if (!d->ensureOffer()) {
        setLastError(d->offer.error);
        return std::nullopt;
    }
    {
        std::lock_guard lock(d->ownMutex);
        if (d->owns) {
            if (index < 0 || index >= int(d->ownItems.size())) return std::nullopt;
            return d->ownItems[size_t(index)].data(type);
        }
    }
    const auto& items = d->offer.layout.items;
    if (index < 0 || index >= int(items.size())) return std::nullopt;
    const auto& entries = items[size_t(index)];
    auto it = std::find_if(entries.begin(), entries.end(), [&](const mime::OfferedType& o) { return o.type == type; });
    if (it == entries.end()) return std::nullopt;
    // An entry without targets is a URI from the list and is answered from the layout without
    // asking the owner.
    if (it->targets.isEmpty()) return it->uri.toUtf8();
    const QStringList targets = it->targets; // the offer may be remade while we read
    QString error;
    for (const QString& target : targets) {
        if (auto raw = d->readTarget(target, &error)) return mime::decodeTargetData(target, *raw);
        // For other failures the remaining spellings would only cost another wait or the same size
        // again.
        if (d->failure != Impl::Failure::Refused) break; // a stuck owner is not asked again
    }
    log().error("Cannot read %{public}s from the clipboard: %{public}s", type, error);
    setLastError(error);
    return std::nullopt;
}

void X11Clipboard::prepareForReading(std::function<void()> ready) {
    // Data in this process can be read without waiting, so no thread is needed.
    if (d->ownsNow() || Impl::qtOwnsClipboard()) {
        if (ready) ready();
        return;
    }
    {
        // Only tries the lock: a running fetch holds it for as long as the owner takes, and this
        // call must not block the main thread.
        std::unique_lock reading(d->readerMutex, std::try_to_lock);
        if (reading.owns_lock() && !d->fetching && d->offer.valid && d->offer.count == d->changeCount &&
            (d->offer.complete || !d->offer.stuck.isEmpty() || !d->offer.error.isEmpty())) {
            // Released before the callback, which will most likely read from this pasteboard;
            // those reads take the same mutex, and locking it twice on one thread would hang.
            reading.unlock();
            if (ready) ready();
            return;
        }
    }
    if (ready) d->whenRead.push_back(std::move(ready));
    // A fetch already running serves this caller too: its callback waits in whenRead with the
    // others.
    if (d->fetching) return;
    if (d->fetchThread.joinable()) d->fetchThread.join(); // finished: its report came in
    d->fetching = true;
    Impl* impl = d.get();
    d->fetchThread = std::thread([impl] {
        {
            std::lock_guard reading(impl->readerMutex);
            impl->fetchOffer();
        }
        // Queued to the thread of q, so callbacks run on the main thread and after readerMutex has
        // been released.
        QMetaObject::invokeMethod(impl->q, [impl] {
            impl->fetching = false;
            // Moved out before the calls, with fetching already cleared: a callback may call
            // prepareForReading() again, which adds to whenRead and can start a new fetch while
            // this loop runs.
            auto callbacks = std::move(impl->whenRead);
            impl->whenRead.clear();
            for (auto& cb : callbacks) cb();
        }, Qt::QueuedConnection);
    });
}

void X11Clipboard::discardReadData() {
    // A fetch in progress is reading a newer copy, whose offer replaces this one anyway.
    if (d->fetching) return;
    // Dropping the cache is optional, so a busy reader is left alone. Offers from Qt's clipboard
    // stay, as their data is in this process anyway.
    std::unique_lock reading(d->readerMutex, std::try_to_lock);
    if (!reading.owns_lock() || d->offer.local) return;
    // Read again from the start, should anyone ask: the copy's deadline and size bound too.
    d->offer = Impl::Offer();
}

qint64 X11Clipboard::clearContents() {
    setLastError({});
    {
        std::lock_guard lock(d->ownMutex);
        d->ownItems.clear();
        d->ownTargets.clear();
    }
    // Counted here because the owner thread skips events that name our own window. The count goes
    // up and is returned even if the selection could not be taken; lastError() tells the
    // difference.
    const qint64 count = ++d->changeCount;
    QString error;
    if (!d->takeOwnership(&error)) {
        setLastError(error);
        log().error("%{public}s", error);
    }
    return count;
}

bool X11Clipboard::writeItems(const std::vector<PasteboardItem>& items) {
    setLastError({});
    std::vector<PasteboardItem> all;
    {
        std::lock_guard lock(d->ownMutex);
        if (d->owns) all = d->ownItems; // after our clear or write; otherwise another client took over
    }
    // All items are laid out again and not just the new ones, since targets combine them: writing
    // "a" and then "b" has to change the text answer from "a" to "a\nb".
    all.insert(all.end(), items.begin(), items.end());
    const auto targets = mime::targetsForItems(all);
    QStringList names;
    for (const auto& t : targets) names << t.target;
    // Done outside ownMutex because it may wait for the server, and the owner thread needs that
    // mutex to answer requests.
    const auto atoms = d->intern(names);
    {
        // The new contents are in place before ownership is claimed, so a request that arrives
        // right after the claim already finds them. A target whose atom could not be had is left
        // out.
        std::lock_guard lock(d->ownMutex);
        d->ownItems = std::move(all);
        d->ownTargets.clear();
        for (size_t i = 0; i < targets.size(); ++i)
            if (atoms[i]) d->ownTargets.push_back({atoms[i], targets[i].data});
    }
    ++d->changeCount;
    QString error;
    const bool ok = d->takeOwnership(&error);
    if (!ok) {
        setLastError(error);
        log().error("%{public}s", error);
    }
    return ok;
}

X11Clipboard::Limits X11Clipboard::limits() const { return d->limits; }
void X11Clipboard::setLimits(const Limits& limits) { d->limits = limits; }

bool X11Clipboard::ownsSelection() { return d->ownsNow(); }

QStringList X11Clipboard::targets() {
    std::lock_guard reading(d->readerMutex);
    d->ensureOffer();
    std::vector<xcb_atom_t> atoms;
    {
        std::lock_guard lock(d->ownMutex);
        // For another owner this is its list as read, including protocol targets; for us it is
        // only the targets with data.
        if (!d->owns) return d->offer.targets;
        for (const auto& t : d->ownTargets) atoms.push_back(t.first);
    }
    // Called after ownMutex is released, since unknown names may need a round trip.
    return d->names(atoms);
}

void X11Clipboard::sync() {
    uint32_t serial;
    {
        std::lock_guard lock(d->syncMutex);
        serial = ++d->syncSent;
    }
    // Every event the server sent before this round trip reaches the owner thread before the marker.
    XPtr<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(d->oc, xcb_get_input_focus(d->oc), nullptr));
    d->wakeOwner(serial);
    std::unique_lock lock(d->syncMutex);
    // Compares with >= because markers are handled in order and a later one covers all before it:
    // if 3 has been seen, a wait for 2 is over. A lost connection ends the wait after five
    // seconds, with no sign to the caller.
    d->syncSeenChanged.wait_for(lock, std::chrono::seconds(5), [&] { return d->syncSeen >= serial; });
}

} // namespace pasteboard
