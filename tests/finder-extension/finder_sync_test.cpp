/*
 * Exercises FinderSync from the outside: the menu it builds for a selection, and what it leaves on
 * disk, in the log and in the launch list once a line is chosen. A menu test first publishes a
 * manifest as presets.json in a temporary container, while a request test reads back the files
 * written under "requests" there. The fixture hands FinderSync a host made of callbacks into its
 * own fields, so a test can take the container or the program away, or move the clock, between two
 * calls. Failures are told apart by their exact log text.
 */
#include "finder-extension/finder_sync.h"
#include "finder_test_support.h"
#include "platform/uuid_text.h"
#include "support/log_capture.h"

#include <QDir>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::Testing;
using Role = FinderMenuItem::Role;

namespace {

// The filter rule in SetUp spells this same name followed by ".debug=true"; the two must change
// together, or the debug lines the menu tests count may no longer be logged.
const QString kCategory = QStringLiteral("com.larkmoor.tamble.finder");

// A shared folder, a pictures folder with a few files, and a host that records launches.
class FinderSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works on paths in a
        // directory that was never created.
        ASSERT_TRUE(container.isValid() && files.isValid());
        // The contents are a single "x", not real pictures or PDFs, so the menus expected below
        // can't depend on decoding a file. The names go through UTF-8 because one holds non-ASCII
        // letters.
        for (const char *name : {"a.jpg", "b.png", "c.pdf", "Zürich Café.png", "notes.txt"})
            writeFile(files.filePath(QString::fromUtf8(name)), "x");
        QDir(files.path()).mkdir(QStringLiteral("Holiday"));
        QLoggingCategory::setFilterRules(QStringLiteral("com.larkmoor.tamble.finder.debug=true"));
    }
    // Filter rules are global to the process; clearing them keeps the debug setting from reaching
    // other tests in the same binary.
    void TearDown() override { QLoggingCategory::setFilterRules({}); }

    void publish(const QByteArray &manifest) { writeFile(container.filePath(QStringLiteral("presets.json")), manifest); }
    void publishFixture() { publish(readFile(fixturePath(QStringLiteral("finder/presets.json")))); }

    QString file(const char *name) const { return files.filePath(QString::fromUtf8(name)); }

    // Builds a new instance for each call, with the selected items and, optionally, the folder
    // that was clicked. The callbacks capture the fixture and read its fields when they are
    // called, so a flag or clock changed later still takes effect, and the instance must not
    // outlive the fixture.
    FinderSync finder(QStringList selected, std::optional<QString> target = std::nullopt)
    {
        FinderSync::Host host;
        host.container = [this]() -> std::optional<QString> {
            if (!containerAvailable)
                return std::nullopt;
            return container.path();
        };
        host.applicationLocation = [this]() -> std::optional<QString> {
            if (!applicationInstalled)
                return std::nullopt;
            return QStringLiteral("/opt/tamble/tamble");
        };
        host.openApplication = [this](const QString &location) { launched.append(location); };
        host.now = [this] { return now; };
        return FinderSync({std::move(selected), std::move(target)}, host);
    }

    // A "requests" directory that doesn't exist yet gives an empty list, so this also serves to
    // check that nothing was written. The names start with a random identifier, so their order
    // says nothing about age.
    QStringList requestFiles() const
    {
        return QDir(container.filePath(QStringLiteral("requests"))).entryList(QDir::Files);
    }

    // Uses EXPECT and early returns because gtest's ASSERT macros need a function returning void.
    // On a wrong count or an undecodable file the test is already marked failed, and the caller
    // gets a default request instead of reading past an empty list.
    ConvertRequest onlyRequest() const
    {
        const QStringList names = requestFiles();
        EXPECT_EQ(names.size(), 1);
        if (names.size() != 1)
            return {};
        const auto request =
            ConvertRequest::decode(readFile(container.filePath(QStringLiteral("requests/") + names.first())));
        EXPECT_TRUE(request.has_value());
        return request.value_or(ConvertRequest{});
    }

    QTemporaryDir container;
    QTemporaryDir files;
    bool containerAvailable = true;
    bool applicationInstalled = true;
    // Locations passed to openApplication, in call order; an empty list proves that no launch was
    // attempted.
    QStringList launched;
    // A fixed clock makes the written time predictable: this midnight is 8400 days after 1 January
    // 2001 UTC, and 8400 × 86400 = 725760000, the createdAt value expected below.
    QDateTime now = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
};

