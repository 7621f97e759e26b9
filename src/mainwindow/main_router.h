#pragma once

#include "queue/queue_item.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <variant>

class QQmlEngine;
class QJSEngine;

namespace Tamble {

// Where the main window is: the screens stacked over the queue (history, one history batch, the
// comparison of one item), the group whose job drawer is open, and the output card expanded
// in it. The three change independently: the drawer stays open under a pushed screen.
class MainRouter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY pathChanged)
    Q_PROPERTY(bool coversQueue READ coversQueue NOTIFY pathChanged)
    Q_PROPERTY(QString currentKind READ currentKind NOTIFY pathChanged)
    Q_PROPERTY(QString currentId READ currentId NOTIFY pathChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY pathChanged)
    Q_PROPERTY(QString drawerIdentifier READ drawerIdentifier NOTIFY drawerChanged)
    Q_PROPERTY(QString expandedOutput READ expandedOutputText WRITE setExpandedOutputText NOTIFY expandedOutputChanged)

public:
    struct Route
    {
        struct HistoryRun
        {
            QUuid batchID;
            QString title;
            bool operator==(const HistoryRun &) const = default;
        };
        struct Compare
        {
            QUuid itemID;
            QString title;
            bool operator==(const Compare &) const = default;
        };
        struct History { bool operator==(const History &) const = default; };
        std::variant<HistoryRun, Compare, History> value;

        static Route historyRun(QUuid batchID, QString title) { return {HistoryRun{batchID, std::move(title)}}; }
        static Route compare(QUuid itemID, QString title) { return {Compare{itemID, std::move(title)}}; }
        static Route history() { return {History{}}; }
        // "historyRun", "compare" or "history".
        QString kindName() const;
        bool operator==(const Route &) const = default;
    };

    static MainRouter &shared();
    explicit MainRouter(QObject *parent = nullptr);

    const QList<Route> &path() const { return m_path; }
    const std::optional<QueueGroup::Key> &drawer() const { return m_drawer; }
    const std::optional<QUuid> &expandedOutput() const { return m_expandedOutput; }

    void setPath(const QList<Route> &path);
    void push(const Route &route);
    void toggleDrawer(const QueueGroup::Key &key);
    void setExpandedOutput(const std::optional<QUuid> &target);

    // Shows the history list, unless a history screen is already on the stack.
    Q_INVOKABLE void showHistory();
    // The same pushes for QML, with ids in their text form.
    Q_INVOKABLE void pushCompare(const QString &itemID, const QString &title);
    Q_INVOKABLE void pushHistoryRun(const QString &batchID, const QString &title);
    // Back: removes the last screen; nothing when the queue is shown.
    Q_INVOKABLE void removeLast();
    // Back to the queue.
    Q_INVOKABLE void clearPath() { setPath({}); }
    Q_INVOKABLE void closeDrawer();

    int depth() const { return int(m_path.size()); }
    // A screen (the history, a past run, a comparison) covers the queue: the user does not see it,
    // and no command of the queue acts on it, by key, button or menu.
    bool coversQueue() const { return !m_path.isEmpty(); }
    QString currentKind() const;
    QString currentId() const;
    QString currentTitle() const;
    // The token of the drawer's group (QueueGroup::Key::token); empty while it is closed.
    QString drawerIdentifier() const { return m_drawer ? m_drawer->token() : QString(); }
    QString expandedOutputText() const;
    void setExpandedOutputText(const QString &target);

Q_SIGNALS:
    void pathChanged();
    void drawerChanged();
    void expandedOutputChanged();

private:
    void setDrawer(const std::optional<QueueGroup::Key> &key);

    QList<Route> m_path;
    std::optional<QueueGroup::Key> m_drawer;
    std::optional<QUuid> m_expandedOutput;
};

// QML's `MainRouter` is the shared router. A singleton type that can be default-constructed would
// be made anew for QML, so the shared one is handed over by this stand-in.
struct MainRouterForeign
{
    Q_GADGET
    QML_FOREIGN(Tamble::MainRouter)
    QML_NAMED_ELEMENT(MainRouter)
    QML_SINGLETON

public:
    static MainRouter *create(QQmlEngine *, QJSEngine *);
};

} // namespace Tamble
