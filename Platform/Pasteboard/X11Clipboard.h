#pragma once
// The X11 CLIPBOARD selection as a Pasteboard, on connections of its own (xcb), each with a
// hidden window: one reads on the calling (main) thread; the other, served by a thread of its
// own, watches owner changes and, after our writes, owns the selection and answers every
// request for what we wrote, also from readers in this process that block the main thread.
//
// Change count: rises by one on every change of owner made by another client (XFixes selection
// notify, also when the owner goes away) and synchronously inside each clearContents() and
// writeItems() of ours; the owner change our own write causes is not counted a second time.
//
// Reading is bounded: a read that the owner does not answer within Limits::answerTimeout, an
// incremental transfer that stalls for Limits::idleTimeout or takes longer than
// Limits::totalTimeout are given up with an error (lastError()). The whole of one copy, however
// many targets its owner offers, is read within Limits::copyTimeout and Limits::maxBytes; what
// is left when either runs out is not read. Memory is taken as the data arrives, never on the
// owner's word. While Qt's clipboard in this process owns the selection, its data is taken
// directly (it cannot answer while the main thread waits).
//
// prepareForReading() reads another program's copy on a thread of its own and reports on the
// main thread when it is in: the reads that follow take no time, so a slow owner never holds
// up the program. Reads without it wait on the owner (within the same bounds).
//
// What another client offers is read once per change: its targets, and each target's data
// when it is first asked for.

#include "Platform/Pasteboard/Pasteboard.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace pasteboard {

class X11Clipboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds answerTimeout{1000};
        std::chrono::milliseconds idleTimeout{1000};
        std::chrono::milliseconds totalTimeout{5000};
        std::chrono::milliseconds copyTimeout{5000};
        qsizetype maxBytes = qsizetype(256) * 1024 * 1024;
    };

    // Connects to `display` (empty: $DISPLAY) and watches `selection`. None on failure, with
    // the reason in `error`.
    static std::unique_ptr<X11Clipboard> connect(const QString& display = QString(), QString* error = nullptr,
                                                 const QString& selection = QStringLiteral("CLIPBOARD"));
    ~X11Clipboard() override;

    QString name() const override;
    qint64 changeCount() override;
    int itemCount() override;
    QStringList types(int index) override;
    using Pasteboard::types;
    std::optional<QByteArray> data(int index, const QString& type) override;
    using Pasteboard::data;
    void prepareForReading(std::function<void()> ready) override;
    void discardReadData() override;
    qint64 clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;

    Limits limits() const;
    void setLimits(const Limits& limits);

    // Whether our last write still owns the selection.
    bool ownsSelection();
    // The targets the owner offers, in its order, meta targets included.
    QStringList targets();
    // Waits (bounded) until every owner change the server announced so far is counted.
    void sync();

signals:
    // Queued after the change count rose because of another client.
    void changed(qint64 changeCount);

private:
    X11Clipboard();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pasteboard
