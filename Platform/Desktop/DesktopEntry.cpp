/*
 * Reads desktop entries and finds them again by ID, window class, program or path. Text goes
 * through parse, which keeps the raw keys of the main group and then unescapes, splits or
 * localises them into a DesktopEntry. The index loads the application folders on first use and
 * fills a hash keyed by ID. Its lookups check the folders for changes first, and such a check may
 * rebuild the hash, so a pointer from an earlier lookup must not be kept across a later one.
 */
#include "Platform/Desktop/DesktopEntry.h"

#include "Platform/Core/Paths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace desktop {

namespace {

constexpr qint64 kMaxEntrySize = 1 << 20; // desktop entries are small; anything larger is not one

// An unknown escape keeps its backslash, and so does a backslash at the very end: "a\sb" becomes
// "a b", but "a\qb" stays as it is.
QString unescape(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c != '\\' || i + 1 == v.size()) {
            out += c;
            continue;
        }
        const QChar n = v.at(++i);
        switch (n.unicode()) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += n; break;
        }
    }
    return out;
}

// Splits at semicolons, where "\;" is a literal one: "a;b\;c;" gives "a" and "b;c". A closing
// semicolon adds no empty item, and a last item without one still counts. Other escapes are left
// in place for unescape.
QStringList splitList(const QString& v) {
    QStringList items;
    QString cur;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c == '\\' && i + 1 < v.size() && v.at(i + 1) == ';') {
            cur += ';';
            ++i;
        } else if (c == ';') {
            items << unescape(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty()) items << unescape(cur);
    return items;
}

// Locale keys to try, most specific first: lang_COUNTRY@MOD, lang_COUNTRY, lang@MOD, lang.
QStringList localeCandidates() {
    QString name = qEnvironmentVariable("LC_ALL");
    if (name.isEmpty()) name = qEnvironmentVariable("LC_MESSAGES");
    if (name.isEmpty()) name = qEnvironmentVariable("LANG");
    if (name.isEmpty()) name = QLocale::system().name();
    // Drops the codeset but keeps the modifier: "sr_RS.UTF-8@latin" becomes "sr_RS@latin" and
    // gives sr_RS@latin, sr_RS, sr@latin and sr.
    name = name.section('.', 0, 0) + (name.contains('@') ? "@" + name.section('@', 1) : QString());
    const QString modifier = name.contains('@') ? name.section('@', 1) : QString();
    const QString base = name.section('@', 0, 0);
    const QString lang = base.section('_', 0, 0);
    QStringList c;
    if (!modifier.isEmpty()) c << base + "@" + modifier;
    if (base != lang) c << base;
    if (!modifier.isEmpty()) c << lang + "@" + modifier;
    c << lang;
    // C and POSIX name no language. Without them the list can be empty, and the caller then uses
    // the untranslated key.
    c.removeAll("C");
    c.removeAll("POSIX");
    return c;
}

} // namespace

QStringList applicationFolders() {
    QStringList folders{platform::paths::xdgDataHome() + "/applications"};
    for (const QString& d : platform::paths::xdgDataDirs()) folders << d + "/applications";
    // Keeps the first of equal folders, so the precedence order stands.
    folders.removeDuplicates();
    return folders;
}

QString desktopFileId(const QString& path) {
    const QString abs = QFileInfo(path).absoluteFilePath();
    for (const QString& folder : applicationFolders()) {
        // The closing slash keeps a folder such as "applications-old" from matching
        // "applications".
        const QString prefix = QFileInfo(folder).absoluteFilePath() + "/";
        if (!abs.startsWith(prefix)) continue;
        QString rel = abs.mid(prefix.size());
        if (!rel.endsWith(".desktop")) return {};
        // 8 is the length of ".desktop". What is left, such as "vendor/app", becomes "vendor-app".
        rel.chop(8);
        return rel.replace('/', '-');
    }
    return {};
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& text, const QString& path) {
    QHash<QString, QString> values;
    bool inMain = false, sawMain = false;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            inMain = line == QLatin1String("[Desktop Entry]");
            if (inMain && sawMain) break; // a second main group is malformed; keep the first
            sawMain = sawMain || inMain;
            continue;
        }
        if (!inMain) continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        // The first of repeated keys wins. Values stay raw here, because lists must be split
        // before they are unescaped.
        if (!values.contains(key)) values.insert(key, line.mid(eq + 1).trimmed());
    }
    // The keys must be present, but their values may be empty.
    if (!sawMain || !values.contains("Type") || !values.contains("Name")) return std::nullopt;

    const QStringList locales = localeCandidates();
    auto localised = [&](const QString& key) {
        for (const QString& l : locales)
            if (auto it = values.constFind(key + "[" + l + "]"); it != values.constEnd()) return unescape(*it);
        return unescape(values.value(key));
    };
    // A missing key reads as an empty string and so as false; "1" is false too.
    auto boolean = [&](const QString& key) { return values.value(key).compare("true", Qt::CaseInsensitive) == 0; };

    DesktopEntry e;
    e.path = path;
    e.id = path.isEmpty() ? QString() : desktopFileId(path);
    e.type = unescape(values.value("Type"));
    e.name = localised("Name");
    e.genericName = localised("GenericName");
    e.comment = localised("Comment");
    e.icon = localised("Icon");
    e.exec = unescape(values.value("Exec"));
    e.tryExec = unescape(values.value("TryExec"));
    e.startupWMClass = unescape(values.value("StartupWMClass"));
    e.mimeTypes = splitList(values.value("MimeType"));
    e.categories = splitList(values.value("Categories"));
    e.noDisplay = boolean("NoDisplay");
    e.hidden = boolean("Hidden");
    return e;
}

