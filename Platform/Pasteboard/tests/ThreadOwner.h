/*
 * Takes the CLIPBOARD selection and answers requests by writing the data into the requestor's
 * property and then sending a SelectionNotify. The constructor interns the atoms and takes
 * ownership on the calling thread, then starts the serving thread. From then until the destructor
 * has joined it, that thread alone uses the connection, and the target lists stay unchanged, so
 * the stop flag is the one member both threads touch while it runs.
 */
#pragma once
// Test helper: another X client that owns the clipboard with the given targets, answering on a
// thread of its own (optionally slowly); or one that lists its targets and never delivers; or one
// that never answers.
#include <QByteArray>
#include <QString>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <thread>
#include <utility>
#include <vector>

namespace qmtest {

class ThreadOwner {
public:
    // Silent starts no thread but still owns the selection, so requests to it stay unanswered.
    enum Mode { Answers, TargetsOnly, Silent };
    // `delay`: how long each answer but the one to TARGETS takes.
    ThreadOwner(std::vector<std::pair<QString, QByteArray>> targets, Mode mode = Answers,
                std::chrono::milliseconds delay = std::chrono::milliseconds(0))
        : m_targets(std::move(targets)), m_mode(mode), m_delay(delay) {
        m_c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        m_clipboard = intern("CLIPBOARD");
        m_targetsAtom = intern("TARGETS");
        // Keeps m_atoms parallel to m_targets: serve() uses one index for both.
        for (auto& [name, data] : m_targets) m_atoms.push_back(intern(name));
        xcb_set_selection_owner(m_c, m_window, m_clipboard, XCB_CURRENT_TIME);
        // xcb buffers requests. In Silent mode nothing later would send this one, and the server
        // would not learn of the new owner.
        xcb_flush(m_c);
        if (mode != Silent) m_thread = std::thread([this] { serve(); });
    }
    ~ThreadOwner() {
        // The loop sees the flag after at most one 20 ms poll, or after a delay in progress. The
        // connection is closed only after the join because serve() uses it; closing it also gives
        // up the selection, which other clients see as another owner change.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        xcb_disconnect(m_c);
    }

private:
    // Creates the atom if the server does not know it yet; a failed request gives 0, the same as
    // XCB_NONE.
    xcb_atom_t intern(const QString& name) {
        const QByteArray n = name.toUtf8();
        auto* r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(n.size()), n.constData()), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }
    void serve() {
        pollfd pfd{xcb_get_file_descriptor(m_c), POLLIN, 0};
        while (!m_stop) {
            // Asks xcb before polling the socket, since events may already sit in its queue, where
            // poll() would not see them.
            xcb_generic_event_t* ev = xcb_poll_for_event(m_c);
            if (!ev) {
                ::poll(&pfd, 1, 20);
                continue;
            }
            // The top bit marks events sent by another client and is masked off.
            if ((ev->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                auto* r = reinterpret_cast<xcb_selection_request_event_t*>(ev);
                // Stays XCB_NONE unless data is written, which tells the requestor that the target
                // is refused.
                xcb_atom_t property = XCB_NONE;
                if (r->target == m_targetsAtom) {
                    std::vector<xcb_atom_t> list{m_targetsAtom};
                    list.insert(list.end(), m_atoms.begin(), m_atoms.end());
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, XCB_ATOM_ATOM, 32,
                                        uint32_t(list.size()), list.data());
                    property = r->property;
                }
                // Leaves without a notify, so the requestor has to run into its own timeout.
                if (r->target != m_targetsAtom && m_mode == TargetsOnly) {
                    free(ev);
                    continue;
                }
                // Requests are served one by one, so delays add up: three at 600 ms take 1.8 s.
                if (r->target != m_targetsAtom && m_delay.count() > 0) std::this_thread::sleep_for(m_delay);
                for (size_t i = 0; i < m_atoms.size(); ++i)
                    if (r->target == m_atoms[i] && !m_targets[i].second.isNull()) { // null data: refused
                        const QByteArray& d = m_targets[i].second;
                        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, r->requestor, r->property, r->target, 8,
                                            uint32_t(d.size()), d.constData());
                        property = r->property;
                    }
                xcb_selection_notify_event_t n;
                std::memset(&n, 0, sizeof n);
                n.response_type = XCB_SELECTION_NOTIFY;
                // Requestor, selection, target and time are echoed so that the reader can match
                // the answer to its request.
                n.requestor = r->requestor;
                n.selection = r->selection;
                n.target = r->target;
                n.property = property;
                n.time = r->time;
                xcb_send_event(m_c, 0, r->requestor, 0, reinterpret_cast<const char*>(&n));
                xcb_flush(m_c);
            }
            free(ev);
        }
    }

    std::vector<std::pair<QString, QByteArray>> m_targets;
    Mode m_mode;
    std::chrono::milliseconds m_delay;
    std::vector<xcb_atom_t> m_atoms;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_clipboard = 0, m_targetsAtom = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace qmtest
