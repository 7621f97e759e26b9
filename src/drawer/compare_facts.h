#pragma once

#include "queue/queue_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tamble {

class QueueModel;

// What the comparison panel says of one queued file and its first output: the facts of each side
// and the saving. Read from the queue item and the files' headers, never from their pixels.
struct CompareFacts
{
    // One line of facts: the label's localized text and the value.
    struct Row
    {
        QString label;
        QString value;
        bool operator==(const Row &) const = default;
    };

    // The first file the item's first output wrote, once it is converted.
    std::optional<QUrl> firstOutputURL;
    QList<Row> before;
    std::optional<QList<Row>> after; // only with a first output file
    std::optional<QString> saving;   // only when that output is smaller than its source

    static CompareFacts of(const QueueItem &item);

    bool operator==(const CompareFacts &) const = default;
};

// The comparison panel's model: the item of that id in the queue, its facts kept current as the
// queue changes (a run that converts the item while the panel is open shows the after side).
class ComparePanelModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *queue READ queueObject WRITE setQueueObject NOTIFY queueChanged)
    Q_PROPERTY(QString itemID READ itemID WRITE setItemID NOTIFY itemIDChanged)
    Q_PROPERTY(bool found READ found NOTIFY factsChanged)
    Q_PROPERTY(QUrl sourceURL READ sourceURL NOTIFY factsChanged)
    Q_PROPERTY(QString sourceKind READ sourceKind NOTIFY factsChanged)
    Q_PROPERTY(QUrl firstOutputURL READ firstOutputURL NOTIFY factsChanged)
    Q_PROPERTY(QString outputKind READ outputKind NOTIFY factsChanged)
    Q_PROPERTY(bool hasOutput READ hasOutput NOTIFY factsChanged)
    Q_PROPERTY(QVariantList beforeFacts READ beforeFacts NOTIFY factsChanged)
    Q_PROPERTY(QVariantList afterFacts READ afterFacts NOTIFY factsChanged)
    Q_PROPERTY(bool hasAfterFacts READ hasAfterFacts NOTIFY factsChanged)
    Q_PROPERTY(QString savingText READ savingText NOTIFY factsChanged)
    Q_PROPERTY(bool hasSaving READ hasSaving NOTIFY factsChanged)

public:
    explicit ComparePanelModel(QObject *parent = nullptr);

    QObject *queueObject() const;
    void setQueueObject(QObject *queue);
    void setQueue(QueueModel *queue);
    QString itemID() const { return m_itemID; }
    void setItemID(const QString &id);

    bool found() const { return m_item.has_value(); }
    const CompareFacts &facts() const { return m_facts; }
    QUrl sourceURL() const;
    QString sourceKind() const;
    QUrl firstOutputURL() const { return m_facts.firstOutputURL.value_or(QUrl()); }
    QString outputKind() const;
    bool hasOutput() const { return m_facts.firstOutputURL.has_value(); }
    QVariantList beforeFacts() const { return rows(m_facts.before); }
    QVariantList afterFacts() const { return m_facts.after ? rows(*m_facts.after) : QVariantList(); }
    bool hasAfterFacts() const { return m_facts.after.has_value(); }
    QString savingText() const { return m_facts.saving.value_or(QString()); }
    bool hasSaving() const { return m_facts.saving.has_value(); }

Q_SIGNALS:
    void queueChanged();
    void itemIDChanged();
    void factsChanged();

private:
    static QVariantList rows(const QList<CompareFacts::Row> &rows);
    void refresh();

    QPointer<QueueModel> m_queue;
    QString m_itemID;
    std::optional<QueueItem> m_item;
    CompareFacts m_facts;
    QMetaObject::Connection m_itemsConnection;
};

} // namespace Tamble
