#include "Platform/Desktop/DefaultApplications.h"
#include "Platform/Desktop/DesktopEntry.h"

#include "Platform/Core/Paths.h"
#include "testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

using namespace desktop;

namespace {
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

struct ScopedEnv {
    QByteArray name, old;
    bool had;
    ScopedEnv(const char* n, const QByteArray& value) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
        qputenv(n, value);
    }
    ~ScopedEnv() {
        if (had) qputenv(name, old);
        else qunsetenv(name);
    }
};
} // namespace

TEST(DesktopEntry, ParsesTheMainGroup) {
    ScopedEnv lang("LC_ALL", "de_DE.UTF-8");
    auto e = DesktopEntry::parse(R"(# comment
[Desktop Entry]
Type=Application
Name=Text Editor
Name[de]=Texteditor
Name[fr]=Éditeur
Comment=Edit\stext\nfiles\\ here
Icon=org.example.Editor
Exec="/opt/My Editor/editor" --new-window %U
StartupWMClass=EditorWin
MimeType=text/plain;text/x-c\;odd;
Categories=Utility;TextEditor;
NoDisplay=true
Name=Second Name Is Ignored

[Desktop Action new]
Name=New Window
Exec=rm -rf /
)");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, "Application");
    EXPECT_EQ(e->name, "Texteditor");
    EXPECT_EQ(e->comment, "Edit text\nfiles\\ here");
    EXPECT_EQ(e->icon, "org.example.Editor");
    EXPECT_EQ(e->startupWMClass, "EditorWin");
    EXPECT_EQ(e->mimeTypes, (QStringList{"text/plain", "text/x-c;odd"}));
    EXPECT_EQ(e->categories, (QStringList{"Utility", "TextEditor"}));
    EXPECT_TRUE(e->noDisplay);
    EXPECT_FALSE(e->hidden);
    EXPECT_EQ(e->program(), "/opt/My Editor/editor");
}

TEST(DesktopEntry, LocaleFallsBackFromCountryToLanguageToPlain) {
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=Plain\nName[pt]=Português\nName[pt_BR]=Brasileiro\n";
    struct { const char* locale; const char* name; } cases[] = {
        {"pt_BR.UTF-8", "Brasileiro"}, {"pt_PT.UTF-8", "Português"}, {"en_US.UTF-8", "Plain"}, {"C", "Plain"},
        {"pt_BR@latin", "Brasileiro"},
    };
    for (const auto& c : cases) {
        ScopedEnv lang("LC_ALL", c.locale);
        auto e = DesktopEntry::parse(text);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->name, QString::fromUtf8(c.name)) << c.locale;
    }
}

TEST(DesktopEntry, RejectsWhatIsNoEntry) {
    const char* bad[] = {
        "",
        "Type=Application\nName=No group\n",
        "[Desktop Entry]\nName=No type\n",
        "[Desktop Entry]\nType=Application\n",
        "[Other Group]\nType=Application\nName=Wrong group\n",
        "\x89PNG\r\n\x1a\n binary",
    };
    for (const char* t : bad) EXPECT_FALSE(DesktopEntry::parse(t)) << t;
    EXPECT_FALSE(DesktopEntry::load(qmtest::sandboxDir() + "/missing.desktop"));
}

TEST(DesktopEntry, ProgramOfTheExecLine) {
    struct { const char* exec; const char* program; } cases[] = {
        {"gedit %U", "gedit"},
        {"/usr/bin/foo --bar", "/usr/bin/foo"},
        {"\"/opt/with space/app\" %f", "/opt/with space/app"},
        {"env GDK_BACKEND=x11 /usr/bin/app", "/usr/bin/app"},
        {"  spaced  ", "spaced"},
        {"", ""},
    };
    for (const auto& c : cases) {
        DesktopEntry e;
        e.exec = c.exec;
        EXPECT_EQ(e.program(), c.program) << c.exec;
    }
}

