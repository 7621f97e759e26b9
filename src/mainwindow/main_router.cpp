/*
 * Holds a navigation state: a stack of routes whose last entry is the current one, and beside it
 * the open drawer's group and the expanded output. The setters emit their signal only when the
 * value differs, so writing back the current value is silent. Ids given as text are parsed on the
 * way in and turned back into text by the getters, which answer an empty string when there is
 * nothing to tell.
 */
#include "mainwindow/main_router.h"

#include "platform/uuid_text.h"

#include <QQmlEngine>

namespace Tamble {

QString MainRouter::Route::kindName() const
{
    if (std::holds_alternative<HistoryRun>(value))
        return QStringLiteral("historyRun");
    if (std::holds_alternative<Compare>(value))
        return QStringLiteral("compare");
    return QStringLiteral("history");
}

MainRouter &MainRouter::shared()
{
    static MainRouter *router = new MainRouter;
    return *router;
}

MainRouter *MainRouterForeign::create(QQmlEngine *, QJSEngine *)
{
    MainRouter *router = &MainRouter::shared();
    QQmlEngine::setObjectOwnership(router, QQmlEngine::CppOwnership);
    return router;
}

MainRouter::MainRouter(QObject *parent) : QObject(parent) {}

void MainRouter::setPath(const QList<Route> &path)
{
    if (m_path == path)
        return;
    m_path = path;
    Q_EMIT pathChanged();
}

void MainRouter::push(const Route &route)
{
    // Only the top is compared: pushing A twice leaves one entry, while A, B, A leaves three.
    if (!m_path.isEmpty() && m_path.last() == route)
        return;
    m_path.append(route);
    Q_EMIT pathChanged();
}

void MainRouter::showHistory()
{
    // An open history batch stays on screen.
    for (const Route &route : std::as_const(m_path)) {
        // A history route anywhere in the path keeps the whole path, so history followed by a run
        // stays, while a lone comparison is replaced by history.
        if (route == Route::history())
            return;
    }
    setPath({Route::history()});
}

void MainRouter::pushCompare(const QString &itemID, const QString &title)
{
    // Text that yields no id is dropped: the path stays and no signal goes out.
    if (const auto id = UuidText::fromText(itemID))
        push(Route::compare(*id, title));
}

void MainRouter::pushHistoryRun(const QString &batchID, const QString &title)
{
    if (const auto id = UuidText::fromText(batchID))
        push(Route::historyRun(*id, title));
}

void MainRouter::removeLast()
{
    if (m_path.isEmpty())
        return;
    m_path.removeLast();
    Q_EMIT pathChanged();
}

void MainRouter::toggleDrawer(const QueueGroup::Key &key)
{
    // With A open, A closes the drawer and B takes its place directly; both ways clear the
    // expanded output.
    if (m_drawer == key) {
        closeDrawer();
        return;
    }
    setDrawer(key);
    setExpandedOutput(std::nullopt);
}

void MainRouter::closeDrawer()
{
    // The drawer changes first, so a slot called directly by drawerChanged() still sees the old
    // expanded output.
    setDrawer(std::nullopt);
    setExpandedOutput(std::nullopt);
}

void MainRouter::setDrawer(const std::optional<QueueGroup::Key> &key)
{
    if (m_drawer == key)
        return;
    m_drawer = key;
    Q_EMIT drawerChanged();
}

void MainRouter::setExpandedOutput(const std::optional<QUuid> &target)
{
    if (m_expandedOutput == target)
        return;
    m_expandedOutput = target;
    Q_EMIT expandedOutputChanged();
}

QString MainRouter::currentKind() const
{
    return m_path.isEmpty() ? QString() : m_path.last().kindName();
}

QString MainRouter::currentId() const
{
    if (m_path.isEmpty())
        return {};
    const Route &route = m_path.last();
    if (const auto *run = std::get_if<Route::HistoryRun>(&route.value))
        return UuidText::text(run->batchID);
    if (const auto *compare = std::get_if<Route::Compare>(&route.value))
        return UuidText::text(compare->itemID);
    return {};
}

QString MainRouter::currentTitle() const
{
    if (m_path.isEmpty())
        return {};
    const Route &route = m_path.last();
    if (const auto *run = std::get_if<Route::HistoryRun>(&route.value))
        return run->title;
    if (const auto *compare = std::get_if<Route::Compare>(&route.value))
        return compare->title;
    return {};
}

QString MainRouter::expandedOutputText() const
{
    return m_expandedOutput ? UuidText::text(*m_expandedOutput) : QString();
}

void MainRouter::setExpandedOutputText(const QString &target)
{
    // Text that yields no id clears the expanded output, where the push methods would ignore it.
    setExpandedOutput(UuidText::fromText(target));
}

} // namespace Tamble
