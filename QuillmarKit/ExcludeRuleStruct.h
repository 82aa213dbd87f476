#pragma once
// A value copy of one exclusion rule, as backups carry it: its application's bundle identifier.

#include <QString>

struct ExcludeRuleStruct {
    QString bundleID;
    bool enabled = true;

    bool operator==(const ExcludeRuleStruct&) const = default;
};
