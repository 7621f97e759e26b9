/*
 * Checks the menu files made for Dolphin, Nemo and Nautilus, first as generated content and then
 * as files put on disk and taken away. Names and a helper path full of quotes, newlines, dollar
 * and percent signs go through filesFor, and the results are read back with small parsers here or
 * run by a real shell, so quoting is judged by the arguments that come out. Entries come first in
 * the generated list and the item that opens the app comes last, an order the index arithmetic
 * relies on. Install tests work in temporary data folders and share no state.
 */
#include "finder-extension/integration_files.h"
#include "finder_test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;
using namespace Tamble::FinderIntegration;

namespace {

using Group = QMap<QString, QString>;

// A desktop-entry style key file read the way the file managers read one: the string escapes
// undone, one group per header. A line that is neither fails the test.
QMap<QString, Group> parseKeyFile(const QByteArray &bytes)
{
    QMap<QString, Group> groups;
    QString current;
    // Splitting comes before unescaping, so a raw newline let through in a name starts a line of
    // its own here. It then shows up as an extra group, a repeated key or a line that is no key,
    // while an escaped one stays inside its value.
    for (const QString &line : QString::fromUtf8(bytes).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current = line.mid(1, line.size() - 2);
            EXPECT_FALSE(groups.contains(current)) << "group twice: " << current.toStdString();
            // The bare lookup inserts an empty group, so a header with no keys still appears in
            // the result and a second header of the same name is noticed.
            groups[current];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // A missing equals sign gives -1 and an empty key gives 0. The checks are EXPECT because
        // ASSERT needs a function returning void, so the loop has to skip the bad line itself.
        EXPECT_GT(eq, 0) << "not a key: " << line.toStdString();
        EXPECT_FALSE(current.isEmpty()) << "key outside a group: " << line.toStdString();
        if (eq <= 0)
            continue;
        QString value;
        const QString raw = line.mid(eq + 1);
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept as it is.
            if (raw[i] != u'\\' || i + 1 == raw.size()) {
                value += raw[i];
                continue;
            }
            // Both characters are consumed together, so two backslashes followed by n give one
            // backslash and the letter n, not a newline.
            const QChar next = raw[++i];
            value += next == u's' ? QChar(u' ') : next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
        }
        EXPECT_FALSE(groups[current].contains(line.left(eq))) << "key twice: " << line.toStdString();
        groups[current][line.left(eq)] = value;
    }
    return groups;
}

// An Exec value split into its arguments by the desktop entry rules: double quotes group, and
// within them a backslash takes the next character; "%%" is a percent sign.
QStringList execArguments(const QString &exec)
{
    QStringList out;
    QString current;
    bool quoted = false;
    // Remembers that quotes were seen in the current argument, so that "" yields an empty argument
    // instead of vanishing.
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted && c == u'\\' && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == u'"') {
            // A quote switches grouping without ending the argument: a"b c"d comes out as the
            // single argument ab cd.
            quoted = !quoted;
            any = true;
        } else if (c == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%') {
            // This applies inside quotes as well. A percent sign followed by anything else falls
            // through to the last branch, so "100%%/x" %F gives 100%/x and an unexpanded %F.
            current += u'%';
            ++i;
        } else if (c == u' ' && !quoted) {
            // Several spaces in a row add no empty arguments, since nothing has been collected
            // between them.
            if (any || !current.isEmpty())
                out.append(current);
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    EXPECT_FALSE(quoted) << "unbalanced quotes: " << exec.toStdString();
    // The last argument has no space after it to end it, so it is added here.
    if (any || !current.isEmpty())
        out.append(current);
    return out;
}

// Holds characters that mean something to a shell, to a key file or to an Exec line: space, both
// kinds of quote, dollar, backslash and percent. A layer of quoting left out changes the path that
// is read back.
const QString kHostileHelper = QStringLiteral("/opt/My \"Apps\"/$HOME/back\\slash/100%/it's/tamble-finder-sync");

QList<PresetManifest::Entry> hostileEntries()
{
    // The second name tries to open a group of its own with its own Exec line, the third to run
    // commands, the fourth and fifth to climb out of the folder, and the sixth to pass for field
    // codes and an escape.
    const char *names[] = {"Say \"hi\" 'there'", "two\nlines\n[Desktop Action evil]\nExec=rm -rf ~",
                           "$(touch pwned) `touch pwned2`", "../../../escape", "..", "100% %F %U \\n", " lead"};
    QList<PresetManifest::Entry> entries;
    int n = 0;
    for (const char *name : names) {
        // The counter fills the last digit of the identifier, giving 1 to 7 for these names. With
        // ten or more names the text would be a digit too long for a UUID.
        entries.append({QUuid(QStringLiteral("54616D62-6C65-4101-8000-00000000000%1").arg(++n)), QString::fromUtf8(name),
                        QStringLiteral("photo"), {QStringLiteral("image")}, false, std::nullopt});
    }
    return entries;
}