// Looks at the top level only; the lines inside a submenu are not included, so tests check those
// separately.
QList<Role> roles(const FinderMenu &menu)
{
    QList<Role> out;
    for (const auto &item : menu.items)
        out.append(item.role);
    return out;
}

// Top level only, like roles(). A separator shows up as an empty string, which is why the expected
// lists contain "".
QStringList titles(const FinderMenu &menu)
{
    QStringList out;
    for (const auto &item : menu.items)
        out.append(item.title);
    return out;
}

} // namespace

TEST_F(FinderSyncTest, TheMenuListsTheSuitableEntriesUnderTheirHeaders)
{
    publishFixture();
    struct Case
    {
        const char *what;
        QStringList selection;
        QStringList titles;
        QList<Role> roles;
        QList<QStringList> submenus; // the lines of each kind's submenu, in order
    };
    const Role E = Role::entry, H = Role::header, S = Role::separator, O = Role::open, K = Role::submenu;
    // An entry is offered when it suits at least one selected item: "For the web" is missing for
    // c.pdf alone but present for a.jpg with c.pdf. Format targets lie flat while they belong to
    // one kind and move into submenus once several kinds are involved; presets stay flat in every
    // case.
    const Case cases[] = {
        {"images: both groups, one separator between them and one before the open item",
         {file("a.jpg"), file("b.png")},
         {"Formats", "JPEG", "PNG", "", "Presets", "For the web", "Anything", "", "Open in Tamble"},
         {H, E, E, S, H, E, E, S, O},
         {}},
        {"a PDF: both groups", {file("c.pdf")}, {"Formats", "Compressed PDF", "", "Presets", "Anything", "", "Open in Tamble"},
         {H, E, S, H, E, S, O}, {}},
        {"a folder: the format targets of several kinds, each kind's in a submenu",
         {files.filePath(QStringLiteral("Holiday"))},
         {"Formats", "Images", "PDFs", "Videos", "Audio", "", "Presets", "For the web", "HEIC to JPEG", "Anything", "",
          "Open in Tamble"},
         {H, K, K, K, K, S, H, E, E, E, S, O},
         {{"JPEG", "PNG"}, {"Compressed PDF"}, {"MP4 (H.264)"}, {"M4A (AAC)"}}},
        {"a picture and a PDF", {file("a.jpg"), file("c.pdf")},
         {"Formats", "Images", "PDFs", "", "Presets", "For the web", "Anything", "", "Open in Tamble"},
         {H, K, K, S, H, E, E, S, O},
         {{"JPEG", "PNG"}, {"Compressed PDF"}}},
    };
    for (const Case &c : cases) {
        const auto menu = finder(c.selection).menu(0);
        ASSERT_TRUE(menu.has_value()) << c.what;
        EXPECT_EQ(menu->title, QStringLiteral("Tamble"));
        EXPECT_EQ(titles(*menu), c.titles) << c.what;
        EXPECT_EQ(roles(*menu), c.roles) << c.what;
        QList<QStringList> submenus;
        for (const FinderMenuItem &item : menu->items) {
            // Headers and separators must be disabled; entries, submenus and the open item must be
            // enabled.
            EXPECT_EQ(item.enabled, item.role == E || item.role == O || item.role == K) << c.what << ' ' << item.title.toStdString();
            if (item.role != K)
                continue;
            // An empty list is added for each submenu before its lines are read, so a submenu
            // without lines would show up as a mismatch rather than vanish from the comparison.
            submenus.append(QStringList());
            for (const FinderMenuItem &line : item.items) {
                EXPECT_EQ(line.role, E) << c.what;
                EXPECT_TRUE(line.enabled) << c.what;
                submenus.last().append(line.title);
            }
        }
        EXPECT_EQ(submenus, c.submenus) << c.what;
    }

    // Format targets only: no headers and no separator between the groups.
    PresetManifest formats = fixtureManifest();
    // Keeps the first two entries, JPEG and PNG. With the second group gone the headers go too,
    // but the separator before the open item stays.
    formats.presets.resize(2);
    publish(formats.encode());
    const auto menu = finder({file("a.jpg")}).menu(1);
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(titles(*menu), (QStringList{"JPEG", "PNG", "", "Open in Tamble"}));
    // The line carries its identifier as upper-case text, which is what runPreset later receives
    // to find the preset.
    EXPECT_EQ(menu->items[1].representedObject, QStringLiteral("54616D62-6C65-4101-8000-000000000002"));
    EXPECT_EQ(menu->items[1].symbolName, QStringLiteral("photo"));
}

