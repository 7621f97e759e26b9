/*
 * Decides what the helper's menu offers for a selection and hands the chosen item to the program.
 * menu() reads the presets published in the container, keeps those that suit the selection and has
 * buildPresetMenu lay them out. runPreset and openInApp both end in submitRequest, which writes a
 * request file into the same container and only then starts the program. Both ways take their
 * items from selectedURLs, so a request names what the menu was drawn for. The container, the
 * clock and the finding and starting of the program come through Host, so they can be replaced.
 */
#include "finder-extension/finder_sync.h"

#include "finder-extension/selection_suitability.h"
#include "platform/bundle_info.h"
#include "platform/file_name.h"
#include "platform/localization.h"
#include "platform/log.h"
#include "platform/uuid_text.h"
#include "shared/app_group.h"
#include "shared/input_kind.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>

namespace Tamble {
namespace {

constexpr const char *kApplicationExecutable = "tamble";

std::optional<QString> executableAt(const QString &path)
{
    const QFileInfo info(path);
    // A folder can carry the execute bit too, so the bit alone does not make a program.
    if (info.isFile() && info.isExecutable())
        return info.absoluteFilePath();
    return std::nullopt;
}

// cleanPath takes off any trailing slash, and it is put back only for what is a folder on disk:
// "/a/Pics/" and "/a/Pics" both become "/a/Pics/", while a file "/a/x.png" stays as it is. The
// root already ends in its slash and gets no second one. A relative path is resolved against the
// current directory.
QUrl selectedURL(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Folders are told apart by their trailing slash, as file managers hand them over. The name's
    // bytes need not be UTF-8, which Qt's own file classes cannot name.
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder; a path it cannot reach counts
    // as a file.
    const bool folder = ::stat(FileName::encode(absolute).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    if (folder && !absolute.endsWith(u'/'))
        return QUrl::fromLocalFile(absolute + u'/');
    return QUrl::fromLocalFile(absolute);
}

// This order settles two things: which kind wins when an entry names several, and how the submenus
// follow each other. The formats of a kind not listed here would count as having none.
constexpr InputKind kKindOrder[] = {InputKind::image, InputKind::pdf, InputKind::video, InputKind::audio};

// The kind a format target converts: the first the entry names.
std::optional<InputKind> formatKind(const PresetManifest::Entry &entry)
{
    for (InputKind kind : kKindOrder) {
        if (entry.kinds.contains(name(kind)))
            return kind;
    }
    return std::nullopt;
}


// The format targets, each kind's in a submenu of its own when they are of several kinds: the
// kinds share names ("GIF" from an image and from a video, "M4A" from audio and from a video),
// which no file manager's menu tells apart by an icon or a header, and all of them at once would
// run off a laptop's screen.
void addFormatSection(const QList<PresetManifest::Entry> &formats, const std::optional<QString> &header,
                      QList<FinderMenuItem> &menu)
{
    QList<InputKind> kinds;
    for (const PresetManifest::Entry &entry : formats) {
        if (const auto kind = formatKind(entry); kind && !kinds.contains(*kind))
            kinds.append(*kind);
    }
    // With one kind or none, submenus would tell nothing apart: three image formats become a plain
    // section of three entries, under the header if there is one.
    if (kinds.size() < 2) {
        FinderSync::addMenuSection(formats, header, menu);
        return;
    }
    if (header)
        menu.append(FinderMenuItem{FinderMenuItem::Role::header, *header, {}, {}, false, {}});
    // Entries that name no known kind would fall out of the submenus; they are kept for the end of
    // the section, directly in the menu.
    QList<PresetManifest::Entry> unsorted;
    for (const PresetManifest::Entry &entry : formats) {
        if (!formatKind(entry))
            unsorted.append(entry);
    }
    for (InputKind kind : kKindOrder) {
        if (!kinds.contains(kind))
            continue;
        // Only kinds found above get this far, so a submenu has at least one line, which the
        // GNOME-family plug-ins rely on when they name a submenu after its first. An entry lands
        // in one submenu only: one that names both image and pdf stands under image.
        QList<PresetManifest::Entry> ofKind;
        for (const PresetManifest::Entry &entry : formats) {
            if (formatKind(entry) == kind)
                ofKind.append(entry);
        }
        FinderMenuItem submenu{FinderMenuItem::Role::submenu, menuKindTitle(kind), {}, {}, true, {}};
        // No header here, since the submenu's own title already names the kind.
        FinderSync::addMenuSection(ofKind, std::nullopt, submenu.items);
        menu.append(submenu);
    }
    FinderSync::addMenuSection(unsorted, std::nullopt, menu);
}

} // namespace

QString menuKindTitle(InputKind kind)
{
    switch (kind) {
    case InputKind::image:
        return TambleLocalizedBundle::localizedString("finder.group.image");
    case InputKind::pdf:
        return TambleLocalizedBundle::localizedString("finder.group.pdf");
    case InputKind::video:
        return TambleLocalizedBundle::localizedString("finder.group.video");
    case InputKind::audio:
        return TambleLocalizedBundle::localizedString("finder.group.audio");
    }
    return {};
}

// The real surroundings. The program is started detached, so it runs on after the helper ends, and
// without arguments, since what it has to do lies in the request file.
FinderSync::Host FinderSync::Host::system()
{
    return Host{
        &appGroupContainer,
        &FinderSync::locateApplication,
        [](const QString &location) { QProcess::startDetached(location, {}); },
        [] { return QDateTime::currentDateTimeUtc(); },
    };
}

FinderSync::FinderSync(Selection selection, Host host) : m_selection(std::move(selection)), m_host(std::move(host)) {}

std::optional<FinderMenu> FinderSync::menu(unsigned menuKind) const
{
    if (menuKind != unsigned(MenuKind::contextualMenuForItems) && menuKind != unsigned(MenuKind::contextualMenuForContainer))
        return std::nullopt;

    const auto manifest = readPresetManifest(m_host.container());
    if (!manifest || manifest->presets.isEmpty()) {
        qCDebug(Log::finder) << "No menu: the app has published no presets";
        return std::nullopt;
    }
    const QList<QUrl> selection = selectedURLs();
    if (selection.isEmpty()) {
        qCDebug(Log::finder) << "No menu: Finder named nothing to work on";
        return std::nullopt;
    }
    const QList<PresetManifest::Entry> suitable = suitablePresets(manifest->presets, selection);
    if (suitable.isEmpty()) {
        qCDebug(Log::finder).noquote()
            << QStringLiteral("No menu: none of %1 preset(s) suit this selection").arg(manifest->presets.size());
        return std::nullopt;
    }
    return FinderMenu{appDisplayName(), brandGlyph(), buildPresetMenu(suitable)};
}

// The targeted folder counts only when no selected item is left after empty paths are skipped:
// items {""} with the folder "/a" give the folder, items {"/a/x.png"} with it give the file alone.
QList<QUrl> FinderSync::selectedURLs() const
{
    QList<QUrl> urls;
    for (const QString &path : m_selection.selectedItems) {
        if (!path.isEmpty())
            urls.append(selectedURL(path));
    }
    if (urls.isEmpty() && m_selection.targetedFolder && !m_selection.targetedFolder->isEmpty())
        urls.append(selectedURL(*m_selection.targetedFolder));
    return urls;
}

// Formats come before presets, each group in the order the entries came in. Headers appear only
// when both groups have entries: two image formats and one preset give header, two entries,
// separator, header, entry, separator and the open line, eight lines less one for each header that
// a single group does without.
QList<FinderMenuItem> FinderSync::buildPresetMenu(const QList<PresetManifest::Entry> &entries)
{
    QList<PresetManifest::Entry> formats;
    QList<PresetManifest::Entry> presets;
    for (const PresetManifest::Entry &entry : entries)
        (entry.isFormat ? formats : presets).append(entry);

    QList<FinderMenuItem> menu;
    if (!formats.isEmpty() && !presets.isEmpty()) {
        addFormatSection(formats, TambleLocalizedBundle::localizedString("finder.menu.formats"), menu);
        menu.append(FinderMenuItem::separator());
        addMenuSection(presets, TambleLocalizedBundle::localizedString("finder.menu.presets"), menu);
    } else {
        // At least one of the two lists is empty here and adds nothing, so no header or separator
        // is needed between them.
        addFormatSection(formats, std::nullopt, menu);
        addMenuSection(presets, std::nullopt, menu);
    }
    menu.append(FinderMenuItem::separator());
    menu.append(FinderMenuItem{FinderMenuItem::Role::open, TambleLocalizedBundle::localizedString("finder.menu.open"), {}, {}, true, {}});
    return menu;
}

// An empty list adds nothing, not even its header. The identifier goes in as text, which runPreset
// turns back into a QUuid when the entry is chosen.
void FinderSync::addMenuSection(const QList<PresetManifest::Entry> &entries, const std::optional<QString> &header,
                                QList<FinderMenuItem> &menu)
{
    if (entries.isEmpty())
        return;
    if (header)
        menu.append(FinderMenuItem{FinderMenuItem::Role::header, *header, {}, {}, false, {}});
    for (const PresetManifest::Entry &entry : entries)
        menu.append(FinderMenuItem{FinderMenuItem::Role::entry, entry.name, UuidText::text(entry.id), entry.symbolName, true, {}});
}

QString FinderSync::appDisplayName()
{
    return BundleInfo::value(QStringLiteral("CFBundleDisplayName")).value_or(QStringLiteral("Tamble"));
}

QString FinderSync::brandGlyph()
{
    // The program's icon goes by its identifier, as the desktop's icon themes name application icons.
    return BundleInfo::bundleIdentifier();
}

// Anything but a string leaves the preset unset, which makes the same request as openInApp.
void FinderSync::runPreset(const QVariant &representedObject)
{
    std::optional<QUuid> presetID;
    if (representedObject.typeId() == QMetaType::QString)
        presetID = UuidText::fromText(representedObject.toString());
    submitRequest(presetID);
}

void FinderSync::openInApp()
{
    submitRequest(std::nullopt);
}

// The selection is worked out afresh here, and without items nothing is written or started. Each
// request gets a new identifier, so choosing the same preset twice makes two requests.
void FinderSync::submitRequest(const std::optional<QUuid> &presetID)
{
    const QList<QUrl> urls = selectedURLs();
    if (urls.isEmpty())
        return;
    ConvertRequest request;
    request.id = QUuid::createUuid();
    request.version = ConvertRequest::kVersion;
    request.presetID = presetID;
    for (const QUrl &url : urls)
        request.paths.append(requestPath(url));
    request.createdAt = ConvertRequest::secondsSinceReferenceDate(m_host.now());

    // The request has to be in place before the program starts, so a failed write ends here
    // without a launch.
    if (!writeRequest(request, m_host.container())) {
        qCCritical(Log::finder) << "Could not write the request - the App Group is unreachable";
        return;
    }
    qCInfo(Log::finder).noquote() << QStringLiteral("Handing %1 item(s) to the app, preset %2")
                                         .arg(urls.size())
                                         .arg(presetID ? UuidText::text(*presetID) : QStringLiteral("none"));
    launchApp();
}

// True only once the request stands complete under its own name. QSaveFile writes to a temporary
// file and renames it on commit, so a reader of the folder does not meet half a request under that
// name.
bool FinderSync::writeRequest(const ConvertRequest &request, const std::optional<QString> &container)
{
    if (!container)
        return false;
    const QString folder = QDir(*container).filePath(QString::fromLatin1(ConvertRequest::kFolderName));
    // A failure here shows in the write below.
    QDir().mkpath(folder);
    // The owner needs the execute bit to enter the folder. The rights are set on each write, so a
    // folder that was there before gets them too.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto bytes = request.encode();
    if (!bytes)
        return false;
    QSaveFile file(QDir(folder).filePath(request.fileName()));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Owner-only before any byte is written: the paths are the user's business.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    // A short write counts as a failure: the temporary file is dropped and nothing new appears
    // under the request's name.
    if (file.write(*bytes) != bytes->size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// The request is already on disk at this point and stays there when the program is not found.
void FinderSync::launchApp()
{
    const auto location = m_host.applicationLocation();
    if (!location) {
        qCCritical(Log::finder).noquote()
            << QStringLiteral("LaunchServices does not know %1").arg(BundleInfo::bundleIdentifier());
        return;
    }
    m_host.openApplication(*location);
}

// Looks beside the helper first, then in the build tree, then on PATH, so a copy that belongs with
// this helper goes before one installed elsewhere. For a helper in /b/finder that means
// /b/finder/tamble, then /b/app/tamble.
std::optional<QString> FinderSync::locateApplication()
{
    const QString name = QString::fromLatin1(kApplicationExecutable);
    const QString here = QCoreApplication::applicationDirPath();
    if (!here.isEmpty()) {
        if (auto found = executableAt(QDir(here).filePath(name)))
            return found;
        // The build tree keeps each executable in its own folder.
        if (auto found = executableAt(QDir(here).filePath(QStringLiteral("../app/") + name)))
            return found;
    }
    const QString onPath = QStandardPaths::findExecutable(name);
    if (onPath.isEmpty())
        return std::nullopt;
    return onPath;
}

// Undoes the trailing slash that selectedURL gives folders: "/a/Pics/" becomes "/a/Pics". The size
// check keeps the root as "/" instead of emptying it.
QString FinderSync::requestPath(const QUrl &url)
{
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace Tamble