// The command a menu item must start, before any files are added. A null entry stands for the item
// that opens the app.
QStringList expectedCommand(const QString &helper, const PresetManifest::Entry *entry)
{
    if (!entry)
        return {helper, QStringLiteral("open")};
    // QUuid writes lower case, while the generated commands carry the identifier in upper case, so
    // it is converted before comparing.
    return {helper, QStringLiteral("run"), QStringLiteral("--preset"), entry->id.toString(QUuid::WithoutBraces).toUpper()};
}

} // namespace

TEST(IntegrationFiles, DolphinAndNemoFilesAreWellFormedAndRunTheHelperByIdentifier)
{
    const auto entries = hostileEntries();
    for (FileManager manager : {FileManager::dolphin, FileManager::nemo}) {
        const bool dolphin = manager == FileManager::dolphin;
        const QList<GeneratedFile> files = filesFor(manager, entries, kHostileHelper);
        ASSERT_EQ(files.size(), entries.size() + 1);
        for (qsizetype i = 0; i < files.size(); ++i) {
            // The index one past the entries belongs to the opening item, which becomes the null
            // that expectedCommand takes.
            const PresetManifest::Entry *entry = i < entries.size() ? &entries[i] : nullptr;
            const auto groups = parseKeyFile(files[i].content);
            const QString action = dolphin ? QStringLiteral("Desktop Action run") : QStringLiteral("Nemo Action");
            // QMap returns its keys sorted, so the expected groups are in alphabetical order.
            // Comparing the whole list also catches a group smuggled in through a name.
            EXPECT_EQ(groups.keys(), dolphin ? (QStringList{"Desktop Action run", "Desktop Entry"}) : (QStringList{"Nemo Action"}));
            const Group group = groups.value(action);
            EXPECT_FALSE(group.value(QStringLiteral("Name")).contains(u'\n'));
            if (entry) {
                QString name = entry->name;
                // A newline in a name is expected to become a space, so the second hostile name
                // has to read as one line with its brackets and equals sign intact.
                name.replace(u'\n', u' ');
                // In Nemo files the percent sign must appear as the full-width U+FF05, which
                // leaves no ASCII percent in the name that could be read as a field code.
                if (!dolphin)
                    name.replace(u'%', QChar(0xFF05));
                EXPECT_EQ(group.value(QStringLiteral("Name")), name);
            }
            if (dolphin) {
                // Two layers are undone in turn: parseKeyFile has removed the key file escapes,
                // and execArguments now removes the Exec quoting. The helper path must survive
                // both, and %F stays literal because nothing here expands it.
                EXPECT_EQ(execArguments(group.value(QStringLiteral("Exec"))),
                          expectedCommand(kHostileHelper, entry) + (QStringList{"--", "%F"}))
                    << "file " << i;
                continue;
            }
            // Nemo: items and the background of a folder, named by addresses, or the folder's path.
            const QString picture = QUrl::fromLocalFile(QStringLiteral("/tmp/it's $HOME/été \"1\".jpg")).toString(QUrl::FullyEncoded);
            const QString exec = group.value(QStringLiteral("Exec"));
            EXPECT_EQ(nemoCommand(exec, (QStringList{picture, QStringLiteral("file:///tmp/b.png")})),
                      expectedCommand(kHostileHelper, entry) + (QStringList{"--", picture, "file:///tmp/b.png"}))
                << "file " << i;
            EXPECT_EQ(nemoCommand(exec, (QStringList{QStringLiteral("/tmp/it's $HOME")})),
                      expectedCommand(kHostileHelper, entry) + (QStringList{"--", "/tmp/it's $HOME"}));
            EXPECT_EQ(group.value(QStringLiteral("Selection")), QStringLiteral("any")) << "items and a folder's background";
            EXPECT_EQ(group.value(QStringLiteral("Extensions")), QStringLiteral("dir;")) << "folders";
            EXPECT_EQ(group.value(QStringLiteral("Quote")), QStringLiteral("double"));
        }
        // Dolphin keeps its types in the Desktop Entry group and Nemo in its one group, under a
        // differently spelled key. A missing group or key reads as empty and fails the check.
        EXPECT_TRUE(parseKeyFile(files[0].content)
                        .value(dolphin ? QStringLiteral("Desktop Entry") : QStringLiteral("Nemo Action"))
                        .value(dolphin ? QStringLiteral("MimeType") : QStringLiteral("Mimetypes"))
                        .split(u';')
                        .contains(QStringLiteral("inode/directory")));
    }
}

