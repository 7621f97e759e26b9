/*
 * Precomputes the menus for selections of files and stores them as one JSON file in the user's
 * cache folder. The sources are stamped first, go into build() together with the manifest, and the
 * object it returns goes to write(). build() groups suffixes that the entries treat alike into
 * classes, so the number of selections to work out depends on those classes and not on how many
 * suffixes there are. Lock keeps processes apart, but neither build() nor write() takes it: the
 * caller has to hold it around them.
 */
#include "finder-extension/prepared_menus.h"

#include "finder-extension/finder_sync.h"
#include "platform/file_name.h"
#include "platform/uniform_type.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamble::PreparedMenus {
namespace {

// Beyond this many kinds of suffix, only selections of one kind are made ready: every mix of
// them would be more menus than a file is worth.
constexpr int kMaxMixedClasses = 12;

// One bit for each kind, so kinds can be joined with OR: enum values 0 and 2 give 1 and 4, and a
// selection with both has 5.
int kindBit(InputKind kind)
{
    return 1 << int(kind);
}

// The suffixes of one kind that the same entries limited to source types take.
struct SuffixClass
{
    int kinds = 0;
    // Indices into the manifest's entries, ascending because build() walks them in order;
    // comparing two classes relies on that.
    QList<int> passes;
    // Taken from the first suffix found for the class, and used for its other suffixes too when a
    // mix is judged.
    SelectionTraits traits;
};

// Kinds 5 with passes 0 and 2 give "5|0,2", and no passes give "5|". The passes must arrive
// sorted, or one selection could have several keys.
QString selectionKey(int kinds, const QList<int> &passes)
{
    QStringList indices;
    for (int index : passes)
        indices.append(QString::number(index));
    return QString::number(kinds) + u'|' + indices.join(u',');
}

QJsonValue menuJson(const QList<PresetManifest::Entry> &suitable)
{
    // Null rather than a menu without items: addSelection tells by it that the index must be -1.
    if (suitable.isEmpty())
        return QJsonValue();
    return FinderMenu{FinderSync::appDisplayName(), FinderSync::brandGlyph(), FinderSync::buildPresetMenu(suitable)}.toJson();
}

} // namespace

QString folder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("tamble-finder-sync"));
}

QString filePath()
{
    const QString here = folder();
    return here.isEmpty() ? QString() : QDir(here).filePath(QStringLiteral("menus.json"));
}

QByteArray fileStamp(const QString &path)
{
    struct stat st {};
    // A path that cannot be examined still gets a stamp, so a file that appears there later no
    // longer matches.
    if (::stat(FileName::encode(path).constData(), &st) != 0)
        return QByteArrayLiteral("-");
    // Nine digits of nanoseconds, as the plug-ins print it.
    const auto nanoseconds = [](long ns) { return QByteArray::number(qlonglong(ns)).rightJustified(9, '0'); };
    // Device and inode tell a replacement from the old file, and the change time moves even when a
    // writer sets the modification time back.
    return QByteArray::number(qulonglong(st.st_dev)) + ':' + QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ':' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           nanoseconds(st.st_mtim.tv_nsec) + ':' + QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + '.' +
           nanoseconds(st.st_ctim.tv_nsec);
}

QJsonArray stamped(const QJsonArray &sources)
{
    QJsonArray out;
    for (const QJsonValue &source : sources) {
        if (source.isString()) {
            out.append(QJsonObject{{QStringLiteral("path"), source.toString()},
                                   {QStringLiteral("stamp"), QString::fromLatin1(fileStamp(source.toString()))}});
        } else {
            // A key of the settings is read back by the plug-in: the helper read it before this.
            out.append(source);
        }
    }
    return out;
}

