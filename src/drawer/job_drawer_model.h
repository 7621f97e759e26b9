#pragma once

#include "drawer/output_card_problem.h"
#include "queue/queue_item.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace Tamble {

class Preset;
class QueueModel;

// The drawer of one queue group: its header, one card per target preset (the expanded one
// editable, the others read only), the warning of a group without a preset and the button that
// adds another target. Holds no data of its own: everything is read from the queue model and
// the router's expanded output on each change, and every action goes to one of them. Main thread.
class JobDrawerModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *queue READ queueObject WRITE setQueueObject NOTIFY queueChanged)
    // The group shown, by its key's token (QueueGroup::Key::token), which the file list's sections
    // and the router's drawer carry.
    Q_PROPERTY(QString groupIdentifier READ groupIdentifier WRITE setGroupIdentifier NOTIFY changed)
    // The main window's router: `expandedOutput` says which card is open, `closeDrawer()` closes.
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY routerChanged)

    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString kindSymbol READ kindSymbol NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // What a screen reader calls the drawer: the group's title, and its folder for a dropped one.
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(QVariantList targets READ targets NOTIFY changed)
    Q_PROPERTY(bool hasNoPreset READ hasNoPreset NOTIFY changed)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY changed)
    Q_PROPERTY(bool canAddAnother READ canAddAnother NOTIFY changed)
    Q_PROPERTY(bool keepsOriginals READ canRemove NOTIFY changed)
    Q_PROPERTY(QString sectionIdentifier READ sectionIdentifier NOTIFY changed)
    Q_PROPERTY(QString noPresetIdentifier READ noPresetIdentifier NOTIFY changed)

public:
    explicit JobDrawerModel(QObject *parent = nullptr);

    QObject *queueObject() const;
    void setQueueObject(QObject *queue);
    QString groupIdentifier() const;
    void setGroupIdentifier(const QString &identifier);
    QObject *router() const { return m_router.data(); }
    void setRouter(QObject *router);

    // The group as the queue has it now; none once it is gone.
    std::optional<QueueGroup> group() const;
    bool found() const { return group().has_value(); }
    QString title() const;
    QString kind() const;
    QString kindSymbol() const;
    QString subtitle() const;
    QString accessibleName() const;
    bool isRunning() const;
    QList<Preset *> targetPresets() const;
    QVariantList targets() const;
    // The open card: none during a run; else the router's choice when it is a target here, else
    // the first target.
    std::optional<QUuid> expandedTargetID() const;
    bool hasNoPreset() const { return targetPresets().isEmpty(); }
    bool canRemove() const { return targetPresets().size() > 1; }
    bool canAddAnother() const;
    QString sectionIdentifier() const;
    QString noPresetIdentifier() const;

    Q_INVOKABLE void editTarget(const QString &id);
    Q_INVOKABLE void removeTarget(const QString &id);
    Q_INVOKABLE void addAnother();
    // The close button, and a drawer whose group went away.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void queueChanged();
    void routerChanged();
    void changed();
    // Asked to close, for a window without a router object.
    void closeRequested();

private Q_SLOTS:
    // Announces a change on the next turn of the event loop: the cards are rebuilt once a burst
    // of changes (a commit replaces a target and moves the expanded output) is over, never in
    // the middle of it.
    void scheduleChange();

private:
    void announce();
    std::optional<QUuid> expandedOutput() const;
    void setExpandedOutput(const std::optional<QUuid> &id);

    QPointer<QueueModel> m_queue;
    std::optional<QueueGroup::Key> m_key;
    QString m_pendingIdentifier;
    QPointer<QObject> m_router;
    QList<QMetaObject::Connection> m_queueConnections;
    bool m_changeScheduled = false;
    bool m_closedForGone = false;
};

} // namespace Tamble