// Checks the paths of the generated scripts first, then runs each script under a real shell,
// because only execution shows whether the helper path and the selected names are quoted well
// enough.
TEST(IntegrationFiles, NautilusScriptsHaveSafeNamesAndPassTheFilesOnVerbatim)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // A stand-in helper that records its arguments, one per line.
    const QString helper = home.filePath(QStringLiteral("it's a \"helper\" $(x)"));
    // The redirection empties the record on each run, so what is read afterwards belongs to the
    // latest script. An argument containing a newline takes up two lines of it.
    writeFile(helper, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD\"\n");
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto entries = hostileEntries();
    const QList<GeneratedFile> files = filesFor(FileManager::nautilus, entries, helper);
    ASSERT_EQ(files.size(), entries.size() + 1);
    QStringList names;
    for (const GeneratedFile &generated : files) {
        const QStringList parts = generated.relativePath.split(u'/');
        // Comparing addresses works because the loop variable is a reference into the list; a copy
        // would never equal the last element.
        const bool open = &generated == &files.last();
        // The opening item lies directly in the Tamble folder, while the others have a kind folder
        // between. A slash left in a name would add parts and fail here.
        ASSERT_EQ(parts.size(), open ? 4 : 5) << generated.relativePath.toStdString();
        EXPECT_EQ(parts.mid(0, 3), (QStringList{"nautilus", "scripts", "Tamble"}));
        if (!open) {
            EXPECT_EQ(parts[3], QStringLiteral("Images")) << "every entry takes images";
        }
        names.append(parts.last());
        EXPECT_TRUE(generated.executable);
    }
    // Newlines become spaces, slashes become U+2215, the leading space goes, and "..", which would
    // mean the parent folder, is replaced by Tamble.
    EXPECT_EQ(names, (QStringList{"Say \"hi\" 'there'", "two lines [Desktop Action evil] Exec=rm -rf ~",
                                  "$(touch pwned) `touch pwned2`", QStringLiteral("∕..∕..∕escape"), "Tamble",
                                  "100% %F %U \\n", "lead", "Open in Tamble"}));

    // Every script, run in a folder with a hostile file name selected, hands exactly that name on.
    const QString folder = home.filePath(QStringLiteral("pics"));
    QDir().mkpath(folder);
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString script = home.filePath(QStringLiteral("script"));
        writeFile(script, files[i].content);
        QProcess run;
        // The script is given no folder as an argument; the one expected after --target is this
        // working directory.
        run.setWorkingDirectory(folder);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RECORD"), home.filePath(QStringLiteral("record")));
        run.setProcessEnvironment(env);
        // QProcess hands the arguments over without a shell of its own, so the names reach the
        // script unchanged and any expansion would be the script's doing.
        run.start(QStringLiteral("/bin/sh"), {script, QStringLiteral("$(touch pwned).png"), QStringLiteral("a\nb.jpg")});
        ASSERT_TRUE(run.waitForFinished());
        const PresetManifest::Entry *entry = i < entries.size() ? &entries[i] : nullptr;
        // The helper's own path is dropped because "$@" leaves out the program name. The second
        // file, a newline b.jpg, is one argument but fills two lines, hence the separate "a" and
        // "b.jpg".
        EXPECT_EQ(QString::fromUtf8(readFile(home.filePath(QStringLiteral("record")))),
                  (expectedCommand(helper, entry).mid(1) +
                   QStringList{"--target", folder, "--", "$(touch pwned).png", "a", "b.jpg"})
                          .join(u'\n') +
                      u'\n');
    }
    // An expanded $(touch pwned) would leave its file in the working directory; the folder above
    // is checked too.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned")));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("pwned"))));
}

