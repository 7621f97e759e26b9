/*
 * Supplies the program's name, version and outward links, and hands a chosen link to the desktop.
 * The name and slug are read from the kit's configuration at each call, and the slug then shapes
 * the website and feedback links. The list of links is built afresh each time, with the licence
 * notices looked up on disk.
 */
#include "settings/about_info.h"

#include "kit/app_config.h"
#include "kit/larkmoor.h"
#include "kit/legal_links.h"
#include "kit/workspace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

namespace Tamble {

AboutInfo &AboutInfo::shared()
{
    // Made on the first call and never deleted, so the reference stays valid even while other
    // statics are being destroyed at exit.
    static AboutInfo *info = new AboutInfo;
    return *info;
}

QString AboutInfo::appName() const
{
    const auto config = LarkmoorKit::Larkmoor::config();
    // A missing configuration and an empty name take the same fallback; the configuration is
    // tested before it is dereferenced.
    return config && !config->appName.isEmpty() ? config->appName : QStringLiteral("Tamble");
}

QString AboutInfo::slug() const
{
    const auto config = LarkmoorKit::Larkmoor::config();
    return config && !config->slug.isEmpty() ? config->slug : QStringLiteral("tamble");
}

QString AboutInfo::version() const
{
    return LarkmoorKit::AppVersion::current();
}

QString AboutInfo::acknowledgementsPath()
{
    const QString name = QStringLiteral("tamble/Acknowledgements.txt");
    if (const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, name); !found.isEmpty())
        return found;
    // Beside the program: <prefix>/share/tamble for <prefix>/bin/tamble, wherever it was installed (the
    // build folder lays it out the same way).
    const QFileInfo beside(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") + name);
    // The canonical path drops the "..": /opt/x/bin/../share/tamble/Acknowledgements.txt becomes
    // /opt/x/share/tamble/Acknowledgements.txt. A folder of that name does not count as found.
    return beside.isFile() ? beside.canonicalFilePath() : QString();
}

QVariantList AboutInfo::links() const
{
    using namespace LarkmoorKit;
    const auto row = [](const char *key, const char *symbol, const QUrl &url) {
        // The key also ends the title's catalog key, so "privacy" gives
        // "settings.about.link.privacy"; a new or renamed key needs a matching catalog text.
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("title"), QStringLiteral("settings.about.link.") + QString::fromLatin1(key)},
                           {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                           {QStringLiteral("url"), url}};
    };
    QVariantList rows{
        row("website", "globe", LegalLinks::appPage(slug())),
        row("privacy", "lock.shield", LegalLinks::privacy()),
        row("terms", "doc.text", LegalLinks::terms()),
        row("support", "envelope", LegalLinks::supportMailURL()),
        row("feedback", "exclamationmark.bubble",
            LegalLinks::feedback(slug(), version(), currentDistributionChannel())),
        row("tip", "cup.and.saucer", LegalLinks::tipJar()),
    };
    if (const QString notices = acknowledgementsPath(); !notices.isEmpty())
        rows.append(row("notices", "doc.plaintext", QUrl::fromLocalFile(notices)));
    rows.append(row("more_apps", "arrow.up.right", LegalLinks::apps()));
    return rows;
}

void AboutInfo::open(const QUrl &url) const
{
    LarkmoorKit::Workspace::shared().open(url);
}

void AboutInfo::openTipJar(const QString &from) const
{
    LarkmoorKit::TipJar::open(from);
}

QString AboutInfo::tipJarAddress() const
{
    return LarkmoorKit::LegalLinks::tipJar().toString();
}

} // namespace Tamble
