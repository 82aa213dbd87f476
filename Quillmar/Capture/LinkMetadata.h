#pragma once
// Page titles of copied links. After a link item is stored, its page is fetched once, one
// fetch at a time on the operation queue that also runs sync, and its title becomes the item's
// title.
//
//   LinkMetadataFetcher fetcher(syncQueue, PersistenceController::shared());
//   fetcher.addFetchMetadataOperation(url, item->objectID());
//
// A fetch is a plain GET of an http or https address: no cookies are sent or kept, no
// credentials are sent (user information in the address is dropped, authentication requests
// are not answered), at most five redirects are followed and never from https to http, the
// whole fetch ends after ten seconds and no more than 1 MB of the page is read. The title is
// the page's og:title, else its <title>, decoded by the page's character set. Addresses are
// logged without their query and fragment.

#include "Platform/Core/OperationQueue.h"
#include "Platform/Store/ManagedObjectContext.h"
#include "Platform/Store/Types.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PersistenceController;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// What a fetch found out about a link.
struct LinkMetadata {
    QUrl originalURL; // the link as it was asked for
    QUrl url;         // where the page was found, after redirects
    std::optional<QString> title;
};

struct LinkFetchLimits {
    std::chrono::milliseconds timeout{10000}; // the whole fetch, redirects included
    int maxRedirects = 5;
    qint64 maxBodyBytes = 1024 * 1024;
};

// The title of a page: its og:title, else the first <title>; character references decoded,
// runs of white space made one space, control characters dropped. None when neither gives any
// text. `contentType` is the Content-Type header (its charset is used); the page's own <meta>
// charset or a byte-order mark are honoured as browsers do; without any, UTF-8.
std::optional<QString> pageTitle(const QByteArray& body, const QByteArray& contentType = {});
// The page's text in the character set that the header, a byte-order mark or the page names.
QString decodePage(const QByteArray& body, const QByteArray& contentType = {});
// Character references (&amp; &#233; &#x1F600; and the common named ones) of HTML text.
QString decodeHTMLEntities(const QString& text);

// Fetches one link's metadata. Lives on the main thread; the completion runs there exactly
// once, never inside the start call, with the metadata or the reason there is none.
class LinkMetadataProvider : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<LinkMetadata> metadata, QString error)>;

    explicit LinkMetadataProvider(LinkFetchLimits limits = {}, QObject* parent = nullptr);
    ~LinkMetadataProvider() override;

    void startFetchingMetadata(const QUrl& url, Completion completion);
    // Ends a running fetch; its completion gets the error "cancelled".
    void cancel();

private:
    void request(const QUrl& url);
    void dropReply();
    QString redirectRefusal(const QUrl& target) const;
    void onReadyRead();
    void onFinished();
    void finishPage();
    void complete(std::optional<LinkMetadata> metadata, const QString& error);

    LinkFetchLimits m_limits;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer* m_deadline = nullptr;
    Completion m_completion;
    QUrl m_originalURL;
    QUrl m_currentURL;
    QByteArray m_body;
    int m_redirects = 0;
    bool m_truncated = false;
    bool m_done = false;
};

// The operation that fetches one link on an operation queue. It holds its queue for at most
// the fetch's time limit (and a short grace), whatever the network or the main thread do.
class FetchMetadataOperation : public platform::Operation {
    Q_OBJECT
public:
    explicit FetchMetadataOperation(QUrl url, LinkFetchLimits limits = {});
    ~FetchMetadataOperation() override;

    bool isAsynchronous() const override { return true; }
    void cancel() override;

    QUrl url() const;
    // The fetched metadata; none until the operation finished, or when the fetch failed.
    std::optional<LinkMetadata> metadata() const;

protected:
    void main() override;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The hand-off from the capture to the fetches and from a fetch to the store.
class LinkMetadataFetcher {
public:
    LinkMetadataFetcher(platform::OperationQueue& syncQueue, PersistenceController& controller,
                        LinkFetchLimits limits = {});
    ~LinkMetadataFetcher();
    LinkMetadataFetcher(const LinkMetadataFetcher&) = delete;
    LinkMetadataFetcher& operator=(const LinkMetadataFetcher&) = delete;

    // Makes this fetcher the receiver of the capture's links (LinkMetadataHandOff) until it is
    // destroyed.
    void installAsHandOff();
    // Queues a fetch of `url` for the stored item `objectID`; when it completes (and this
    // fetcher still exists) the title goes to the item. Call on the main thread.
    void addFetchMetadataOperation(const QUrl& url, const store::ObjectID& objectID);
    // Stores the fetched title in the item, in a background task of the controller. Without
    // a title the item is left as it is.
    void saveLinkTitle(const std::optional<LinkMetadata>& metadata, const store::ObjectID& objectID);
    void saveLinkMetadata(const std::optional<LinkMetadata>& metadata, const store::ObjectID& objectID) {
        saveLinkTitle(metadata, objectID);
    }
    // In `context` (on its queue): sets the item's title, marks it unsynced when that changed it
    // and saves. Nothing for an item that no longer exists or without a title; a failed save is
    // logged and returned.
    static std::optional<store::Error> setItemTitle(const std::optional<QString>& title, const store::ObjectID& objectID,
                                                    store::Context& context);

private:
    platform::OperationQueue& m_queue;
    PersistenceController& m_controller;
    LinkFetchLimits m_limits;
    std::shared_ptr<bool> m_alive;
    bool m_installed = false;
};