// Kinds share the names of their targets (a GIF from an image or from a video, an M4A from audio or
// from a video); where a menu holds several kinds, each name is told by its kind's submenu, and a
// chosen line still names its own target.
TEST_F(FinderSyncTest, SameNamedTargetsOfTwoKindsAreToldApartByTheirKind)
{
    // The number becomes the last two hexadecimal digits of the identifier, padded with a zero: 6
    // ends in 06, 40 in 28 and 49 in 31. Distinct numbers therefore give distinct identifiers even
    // where the names are equal.
    const auto target = [](quint8 number, const char *name, const char *kind) {
        return PresetManifest::Entry{QUuid(QStringLiteral("54616D62-6C65-4101-8000-0000000000%1").arg(number, 2, 16, QLatin1Char('0'))),
                                     QString::fromLatin1(name), QStringLiteral("photo"), {QString::fromLatin1(kind)}, true,
                                     std::nullopt};
    };
    PresetManifest manifest;
    manifest.version = PresetManifest::kVersion;
    manifest.presets = {target(6, "GIF", "image"), target(40, "GIF", "video"), target(39, "M4A", "video"),
                        target(49, "M4A", "audio")};
    publish(manifest.encode());
    // The folder is given as the clicked target with nothing selected, and a folder brings in the
    // targets of every kind.
    const auto menu = finder({}, files.filePath(QStringLiteral("Holiday"))).menu(1);
    ASSERT_TRUE(menu.has_value());
    // PDFs are absent because this manifest has no target of that kind: a kind without targets
    // gets no submenu. There are no headers either, since no presets follow.
    EXPECT_EQ(titles(*menu), (QStringList{"Images", "Videos", "Audio", "", "Open in Tamble"}));
    QStringList paths;
    QStringList ids;
    for (const FinderMenuItem &kind : menu->items) {
        for (const FinderMenuItem &line : kind.items) {
            paths << kind.title + u'/' + line.title;
            ids << line.representedObject;
        }
    }
    // Reading the submenus in order gives back the manifest's order here, so the identifiers below
    // can be compared one by one with its entries.
    EXPECT_EQ(paths, (QStringList{"Images/GIF", "Videos/GIF", "Videos/M4A", "Audio/M4A"}));
    EXPECT_EQ(ids, (QStringList{UuidText::text(manifest.presets[0].id), UuidText::text(manifest.presets[1].id),
                                UuidText::text(manifest.presets[2].id), UuidText::text(manifest.presets[3].id)}));
}

