#include "tamble_dolphin.h"

#include <KFileItemListProperties>
#include <KPluginFactory>

#include <QAction>
#include <QElapsedTimer>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QProcess>

#ifndef TAMBLE_FINDER_HELPER
#define TAMBLE_FINDER_HELPER "tamble-finder-sync"
#endif

K_PLUGIN_CLASS_WITH_JSON(TambleFileItemAction, "tamble_dolphin.json")

namespace {

// How long Dolphin waits for the helper's menu before it shows none.
constexpr int kMenuTimeoutMs = 1500;
// A menu is a few hundred bytes; anything much larger is no answer of the helper's.
constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

void choose(const QStringList &paths, const QString &presetID)
{
    QStringList arguments;
    if (presetID.isEmpty())
        arguments << QStringLiteral("open");
    else
        arguments << QStringLiteral("run") << QStringLiteral("--preset") << presetID;
    arguments << QStringLiteral("--") << paths;
    // Not waited for: Dolphin goes on at once.
    QProcess::startDetached(TambleFileItemAction::helperPath(), arguments);
}

} // namespace

TambleFileItemAction::TambleFileItemAction(QObject *parent, const QVariantList &arguments)
    : KAbstractFileItemActionPlugin(parent)
{
    Q_UNUSED(arguments)
}

QString TambleFileItemAction::helperPath()
{
    const QString path = qEnvironmentVariable("TAMBLE_FINDER_SYNC");
    return path.isEmpty() ? QStringLiteral(TAMBLE_FINDER_HELPER) : path;
}

QJsonObject TambleFileItemAction::requestMenu(const QStringList &paths)
{
    QProcess helper;
    helper.setStandardErrorFile(QProcess::nullDevice());
    helper.setStandardInputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    helper.start(helperPath(), QStringList{QStringLiteral("menu"), QStringLiteral("--if-enabled"), QStringLiteral("--")} + paths, QIODevice::ReadOnly);
    const bool ended = helper.waitForStarted(kMenuTimeoutMs) &&
                       helper.waitForFinished(int(std::max<qint64>(1, kMenuTimeoutMs - clock.elapsed())));
    if (!ended) {
        helper.kill();
        helper.waitForFinished(kMenuTimeoutMs);
        return {};
    }
    if (helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return {};
    const QByteArray answer = helper.read(kMaxAnswerBytes);
    return QJsonDocument::fromJson(answer).object();
}

QList<QAction *> TambleFileItemAction::actions(const KFileItemListProperties &items, QWidget *parentWidget)
{
    // Dolphin names the shown folder as the one item when its background was clicked; the helper
    // treats a folder the same either way.
    QStringList paths;
    for (const QUrl &url : items.urlList()) {
        // Items that are not on a local disk are no business of the program's.
        if (!url.isLocalFile())
            return {};
        paths << url.toLocalFile();
    }
    if (paths.isEmpty())
        return {};
    // The user turns the menus on and off in the program or with the helper; the plug-in follows.
    const QJsonObject answer = requestMenu(paths);
    const QJsonArray lines = answer.value(QStringLiteral("items")).toArray();
    if (!answer.value(QStringLiteral("title")).isString() || lines.isEmpty())
        return {};

    auto *menu = new QMenu(parentWidget);
    for (const QJsonValue &value : lines) {
        const QJsonObject line = value.toObject();
        const QString role = line.value(QStringLiteral("role")).toString();
        if (role == QLatin1String("separator")) {
            menu->addSeparator();
            continue;
        }
        const QString id = line.value(QStringLiteral("id")).toString();
        if (role == QLatin1String("entry") && id.isEmpty())
            continue;
        if (role != QLatin1String("header") && role != QLatin1String("entry") && role != QLatin1String("open"))
            continue;
        // "&" marks a shortcut letter in a menu; a preset's name shows it as it is.
        QString title = line.value(QStringLiteral("title")).toString();
        title.replace(u'&', QStringLiteral("&&"));
        QAction *action = menu->addAction(title);
        action->setEnabled(role != QLatin1String("header") && line.value(QStringLiteral("enabled")).toBool());
        if (role != QLatin1String("header"))
            connect(action, &QAction::triggered, this, [paths, id] { choose(paths, id); });
    }
    auto *top = new QAction(QIcon::fromTheme(answer.value(QStringLiteral("icon")).toString()),
                            answer.value(QStringLiteral("title")).toString(), parentWidget);
    top->setObjectName(QStringLiteral("tamble-menu"));
    top->setMenu(menu);
    return {top};
}

#include "tamble_dolphin.moc"