TEST(DesktopEntryIndex, FindsEntriesOfTheApplicationFolders) {
    const QString home = platform::paths::xdgDataHome() + "/applications";
    const QString system = qmtest::sandboxDir() + "/system-share";
    ScopedEnv dirs("XDG_DATA_DIRS", system.toUtf8());
    writeFile(home + "/org.example.Editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor (user)\nExec=/usr/bin/editor %U\n");
    writeFile(system + "/applications/org.example.Editor.desktop",
              "[Desktop Entry]\nType=Application\nName=Editor (system)\nExec=editor\n");
    writeFile(system + "/applications/vendor/tool.desktop",
              "[Desktop Entry]\nType=Application\nName=Tool\nStartupWMClass=ToolMain\nExec=\"/opt/vendor/tool\"\n");
    writeFile(system + "/applications/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\n");
    writeFile(home + "/gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");

    auto& index = DesktopEntryIndex::shared();
    index.reload();
    const DesktopEntry* editor = index.byId("org.example.Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->name, "Editor (user)") << "the user's folder comes first";
    EXPECT_EQ(editor->path, home + "/org.example.Editor.desktop");
    EXPECT_EQ(index.byId("org.example.Editor.desktop"), editor);
    EXPECT_FALSE(index.byId("gone")) << "Hidden in the user's folder hides the system entry";
    EXPECT_EQ(desktopFileId(system + "/applications/vendor/tool.desktop"), "vendor-tool");
    EXPECT_EQ(desktopFileId(qmtest::sandboxDir() + "/elsewhere.desktop"), "");

    const DesktopEntry* tool = index.byId("vendor-tool");
    ASSERT_TRUE(tool);
    EXPECT_EQ(index.byWindowClass("toolmain", "Whatever"), tool);
    EXPECT_EQ(index.byWindowClass("", "Editor"), editor) << "last part of the ID";
    EXPECT_FALSE(index.byWindowClass("nothing", "Nothing"));
    EXPECT_EQ(index.byExecutable("/opt/vendor/tool"), tool);
    EXPECT_EQ(index.byExecutable("/somewhere/else/editor"), editor) << "same file name";
    EXPECT_FALSE(index.byExecutable(""));

    // A new entry is seen without an explicit reload.
    QThread::msleep(20); // folder time stamps must differ
    writeFile(home + "/late.desktop", "[Desktop Entry]\nType=Application\nName=Late\n");
    EXPECT_TRUE(index.byId("late"));

    // An entry outside the folders is read by path alone.
    writeFile(qmtest::sandboxDir() + "/picked/Picked App.desktop", "[Desktop Entry]\nType=Application\nName=Picked\n");
    auto picked = index.byPath(qmtest::sandboxDir() + "/picked/Picked App.desktop");
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, "Picked App");
    EXPECT_EQ(picked->name, "Picked");
}

TEST(DefaultApplications, ChoicesOfTheUserComeFirst) {
    const QString apps = platform::paths::xdgDataHome() + "/applications";
    ScopedEnv dirs("XDG_DATA_DIRS", (qmtest::sandboxDir() + "/no-system").toUtf8());
    ScopedEnv configDirs("XDG_CONFIG_DIRS", (qmtest::sandboxDir() + "/no-system-config").toUtf8());
    writeFile(apps + "/browser-a.desktop", "[Desktop Entry]\nType=Application\nName=Browser A\nMimeType=x-scheme-handler/https;text/html;\n");
    writeFile(apps + "/browser-b.desktop", "[Desktop Entry]\nType=Application\nName=Browser B\nMimeType=x-scheme-handler/https;\n");
    writeFile(apps + "/editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nMimeType=text/plain;\n");
    writeFile(platform::paths::xdgConfigHome() + "/mimeapps.list",
              "[Added Associations]\nx-scheme-handler/https=browser-a.desktop;\n"
              "[Default Applications]\nx-scheme-handler/https=missing.desktop;browser-b.desktop;\n");
    DesktopEntryIndex::shared().reload();

    auto https = defaultApplicationForURL(QUrl("https://example.com"));
    ASSERT_TRUE(https);
    EXPECT_EQ(https->name, "Browser B") << "the first installed default";
    auto html = defaultApplicationForMimeType("text/html");
    ASSERT_TRUE(html);
    EXPECT_EQ(html->name, "Browser A") << "no default: an application that handles it";
    EXPECT_FALSE(defaultApplicationForURL(QUrl("gopher://x")));
    EXPECT_FALSE(defaultApplicationForMimeType(""));
}

TEST(DefaultApplications, ParentTypesAnswerForTheirKinds) {
    // With the system's folders (the MIME database lives there); the user's default wins.
    const QString apps = platform::paths::xdgDataHome() + "/applications";
    writeFile(apps + "/qm-editor.desktop", "[Desktop Entry]\nType=Application\nName=QM Editor\nMimeType=text/plain;\n");
    writeFile(platform::paths::xdgConfigHome() + "/mimeapps.list", "[Default Applications]\ntext/plain=qm-editor.desktop\n");
    DesktopEntryIndex::shared().reload();
    // A log file is a kind of plain text.
    writeFile(qmtest::sandboxDir() + "/server.log", "started\n");
    auto log = defaultApplicationForURL(QUrl::fromLocalFile(qmtest::sandboxDir() + "/server.log"));
    ASSERT_TRUE(log);
    EXPECT_EQ(log->name, "QM Editor");
}
