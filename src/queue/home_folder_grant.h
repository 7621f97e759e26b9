#pragma once

#include "platform/folder_bookmark.h"
#include "platform/scoped_access.h"
#include "platform/user_defaults.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace Tamble {

// The user's grant of the real home folder, kept as a folder bookmark in the user defaults. Linux
// has no sandbox, so the grant changes no file access; it is kept so that the permission screens
// and the folder-access notice show what the user chose. Main thread.
class HomeFolderGrant : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *kBookmarkKey = "tamble.homeFolderBookmark";

    // Over the real home folder, the standard defaults and plain folder bookmarks; made on first use.
    static HomeFolderGrant &shared();
    HomeFolderGrant(QString home, std::shared_ptr<const FolderBookmarkResolving> bookmarks, UserDefaults &defaults,
                    QObject *parent = nullptr);

    // The home folder of the user's account record, whatever HOME says; HOME only when the
    // record names none.
    static QString realHomeFolder();

    // Makes the stored grant live again; true when it is live afterwards. A stale bookmark is
    // renewed and stored again. Answers at once while the grant is live.
    bool restore();
    // Takes the folder the user chose when it is the home folder (links resolved); true when taken.
    // The access replaces any earlier one and the bookmark is stored.
    bool grant(std::shared_ptr<ScopedAccess> access);
    // Drops the live grant (the window is going); the stored bookmark stays for the next restore.
    void relinquish();

    // Whether the folder is the home folder, symbolic links resolved. Paths compare exactly: Linux
    // file systems tell "/home/ALICE" from "/home/alice".
    bool isHomeFolder(const QString &folder) const;

    bool isGranted() const { return m_resolvedURL.has_value(); }
    const QString &home() const { return m_home; }

    // Whether the folder's contents can be listed.
    static bool isReadable(const QString &folder);

Q_SIGNALS:
    // The grant became live, absent, or live for another folder path.
    void grantChanged();

private:
    void setLive(std::shared_ptr<ScopedAccess> access, std::optional<QString> url);

    QString m_home;
    std::shared_ptr<const FolderBookmarkResolving> m_bookmarks;
    UserDefaults *m_defaults;
    std::optional<QString> m_resolvedURL;
    std::shared_ptr<ScopedAccess> m_access;
};

} // namespace Tamble