QJsonObject build(const QJsonArray &stampedSources, bool enabled, const std::optional<PresetManifest> &manifest,
                  const SuitabilityTypes &types)
{
    QJsonObject prepared{{QStringLiteral("version"), kVersion}, {QStringLiteral("sources"), stampedSources}};
    // Version and sources are already in the object, so a plug-in can also notice when the answer
    // "no menu" is out of date.
    if (!enabled || !manifest || manifest->presets.isEmpty()) {
        prepared.insert(QStringLiteral("enabled"), false);
        return prepared;
    }
    prepared.insert(QStringLiteral("enabled"), true);
    const QList<PresetManifest::Entry> &entries = manifest->presets;
    prepared.insert(QStringLiteral("all"), menuJson(entries));

    QList<int> limited;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (hasSourceTypes(entries.at(i)))
            limited.append(int(i));
    }

    // Each suffix the program's types name, judged as the helper judges a file of that name.
    QJsonObject suffixes;
    QList<SuffixClass> classes;
    QSet<QString> seen;
    for (const QString &identifier : UTType::knownIdentifiers()) {
        const auto type = UTType::fromIdentifier(identifier);
        if (!type)
            continue;
        for (const QString &extension : type->filenameExtensions()) {
            const QString suffix = extension.toLower();
            // In lower case "JPG" and "jpg" are one suffix, and a suffix that several types name
            // is judged once.
            if (suffix.isEmpty() || seen.contains(suffix))
                continue;
            seen.insert(suffix);
            const SelectionTraits traits =
                selectionTraits({QUrl::fromLocalFile(QStringLiteral("/file.") + suffix)}, types);
            // Left out: a suffix not listed gets every entry, as here.
            if (traits.keepsEverything)
                continue;
            if (traits.kinds.isEmpty()) {
                suffixes.insert(suffix, QJsonValue());
                continue;
            }
            SuffixClass kind{kindBit(*traits.kinds.begin()), {}, traits};
            for (int index : limited) {
                if (takesSourceType(entries.at(index), traits.types.first()))
                    kind.passes.append(index);
            }
            QJsonArray passes;
            for (int index : kind.passes)
                passes.append(index);
            suffixes.insert(suffix, QJsonObject{{QStringLiteral("kind"), kind.kinds}, {QStringLiteral("passes"), passes}});
            // Suffixes with the same kind and the same passes share a class. Without this the
            // mixes below, which double with each class, would soon pass the limit.
            const bool known = std::any_of(classes.cbegin(), classes.cend(), [&](const SuffixClass &c) {
                return c.kinds == kind.kinds && c.passes == kind.passes;
            });
            if (!known)
                classes.append(kind);
        }
    }
    prepared.insert(QStringLiteral("suffixes"), suffixes);

    // Every mix of those kinds of suffix a selection can make, and its menu.
    QList<QJsonValue> menus;
    QJsonObject selections;
    // Joins the members' kinds and passes into a key. Different mixes can meet in one key: passes
    // {0} and {2} of one kind make the same key as a single class with {0,2}, and the first to
    // come decides the menu.
    const auto addSelection = [&](const QList<int> &members) {
        SelectionTraits traits;
        int kinds = 0;
        QSet<int> passing;
        for (int member : members) {
            const SuffixClass &c = classes.at(member);
            traits.add(c.traits);
            kinds |= c.kinds;
            passing.unite(QSet<int>(c.passes.cbegin(), c.passes.cend()));
        }
        QList<int> passes(passing.cbegin(), passing.cend());
        // A QSet has no fixed order; sorting makes the key the same in every run.
        std::sort(passes.begin(), passes.end());
        const QString key = selectionKey(kinds, passes);
        if (selections.contains(key))
            return;
        const QJsonValue menu = menuJson(suitablePresets(entries, traits));
        qsizetype index = -1;
        if (!menu.isNull()) {
            // Equal menus are stored once, and their selections share the index.
            index = menus.indexOf(menu);
            if (index < 0) {
                index = menus.size();
                menus.append(menu);
            }
        }
        selections.insert(key, int(index));
    };
    const int count = int(classes.size());
    if (count <= kMaxMixedClasses) {
        // Each set bit picks a class: mask 5 takes classes 0 and 2. Starting at 1 leaves out the
        // empty selection, so 12 classes give 4095 mixes.
        for (int mask = 1; mask < (1 << count); ++mask) {
            QList<int> members;
            for (int i = 0; i < count; ++i) {
                if (mask & (1 << i))
                    members.append(i);
            }
            addSelection(members);
        }
    } else {
        for (int i = 0; i < count; ++i)
            addSelection({i});
    }
    QJsonArray menuList;
    for (const QJsonValue &menu : menus)
        menuList.append(menu);
    prepared.insert(QStringLiteral("menus"), menuList);
    prepared.insert(QStringLiteral("selections"), selections);
    return prepared;
}

bool write(const QJsonObject &prepared)
{
    const QString path = filePath();
    if (path.isEmpty() || !QDir().mkpath(folder()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(prepared).toJson(QJsonDocument::Compact);
    // After a short write the temporary file is dropped and the previous menus stay in place.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString Lock::path()
{
    const QString here = folder();
    return here.isEmpty() ? QString() : QDir(here).filePath(QStringLiteral("lock"));
}

// A failure at any step leaves m_fd at -1, so callers learn of it only through held(). A timeout
// of 0 tries once without sleeping.
Lock::Lock(int timeoutMs)
{
    const QString lockPath = path();
    if (lockPath.isEmpty() || !QDir().mkpath(folder()))
        return;
    // The lock belongs to the open file, so a descriptor inherited by a started program would keep
    // it held; O_CLOEXEC prevents that.
    const int fd = ::open(FileName::encode(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // Polled rather than waited for in the kernel, so that the wait has its bound.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return;
        }
        // Only a lock held elsewhere or an interrupted call is worth another try; other errors end
        // the wait at once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
            break;
        QThread::msleep(5);
    }
    ::close(fd);
}

// Closing the descriptor releases the lock. The file itself stays, since deleting it would let two
// processes lock different files under one path.
Lock::~Lock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace Tamble::PreparedMenus
