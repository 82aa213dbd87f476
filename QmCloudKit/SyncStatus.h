#pragma once
// The state of the sync engine: idle (with the error that ended the last attempt, if any),
// syncing, or waiting for a retry the server asked for.

#include "Platform/Cloud/Error.h"

#include <optional>

struct SyncStatus {
    enum class Kind { stop, syncing, waitingForRetry };
    Kind kind = Kind::stop;
    std::optional<ck::Error> error; // stop only

    static SyncStatus stop(std::optional<ck::Error> error = std::nullopt) { return {Kind::stop, std::move(error)}; }
    static SyncStatus syncing() { return {Kind::syncing, std::nullopt}; }
    static SyncStatus waitingForRetry() { return {Kind::waitingForRetry, std::nullopt}; }

    // Equal when both are syncing, both wait for a retry, or both stopped without an error. A
    // stop with an error equals nothing, not even itself: every such stop is news.
    bool operator==(const SyncStatus& o) const {
        if (kind != o.kind) return false;
        if (kind != Kind::stop) return true;
        return !error && !o.error;
    }
    bool operator!=(const SyncStatus& o) const { return !(*this == o); }
};
