/*
 * Keeps the login items by reading a folder of desktop entries and comparing the programs they
 * start. Queries, insertions and removals work from a fresh snapshot, so no list is cached between
 * calls. The path asked for and the program in an Exec line go through the same resolution, which
 * makes a link and its target count as one program. The only state kept is the folder override,
 * read and written under a mutex.
 */
#include "AutoStartKit/LoginServiceKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <mutex>

namespace {

std::mutex g_mutex;
QString g_folder;

QString folder() {
    std::lock_guard lock(g_mutex);
    return g_folder.isEmpty() ? autostart::AutostartFolder().userFolder() : g_folder;
}

// A bare name is searched for in PATH. A path with nothing behind it has no canonical form, so its
// cleaned text stands in: /opt/a/../b becomes /opt/b. An empty result means there is nothing to
// compare.
QString resolveProgram(const QString& program) {
    if (program.isEmpty()) return {};
    QString path = program;
    if (!QDir::isAbsolutePath(path)) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty()) return {};
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
}

// A relative path counts from the current folder here, not from PATH as a bare name in an Exec
// line does.
QString resolvedTarget(const QString& path) { return resolveProgram(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path)); }

// The presence test: entries in order, the first that starts the program.
std::vector<LoginServiceKit::Item> matching(const LoginServiceKit::Snapshot& s, const QString& path) {
    std::vector<LoginServiceKit::Item> out;
    const QString target = resolvedTarget(path);
    if (target.isEmpty()) return out;
    for (const auto& item : s.items)
        if (!item.resolvedPath.isEmpty() && item.resolvedPath == target) out.push_back(item);
    return out;
}

} // namespace

std::optional<LoginServiceKit::Snapshot> LoginServiceKit::loginItemsSnapshot() {
    Snapshot s;
    s.folder = folder();
    if (!QDir().mkpath(s.folder) || !QFileInfo(s.folder).isDir()) return std::nullopt;
    const QFileInfoList files = QDir(s.folder).entryInfoList({"*.desktop"}, QDir::Files, QDir::Name);
    for (const QFileInfo& fi : files) {
        Item item{fi.absoluteFilePath(), {}};
        QFile f(item.entryPath);
        if (f.open(QIODevice::ReadOnly)) {
            // startsAtLogin() has to come first, because the program is then taken from
            // execArguments() without a check. Entries that fail here stay in the list with an
            // empty resolvedPath, which matching() skips.
            if (auto entry = autostart::DesktopEntry::parse(f.read(1 << 20)); entry && entry->startsAtLogin())
                item.resolvedPath = resolveProgram(entry->execArguments()->front());
        }
        s.items.push_back(item);
    }
    return s;
}

bool LoginServiceKit::containsLoginItem(const QString& path) {
    const auto s = loginItemsSnapshot();
    return s && !matching(*s, path).empty();
}

bool LoginServiceKit::insertLoginItem(const QString& path) {
    if (containsLoginItem(path)) return false;
    const auto s = loginItemsSnapshot();
    if (!s) return false;
    const QString program = resolvedTarget(path);
    if (program.isEmpty()) return false;
    // The entry is named after the program, made unique in the folder.
    QString base = QFileInfo(program).fileName();
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    // A leading dot would make a hidden file, which the snapshot's listing leaves out; ".tool"
    // becomes "login-item.tool".
    if (base.isEmpty() || base.startsWith('.') || base.startsWith('-')) base.prepend("login-item");
    QString id = base;
    // With tool.desktop taken, the next names tried are tool-2 and tool-3.
    for (int n = 2; QFileInfo::exists(s->folder + "/" + id + ".desktop"); ++n) id = base + "-" + QString::number(n);
    const autostart::AutostartFolder f(s->folder, {});
    // enable() answers an error or nothing, so an empty answer is success.
    return !f.enable(id, QFileInfo(program).fileName(), program).has_value();
}

bool LoginServiceKit::deleteLoginItems(const QString& path) {
    const auto first = loginItemsSnapshot();
    if (!first || matching(*first, path).empty()) return false;
    const auto s = loginItemsSnapshot();
    if (!s) return false;
    // Entries removed before a failure stay removed.
    for (const auto& item : matching(*s, path))
        if (!QFile::remove(item.entryPath)) return false;
    return true;
}

void LoginServiceKit::setFolderForTesting(const QString& f) {
    std::lock_guard lock(g_mutex);
    g_folder = f;
}