TEST_F(FinderSyncTest, NoMenuWithoutAUsableManifestASelectionOrASuitableEntry)
{
    LogCapture log;
    const auto debugTexts = [&] { return log.texts(kCategory, QtDebugMsg); };
    const QString noPresets = QStringLiteral("No menu: the app has published no presets");

    // Sidebar and toolbar menus: nothing, and nothing logged.
    publishFixture();
    // These two calls must come before the failing ones, because the check after them expects that
    // no debug line has been logged at all.
    EXPECT_FALSE(finder({file("a.jpg")}).menu(2));
    EXPECT_FALSE(finder({file("a.jpg")}).menu(3));
    EXPECT_TRUE(debugTexts().isEmpty());

    // Only version 3 is accepted, neither older nor newer. The entry without a name leaves no menu
    // at all, rather than a menu of the remaining entry.
    const std::pair<const char *, QByteArray> manifests[] = {
        {"version 2", R"({"version":2,"presets":[{"id":"54616D62-6C65-4101-8000-000000000001","name":"JPEG","symbolName":"photo"}]})"},
        {"version 4", R"({"version":4,"presets":[{"id":"54616D62-6C65-4101-8000-000000000001","name":"JPEG","symbolName":"photo"}]})"},
        {"no presets", R"({"version":3,"presets":[]})"},
        {"an entry without its name", R"({"version":3,"presets":[{"id":"54616D62-6C65-4101-8000-000000000001","name":"JPEG","symbolName":"photo"},{"id":"54616D62-6C65-4101-8000-000000000002","symbolName":"photo"}]})"},
        {"not JSON", "{"},
    };
    for (const auto &[what, bytes] : manifests) {
        publish(bytes);
        // Each unusable manifest must add exactly one line. Comparing the count as well as the
        // text catches a case that logs nothing, where the last line would still be the matching
        // one from the round before.
        const qsizetype before = debugTexts().size();
        EXPECT_FALSE(finder({file("a.jpg")}).menu(0)) << what;
        ASSERT_EQ(debugTexts().size(), before + 1) << what;
        EXPECT_EQ(debugTexts().last(), noPresets) << what;
    }

    publishFixture();
    // A missing container gives the same reason as an unusable manifest, although a good manifest
    // is still lying there.
    containerAvailable = false;
    EXPECT_FALSE(finder({file("a.jpg")}).menu(0));
    EXPECT_EQ(debugTexts().last(), noPresets);
    containerAvailable = true;

    EXPECT_FALSE(finder({}).menu(0));
    EXPECT_EQ(debugTexts().last(), QStringLiteral("No menu: Finder named nothing to work on"));

    // The count in the message is the whole manifest, five formats and three presets, not the
    // number that were candidates. Even "Anything" does not suit a text file.
    EXPECT_FALSE(finder({file("notes.txt")}).menu(0));
    EXPECT_EQ(debugTexts().last(), QStringLiteral("No menu: none of 8 preset(s) suit this selection"));
}

TEST_F(FinderSyncTest, TheSelectionIsTheSelectedItemsElseTheClickedFolder)
{
    const QString holiday = file("Holiday");
    // The clicked folder is passed as well, to show that it is ignored as soon as something is
    // selected. The order of the selection is kept.
    const QList<QUrl> selected = finder({file("b.png"), holiday, file("a.jpg")}, files.path()).selectedURLs();
    ASSERT_EQ(selected.size(), 3);
    EXPECT_EQ(selected[0].toLocalFile(), file("b.png"));
    EXPECT_EQ(selected[1].path(), holiday + u'/') << "folders end in a slash";
    EXPECT_EQ(finder({}, holiday).selectedURLs(), QList<QUrl>{QUrl::fromLocalFile(holiday + u'/')});
    EXPECT_TRUE(finder({}).selectedURLs().isEmpty());

    // Names relative to the folder the file manager runs the helper in, as Nautilus gives them.
    const QString before = QDir::currentPath();
    // The working directory belongs to the whole process. It is put back right after the URLs are
    // computed and before the comparison, so a failed expectation can't leave later tests in a
    // directory that is about to be removed.
    ASSERT_TRUE(QDir::setCurrent(files.path()));
    const QList<QUrl> relative = finder({QStringLiteral("b.png"), QStringLiteral("./Holiday/../a.jpg")}).selectedURLs();
    QDir::setCurrent(before);
    EXPECT_EQ(relative, (QList<QUrl>{QUrl::fromLocalFile(file("b.png")), QUrl::fromLocalFile(file("a.jpg"))}));

    // A right-click on a folder's background offers every entry: only the program can judge a folder.
    publishFixture();
    const auto menu = finder({}, holiday).menu(1);
    ASSERT_TRUE(menu.has_value());
    qsizetype entries = 0;
    // An entry counts as one and a submenu as the number of its lines. Headers, separators and the
    // open item have no lines and add nothing.
    for (const FinderMenuItem &item : menu->items)
        entries += item.role == Role::entry ? 1 : item.items.size();
    EXPECT_EQ(entries, 8); // five formats (in their kinds' submenus) and three presets
}

