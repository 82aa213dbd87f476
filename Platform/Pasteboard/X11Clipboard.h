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
// Limits::totalTimeout, and a payload above Limits::maxBytes are given up with an error
// (lastError()). While Qt's clipboard in this process owns the selection, its data is taken
// directly (it cannot answer while the main thread waits).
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
        qsizetype maxBytes = qsizetype(512) * 1024 * 1024;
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
