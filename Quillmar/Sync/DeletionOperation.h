#pragma once
// Sends local deletions to the cloud: reads the store's history after the last token, takes the
// record of every deleted object from its tombstone, deletes those records (400 a request),
// pulls, and moves the token on. Transactions the pull wrote are skipped, so remote deletions
// never echo back. The retention sweep hides or deletes items older than the setting allows.
//
//   auto op = std::make_shared<DeletionOperation>(CloudKitManager::shared(), tokenKeeper);
//   syncQueue.addOperation(op);

#include "Platform/Core/OperationQueue.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/ManagedObjectContext.h"

#include <QString>

#include <memory>
#include <optional>

class CloudKitManager;

// Keeps the history token of the last deletion pass, in memory and in a file.
class HistoryTokenKeeper {
public:
    // `file`: default "<store folder>/remoteChangeToken/token.data".
    explicit HistoryTokenKeeper(QString file = {});
    std::optional<store::HistoryToken> lastToken() const;
    // Assigning a token writes it to the file; an empty one leaves the file as it is.
    void setLastToken(const std::optional<store::HistoryToken>& token);
    // Reads the file (nothing when there is none, an error logged when it cannot be read).
    void loadHistoryToken();
    QString tokenFile() const { return m_file; }
    static QString defaultTokenFile();

private:
    mutable std::mutex m_mutex;
    QString m_file;
    std::optional<store::HistoryToken> m_token;
};

class DeletionOperation : public platform::Operation {
    Q_OBJECT
public:
    DeletionOperation(CloudKitManager& manager, std::shared_ptr<HistoryTokenKeeper> keeper);
    bool isAsynchronous() const override { return true; }

    // The retention sweep: items whose last change is older than `days` days (a day is 86 400 s)
    // and that are still in the history leave it: those in a list are hidden from All (and
    // marked unsynced), the others deleted. Returns how many; nothing is saved.
    static int removeOldPasteItems(int days, store::Context& context, const QDateTime& now = QDateTime::currentDateTimeUtc());

protected:
    void main() override;

private:
    void finishWith(const std::optional<store::HistoryToken>& token);

    CloudKitManager& m_manager;
    std::shared_ptr<HistoryTokenKeeper> m_keeper;
};