// Nautilus offers every script for every selection: the items stand in a folder per kind, only
// where they apply, and format targets say what they make from what, so targets of one name for
// several kinds never meet.
TEST(IntegrationFiles, NautilusItemsAreGroupedByKindAndSayWhatTheyAreFor)
{
    auto entries = fixtureManifest().presets;
    // Two targets share the name GIF but differ in source kind, and the third entry has a kind
    // that matches no folder, which should put it in all four.
    entries.append({QUuid::createUuid(), QStringLiteral("GIF"), QStringLiteral("photo"), {QStringLiteral("image")}, true, std::nullopt});
    entries.append({QUuid::createUuid(), QStringLiteral("GIF"), QStringLiteral("film"), {QStringLiteral("video")}, true, std::nullopt});
    entries.append({QUuid::createUuid(), QStringLiteral("Odd kinds"), QStringLiteral("circle"), {QStringLiteral("3d")}, false, std::nullopt});
    QMap<QString, QString> commands; // path below the scripts folder -> the identifier it runs
    for (const GeneratedFile &generated : filesFor(FileManager::nautilus, entries, QStringLiteral("/usr/bin/tamble-finder-sync"))) {
        const QString content = QString::fromUtf8(generated.content);
        // The searched text is 12 characters long, so the identifier starts 12 past the match and
        // runs for the 36 characters of a UUID without braces. A script without it counts as the
        // opening one.
        const qsizetype at = content.indexOf(QStringLiteral("'--preset' '"));
        commands.insert(generated.relativePath.mid(QStringLiteral("nautilus/scripts/Tamble/").size()),
                        at < 0 ? QStringLiteral("open") : content.mid(at + 12, 36));
    }
    // Finds the nth entry of a name, counting from 0. The counter drops only on a matching name,
    // so id("GIF", 1) passes over the image target and returns the video one. An unknown name
    // gives an empty text, which matches no command.
    const auto id = [&](const QString &name, int nth = 0) {
        for (const auto &entry : entries) {
            if (entry.name == name && nth-- == 0)
                return entry.id.toString(QUuid::WithoutBraces).toUpper();
        }
        return QString();
    };
    // Format targets carry "from" and their source, other presets just their name. An entry for
    // several kinds appears once in each folder with the same identifier, as For the web does
    // under Images and PDFs.
    const QMap<QString, QString> expected{
        {"Images/JPEG from image", id("JPEG")},
        {"Images/PNG from image", id("PNG")},
        {"Images/GIF from image", id("GIF")},
        {"Images/For the web", id("For the web")},
        {"Images/HEIC to JPEG", id("HEIC to JPEG")},
        {"Images/Anything", id("Anything")},
        {"Images/Odd kinds", id("Odd kinds")},
        {"PDFs/Compressed PDF from PDF", id("Compressed PDF")},
        {"PDFs/For the web", id("For the web")},
        {"PDFs/Anything", id("Anything")},
        {"PDFs/Odd kinds", id("Odd kinds")},
        {"Videos/MP4 (H.264) from video", id("MP4 (H.264)")},
        {"Videos/GIF from video", id("GIF", 1)},
        {"Videos/Anything", id("Anything")},
        {"Videos/Odd kinds", id("Odd kinds")},
        {"Audio/M4A (AAC) from audio", id("M4A (AAC)")},
        {"Audio/Anything", id("Anything")},
        {"Audio/Odd kinds", id("Odd kinds")},
        {"Open in Tamble", "open"},
    };
    EXPECT_EQ(commands, expected);
}

TEST(IntegrationFiles, MimeTypesFollowKindsAndSourceTypesAndAlwaysTakeFolders)
{
    const auto entry = [](QStringList kinds, std::optional<QStringList> sources) {
        return PresetManifest::Entry{QUuid::createUuid(), QStringLiteral("x"), QStringLiteral("photo"), kinds, false, sources};
    };
    const std::tuple<const char *, PresetManifest::Entry, QStringList> cases[] = {
        {"image and PDF", entry({"image", "pdf"}, std::nullopt), {"image/*", "application/pdf", "inode/directory"}},
        {"video and audio", entry({"audio", "video"}, std::nullopt), {"audio/*", "video/*", "inode/directory"}},
        {"HEIF sources", entry({"image"}, QStringList{"public.heif-standard"}),
         {"image/heic", "image/heif", "image/heic-sequence", "image/heif-sequence", "inode/directory"}},
        {"unknown sources fall back to the kinds", entry({"image"}, QStringList{"com.example.x"}), {"image/*", "inode/directory"}},
        {"no kinds: any file", entry({}, std::nullopt), {"application/octet-stream", "inode/directory"}},
    };
    for (const auto &[what, e, expected] : cases) {
        QStringList got = mimeTypesFor(e);
        QStringList want = expected;
        // The order of the types is not part of the promise, so both lists are sorted. A type
        // listed twice would still make them differ.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << what;
    }
}

