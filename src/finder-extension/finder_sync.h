#pragma once

#include "finder-extension/finder_menu.h"
#include "shared/convert_request.h"
#include "shared/input_kind.h"
#include "shared/preset_manifest.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <optional>

namespace Tamble {

// The title of a kind in the file managers' menus: its submenu, or its folder of actions.
QString menuKindTitle(InputKind kind);

// The file-manager helper: what its context menu holds for the items the file manager names, and
// what a choice in it does (a convert request in the shared folder, then the program started or
// woken). Every call works from the files on disk anew; nothing is kept between calls.
class FinderSync
{
public:
    // The menus a file manager may ask for; only the two context menus get one.
    enum class MenuKind : unsigned {
        contextualMenuForItems = 0,
        contextualMenuForContainer = 1,
        contextualMenuForSidebar = 2,
        toolbarItemMenu = 3,
    };

    // What the file manager named: the selected items in its order, and the folder whose
    // background was clicked.
    struct Selection
    {
        QStringList selectedItems;
        std::optional<QString> targetedFolder;
    };

    // The outside world, replaceable in tests.
    struct Host
    {
        std::function<std::optional<QString>()> container;
        // Where the program is installed; none when it cannot be found.
        std::function<std::optional<QString>()> applicationLocation;
        // Starts the program there, or brings the running one forward; not waited for.
        std::function<void(const QString &location)> openApplication;
        std::function<QDateTime()> now;

        static Host system();
    };

    explicit FinderSync(Selection selection, Host host = Host::system());

    std::optional<FinderMenu> menu(unsigned menuKind) const;

    // The selected items, else the clicked folder, else nothing; folders end in a slash.
    QList<QUrl> selectedURLs() const;

    // A chosen entry: its represented object names the preset when it reads as an identifier;
    // anything else hands the items over without one.
    void runPreset(const QVariant &representedObject);
    void openInApp();
    void submitRequest(const std::optional<QUuid> &presetID);

    // Writes "<container>/requests/<ID>.json" atomically; false without a container or when the
    // file cannot be written.
    static bool writeRequest(const ConvertRequest &request, const std::optional<QString> &container);
    void launchApp();

    // The submenu for the suitable entries: format targets and presets, each group under its
    // header when both are present (format targets of several kinds in a submenu per kind), then
    // the item that only opens the files in the program.
    static QList<FinderMenuItem> buildPresetMenu(const QList<PresetManifest::Entry> &entries);
    static void addMenuSection(const QList<PresetManifest::Entry> &entries, const std::optional<QString> &header,
                               QList<FinderMenuItem> &menu);

    static QString appDisplayName();
    static QString brandGlyph();
    // The installed program: "tamble" beside this executable (or beside it in the build tree),
    // else on the search path.
    static std::optional<QString> locateApplication();

    // The path a request carries for a selected URL: absolute, decoded, no trailing slash.
    static QString requestPath(const QUrl &url);

private:
    Selection m_selection;
    Host m_host;
};

} // namespace Tamble