std::optional<DesktopEntry> DesktopEntry::load(const QString& path) {
    QFile f(path);
    if (f.size() > kMaxEntrySize || !f.open(QIODevice::ReadOnly)) return std::nullopt;
    // The path is made absolute so that it can be compared with the application folders and stays
    // valid if the working directory changes.
    return parse(f.read(kMaxEntrySize), QFileInfo(path).absoluteFilePath());
}

// Walks the line once, toggling on quotes and stopping at the first space outside them after a
// word has begun: "/opt/My App/run" in quotes, followed by %U, gives the whole path with its
// space. Inside quotes a backslash takes the next character literally.
QString DesktopEntry::program() const {
    const QString line = !exec.isEmpty() ? exec : tryExec;
    QString word;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted && c == '\\' && i + 1 < line.size()) {
            word += line.at(++i);
            continue;
        }
        if (!quoted && c.isSpace()) {
            if (!word.isEmpty()) break;
            continue;
        }
        word += c;
    }
    // "env VAR=x prog" starts the program through env.
    if (QFileInfo(word).fileName() == "env") {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        // Skips the assignments, so "env LANG=C gedit %f" gives "gedit". If no other word follows,
        // the result stays env itself.
        for (int i = 1; i < words.size(); ++i)
            if (!words[i].contains('=')) return words[i];
    }
    return word;
}

DesktopEntryIndex& DesktopEntryIndex::shared() {
    static DesktopEntryIndex index;
    return index;
}

// Rebuilds everything, which invalidates the entry pointers handed out before.
void DesktopEntryIndex::reload() {
    m_entries.clear();
    m_folders = applicationFolders();
    m_stamps.clear();
    // The times are taken before the scan, so a folder that changes while it is being read differs
    // from its stamp at the next check and is read again.
    for (const QString& folder : m_folders) m_stamps << QFileInfo(folder).lastModified();
    for (const QString& folder : m_folders) {
        QDirIterator it(folder, {"*.desktop"}, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext()) files << it.next();
        // Two files of one folder can map to the same ID. Sorting decides between them the same
        // way each time: "a-b.desktop" comes before "a/b.desktop" and wins.
        files.sort();
        for (const QString& file : files) {
            QString rel = file.mid(folder.size() + 1);
            rel.chop(8);
            const QString id = rel.replace('/', '-');
            if (m_entries.contains(id)) continue; // an earlier folder wins, even with Hidden
            auto e = DesktopEntry::load(file);
            // A file that fails to parse does not claim its ID, so a later folder can still supply
            // it.
            if (!e) continue;
            e->id = id;
            m_entries.insert(id, *e);
        }
    }
    m_loaded = true;
}

void DesktopEntryIndex::refreshIfChanged() {
    // Comparing the folder list also catches a change of the XDG variables while the program runs.
    if (!m_loaded || m_folders != applicationFolders()) return reload();
    for (int i = 0; i < m_folders.size(); ++i)
        if (QFileInfo(m_folders[i]).lastModified() != m_stamps.value(i)) return reload();
}

// Takes the ID with or without ".desktop". The pointer leads into m_entries and stays good until
// the next reload, so copy the entry to keep it.
const DesktopEntry* DesktopEntryIndex::byId(const QString& id) {
    refreshIfChanged();
    QString key = id;
    if (key.endsWith(".desktop")) key.chop(8);
    auto it = m_entries.constFind(key);
    return it == m_entries.constEnd() || it->hidden ? nullptr : &*it;
}

// A StartupWMClass match returns at once, while a match by ID is just remembered until the loop
// ends, since a better one may follow in the unordered hash.
const DesktopEntry* DesktopEntryIndex::byWindowClass(const QString& instance, const QString& wmClass) {
    refreshIfChanged();
    // An empty first argument never matches; otherwise entries without StartupWMClass would match
    // a window with an empty class.
    auto same = [](const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; };
    const DesktopEntry* byName = nullptr;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        if (it->hidden) continue;
        if (same(it->startupWMClass, wmClass) || same(it->startupWMClass, instance)) return &*it;
        const QString last = it->id.section('.', -1);
        if (!byName && (same(last, wmClass) || same(last, instance) || same(it->id, wmClass) || same(it->id, instance)))
            byName = &*it;
    }
    return byName;
}

const DesktopEntry* DesktopEntryIndex::byExecutable(const QString& executablePath) {
    refreshIfChanged();
    if (executablePath.isEmpty()) return nullptr;
    const QString fileName = QFileInfo(executablePath).fileName();
    const DesktopEntry* byName = nullptr;
    for (auto it = m_entries.constBegin(); it != m_entries.constEnd(); ++it) {
        if (it->hidden || it->type != QLatin1String("Application")) continue;
        const QString prog = it->program();
        if (prog.isEmpty()) continue;
        // An equal path wins at once. A bare "gedit" matches "/usr/bin/gedit" by file name and is
        // used if no entry has the full path.
        if (prog == executablePath) return &*it;
        if (!byName && QFileInfo(prog).fileName() == fileName) byName = &*it;
    }
    return byName;
}

std::optional<DesktopEntry> DesktopEntryIndex::byPath(const QString& path) {
    const QString id = desktopFileId(path);
    if (!id.isEmpty())
        if (const DesktopEntry* e = byId(id); e && QFileInfo(e->path) == QFileInfo(path)) return *e;
    auto e = DesktopEntry::load(path);
    if (e && e->id.isEmpty()) e->id = QFileInfo(path).completeBaseName();
    return e;
}

// Returns copies, which outlive a reload, in no fixed order.
std::vector<DesktopEntry> DesktopEntryIndex::all() {
    refreshIfChanged();
    std::vector<DesktopEntry> v;
    for (const auto& e : m_entries)
        if (!e.hidden) v.push_back(e);
    return v;
}

} // namespace desktop