// Follows one data folder through install, a smaller install, uninstall and a refused install,
// with two foreign files lying in the same folders throughout.
TEST(IntegrationFiles, InstallReplacesOnlyItsOwnFiles)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString mine = data.filePath(QStringLiteral("kio/servicemenus/someone-else.desktop"));
    const QString theirScript = data.filePath(QStringLiteral("nautilus/scripts/Tamble/My own script"));
    writeFile(mine, "[Desktop Entry]\nType=Service\n");
    writeFile(theirScript, "#!/bin/sh\n");
    // Foreign files in the menu folders must not count as an installation.
    EXPECT_FALSE(isInstalled(data.path()));

    const auto entries = fixtureManifest().presets;
    ASSERT_TRUE(install(data.path(), entries, QStringLiteral("/usr/bin/tamble-finder-sync")));
    EXPECT_TRUE(isInstalled(data.path()));
    const auto count = [&](const QString &folder) {
        QDirIterator it(data.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
        int n = 0;
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    };
    // One file per entry, the opening item and the foreign service menu.
    EXPECT_EQ(count(QStringLiteral("kio/servicemenus")), entries.size() + 2);
    // One script per kind an entry takes, the user's own script, and the one that opens.
    EXPECT_EQ(count(QStringLiteral("nautilus/scripts/Tamble")), 12 + 1 + 1);
    EXPECT_EQ(count(QStringLiteral("nemo/actions")), entries.size() + 1);
    EXPECT_TRUE(QFileInfo(data.filePath(QStringLiteral("nautilus/scripts/Tamble/Images/JPEG from image"))).isExecutable());

    // A shorter manifest leaves no stale item behind, nor a kind folder it emptied.
    ASSERT_TRUE(install(data.path(), entries.mid(0, 1), QStringLiteral("/usr/bin/tamble-finder-sync")));
    // The one remaining entry and the opening item.
    EXPECT_EQ(count(QStringLiteral("nemo/actions")), 2);
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("nautilus/scripts/Tamble/Images/PNG from image"))));
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("nautilus/scripts/Tamble/Videos"))));

    uninstall(data.path());
    EXPECT_FALSE(isInstalled(data.path()));
    EXPECT_TRUE(QFile::exists(mine));
    EXPECT_TRUE(QFile::exists(theirScript));
    // The kind folder goes because nothing is left in it, while the service menu folder stays
    // because the foreign file still lies there.
    EXPECT_FALSE(QFile::exists(data.filePath(QStringLiteral("nautilus/scripts/Tamble/Images"))));
    EXPECT_TRUE(QFile::exists(data.filePath(QStringLiteral("kio/servicemenus"))));

    // A helper path that cannot stand in a command line installs nothing.
    EXPECT_FALSE(install(data.path(), entries, QStringLiteral("/opt/two\nlines")));
    EXPECT_FALSE(isInstalled(data.path()));
}

// Where a file manager's plug-in is installed it draws the menu itself: an install writes that file
// manager no menu files (it would show both), yet marks the menus turned on, which the plug-ins
// follow; an uninstall takes the mark away with the files.
TEST(IntegrationFiles, FileManagersServedByAPluginGetNoMenuFilesButTheMenusAreOn)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const auto entries = fixtureManifest().presets;
    // Lists one level, folders included, so a leftover kind folder would count as well. A folder
    // that does not exist lists as empty.
    const auto files = [&](const QString &folder) {
        return QDir(data.filePath(folder)).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    };
    // The last argument names the file managers that have a plug-in, which leaves Dolphin as the
    // one to receive files.
    ASSERT_TRUE(install(data.path(), entries, QStringLiteral("/usr/bin/tamble-finder-sync"),
                        {FileManager::nautilus, FileManager::nemo}));
    EXPECT_TRUE(isInstalled(data.path()));
    EXPECT_TRUE(files(QStringLiteral("nautilus/scripts")).isEmpty());
    EXPECT_TRUE(files(QStringLiteral("nemo/actions")).isEmpty());
    EXPECT_EQ(files(QStringLiteral("kio/servicemenus")).size(), entries.size() + 1);

    // Every file manager served: nothing but the mark.
    ASSERT_TRUE(install(data.path(), entries, QStringLiteral("/usr/bin/tamble-finder-sync"),
                        {FileManager::dolphin, FileManager::nautilus, FileManager::nemo}));
    EXPECT_TRUE(isInstalled(data.path()));
    EXPECT_TRUE(files(QStringLiteral("kio/servicemenus")).isEmpty());

    uninstall(data.path());
    EXPECT_FALSE(isInstalled(data.path()));
    // Hidden entries are included so that a mark with a dot name could not go unnoticed. The kio
    // folder is all that may remain.
    EXPECT_EQ(QDir(data.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("kio")});
}