TEST_F(FinderSyncTest, AChosenEntryWritesARequestTheProgramReadsBackEqual)
{
    LogCapture log;
    publishFixture();
    const auto menu = finder({file("b.png"), file("Zürich Café.png"), file("Holiday")}).menu(0);
    ASSERT_TRUE(menu.has_value());
    // A folder among the items: every kind's targets, each kind's in its submenu.
    ASSERT_EQ(menu->items.at(1).role, Role::submenu);
    // value(0) gives a default item when the submenu is empty, so the title check below fails
    // cleanly instead of reading out of range.
    const FinderMenuItem chosen = menu->items.at(1).items.value(0);
    ASSERT_EQ(chosen.title, QStringLiteral("JPEG"));

    // A second instance handles the choice, so nothing may depend on state kept from building the
    // menu. The identifier is passed in lower case to show that it is parsed, not compared as
    // text; the file and the log have it in upper case again.
    finder({file("b.png"), file("Zürich Café.png"), file("Holiday")}).runPreset(chosen.representedObject.toLower());

    const ConvertRequest request = onlyRequest();
    EXPECT_EQ(requestFiles().first(), UuidText::text(request.id) + QStringLiteral(".json"));
    // The request's own identifier is new each time, so it is copied from the result; every other
    // field is compared with a known value. Holiday is expected without the trailing slash that
    // selectedURLs gives folders.
    const ConvertRequest expected{request.id, 1, QUuid::fromString(QStringLiteral("54616D62-6C65-4101-8000-000000000001")),
                                  {file("b.png"), file("Zürich Café.png"), file("Holiday")}, 725760000};
    EXPECT_EQ(request, expected);
    // Plain text paths, the identifiers in upper case, the time from the reference date.
    const QByteArray bytes = readFile(container.filePath(QStringLiteral("requests/") + requestFiles().first()));
    EXPECT_TRUE(bytes.contains(QStringLiteral("Zürich Café.png").toUtf8()));
    EXPECT_TRUE(bytes.contains(R"("presetID":"54616D62-6C65-4101-8000-000000000001")"));
    EXPECT_TRUE(bytes.contains(R"("createdAt":725760000)"));
    // Other users of the machine can neither list the requests nor read one.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Qt reports the current user's rights in the 0x0700 bits besides the owner's in 0x7000. The
    // mask drops them and keeps owner, group and others, so any right for group or others breaks
    // the equality.
    EXPECT_EQ(QFile::permissions(container.filePath(QStringLiteral("requests"))) & 0x7077,
              ownerOnly | QFileDevice::ExeOwner);
    EXPECT_EQ(QFile::permissions(container.filePath(QStringLiteral("requests/") + requestFiles().first())) & 0x7077,
              ownerOnly);

    EXPECT_EQ(launched, QStringList{QStringLiteral("/opt/tamble/tamble")});
    EXPECT_EQ(log.texts(kCategory, QtInfoMsg),
              QStringList{QStringLiteral("Handing 3 item(s) to the app, preset 54616D62-6C65-4101-8000-000000000001")});
}

