#pragma once
// Path helpers on strings.

#include <QString>

// The last component of a slash-separated path: "/a/b/report" gives "report", trailing slashes
// are ignored ("/a/b/" gives "b"), "/" gives "/" and an empty path gives "".
QString lastPathComponent(const QString& path);