TEST_F(FinderSyncTest, OpeningOrAnUnreadableChoiceSendsNoPreset)
{
    LogCapture log;
    // A choice that can't be read as an identifier is not an error: the files are still handed
    // over, just without a preset, exactly as for the open item.
    const std::pair<const char *, std::function<void(FinderSync &)>> choices[] = {
        {"open", [](FinderSync &f) { f.openInApp(); }},
        {"no represented object", [](FinderSync &f) { f.runPreset(QVariant()); }},
        {"not an identifier", [](FinderSync &f) { f.runPreset(QStringLiteral("JPEG")); }},
        {"not a string", [](FinderSync &f) { f.runPreset(42); }},
    };
    for (const auto &[what, choose] : choices) {
        FinderSync f = finder({file("b.png"), file("a.jpg")});
        choose(f);
        const ConvertRequest request = onlyRequest();
        EXPECT_FALSE(request.presetID.has_value()) << what;
        EXPECT_EQ(request.paths, (QStringList{file("b.png"), file("a.jpg")})) << what;
        // Clears the way for the next round, since onlyRequest accepts a single file. It also
        // means that each round has to create the directory anew.
        QDir(container.filePath(QStringLiteral("requests"))).removeRecursively();
    }
    const QStringList info = log.texts(kCategory, QtInfoMsg);
    ASSERT_EQ(info.size(), 4);
    EXPECT_EQ(info.first(), QStringLiteral("Handing 2 item(s) to the app, preset none"));

    // A click on a folder's background with nothing selected sends that folder, without its slash.
    finder({}, files.path() + u'/').openInApp();
    EXPECT_EQ(onlyRequest().paths, QStringList{files.path()});
}

TEST_F(FinderSyncTest, FailuresAreLoggedAndNothingIsLaunchedWithoutARequest)
{
    LogCapture log;
    // Nothing named: nothing written, logged or launched.
    finder({}).openInApp();
    EXPECT_TRUE(requestFiles().isEmpty());
    EXPECT_TRUE(log.messages().isEmpty());

    containerAvailable = false;
    finder({file("a.jpg")}).openInApp();
    EXPECT_TRUE(launched.isEmpty());
    const QString unreachable = QStringLiteral("Could not write the request - the App Group is unreachable");
    EXPECT_EQ(log.texts(kCategory, QtCriticalMsg), QStringList{unreachable});

    // A "requests" that is a file: the write fails the same way.
    containerAvailable = true;
    // A plain file of that name keeps the directory from being created, although the container
    // itself can be reached. The log list is cumulative, so the same message is then expected
    // twice.
    writeFile(container.filePath(QStringLiteral("requests")), "in the way");
    finder({file("a.jpg")}).openInApp();
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(log.texts(kCategory, QtCriticalMsg), (QStringList{unreachable, unreachable}));
    // Without this the next request could not be written either, and the missing program would
    // never be the cause of the failure.
    QFile::remove(container.filePath(QStringLiteral("requests")));

    // The program cannot be found: the request stays for its next start.
    applicationInstalled = false;
    // The request is written before the program is looked up, so a failed launch loses no choice.
    finder({file("a.jpg")}).openInApp();
    EXPECT_EQ(requestFiles().size(), 1);
    EXPECT_TRUE(launched.isEmpty());
    EXPECT_EQ(log.texts(kCategory, QtCriticalMsg).last(), QStringLiteral("LaunchServices does not know com.larkmoor.tamble"));
}

TEST_F(FinderSyncTest, TwoQuickChoicesLeaveTwoRequestsOldestFirst)
{
    finder({file("a.jpg")}).openInApp();
    // A quarter of a second later, so createdAt keeps fractions of a second. 725760000.25 is exact
    // in binary floating point, which lets the test compare it with EXPECT_EQ.
    now = now.addMSecs(250);
    finder({file("b.png")}).openInApp();
    const QStringList names = requestFiles();
    ASSERT_EQ(names.size(), 2);
    QList<ConvertRequest> requests;
    for (const QString &name : names)
        requests.append(ConvertRequest::decode(readFile(container.filePath(QStringLiteral("requests/") + name))).value());
    // Directory order follows the random file names, so the age of a request can only be told from
    // createdAt. Whole seconds would make these two equal and their order uncertain.
    std::sort(requests.begin(), requests.end(), [](const auto &a, const auto &b) { return a.createdAt < b.createdAt; });
    EXPECT_EQ(requests[0].paths, QStringList{file("a.jpg")});
    EXPECT_EQ(requests[1].createdAt, 725760000.25);
    EXPECT_NE(requests[0].id, requests[1].id);
}
