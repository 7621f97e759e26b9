/*
 * Builds the before and after rows for one queue item and the first file its first output wrote,
 * and feeds them to a QML panel. CompareFacts::of() turns an item into localized rows;
 * ComparePanelModel looks the item up by id and keeps a copy of it beside its facts, which the
 * getters read. A new queue, a new id, a change of the queue's items and a change of language all
 * end in refresh(), which swaps both members together and signals when the outcome differs.
 */
#include "drawer/compare_facts.h"

#include "pipelines/image/image_probe.h"
#include "platform/localization.h"
#include "queue/queue_model.h"
#include "recipes/formatting.h"
#include "recipes/image_formats.h"
#include "recipes/input_kinds.h"

#include <QVariantMap>

#include <cmath>

namespace Tamble {
namespace {

QString label(const char *key)
{
    return TambleLocalizedBundle::localizedString(key);
}

std::optional<CompareFacts::Row> dimensions(const QUrl &url)
{
    // A file the probe can't read gives no row at all, rather than a row with an empty value.
    const auto probe = ResizePlan::probeImage(url);
    if (!probe)
        return std::nullopt;
    return CompareFacts::Row{label("compare.dimensions"), QStringLiteral("%1x%2").arg(probe->width).arg(probe->height)};
}

// The converted result of the item's first output, when it wrote a file.
const ConversionResult *firstResult(const QueueItem &item)
{
    if (item.outputs.isEmpty() || !item.outputs.first().outcome)
        return nullptr;
    // An outcome may carry no result, and a result may list no files. Both give null here, so a
    // caller with a non-null result may take outputs.first() unchecked.
    const ConversionResult *result = item.outputs.first().outcome->result();
    return result && !result->outputs.isEmpty() ? result : nullptr;
}

} // namespace

CompareFacts CompareFacts::of(const QueueItem &item)
{
    CompareFacts facts;
    facts.before.append({label("compare.size"), formatByteCount(item.source.byteSize)});
    if (auto row = dimensions(item.source.url))
        facts.before.append(*row);
    facts.before.append({label("compare.format"), imageTypeLabel(item.source.type)});

    if (!item.outputs.isEmpty() && item.outputs.first().outcome) {
        if (const ConversionResult *converted = item.outputs.first().outcome->result())
            facts.saving = formatSavingsPercent(converted->sourceBytes, converted->outputBytes);
    }

    const ConversionResult *result = firstResult(item);
    if (!result)
        return facts;
    facts.firstOutputURL = result->outputs.first();
    QList<Row> after{{label("compare.size"), formatByteCount(result->outputBytes)}};
    if (auto row = dimensions(result->outputs.first()))
        after.append(*row);
    // Format and quality come from the planned job, not from the written file; with no planned job
    // the after side keeps just its size and dimensions.
    if (const ConversionJob *job = item.outputs.first().preview.plannedJob()) {
        after.append({label("compare.format"), imageTypeLabel(job->outputType)});
        // Halves away from zero, as std::round does: 0.125 shows 13.
        if (job->quality)
            after.append({label("compare.quality"), QString::number(qint64(std::round(*job->quality * 100)))});
    }
    facts.after = std::move(after);
    return facts;
}

ComparePanelModel::ComparePanelModel(QObject *parent)
    : QObject(parent)
{
    // The labels follow the interface language.
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, &ComparePanelModel::refresh);
}

QObject *ComparePanelModel::queueObject() const
{
    return m_queue.data();
}

void ComparePanelModel::setQueueObject(QObject *queue)
{
    setQueue(qobject_cast<QueueModel *>(queue));
}

void ComparePanelModel::setQueue(QueueModel *queue)
{
    // Setting the same queue again must not connect twice or signal.
    if (m_queue == queue)
        return;
    disconnect(m_itemsConnection);
    m_queue = queue;
    if (queue)
        m_itemsConnection = connect(queue, &QueueModel::itemsChanged, this, &ComparePanelModel::refresh);
    Q_EMIT queueChanged();
    refresh();
}

void ComparePanelModel::setItemID(const QString &id)
{
    if (m_itemID == id)
        return;
    m_itemID = id;
    Q_EMIT itemIDChanged();
    refresh();
}

QUrl ComparePanelModel::sourceURL() const
{
    return m_item ? m_item->source.url : QUrl();
}

QString ComparePanelModel::sourceKind() const
{
    return m_item ? name(m_item->source.kind) : QString();
}

QString ComparePanelModel::outputKind() const
{
    // refresh() sets m_item and m_facts from the same item, so a first output URL here means that
    // m_item->outputs is not empty. When the job is missing or its type has no known kind, the
    // source's kind stands in.
    if (!m_item || !m_facts.firstOutputURL)
        return QString();
    if (const ConversionJob *job = m_item->outputs.first().preview.plannedJob()) {
        if (const auto kind = classifyInputKind(job->outputType))
            return name(*kind);
    }
    return sourceKind();
}

QVariantList ComparePanelModel::rows(const QList<CompareFacts::Row> &rows)
{
    QVariantList list;
    for (const CompareFacts::Row &row : rows)
        list.append(QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}});
    return list;
}

void ComparePanelModel::refresh()
{
    std::optional<QueueItem> item;
    // Text that is not a UUID parses to a null id, which counts as no item, like an id the queue
    // does not hold.
    const QUuid id(m_itemID);
    if (m_queue && !id.isNull()) {
        for (const QueueItem &candidate : m_queue->items()) {
            if (candidate.id == id) {
                item = candidate;
                break;
            }
        }
    }
    CompareFacts facts = item ? CompareFacts::of(*item) : CompareFacts{};
    // Compared before the members are overwritten. The has_value() test comes first: it guards the
    // reads through m_item. Facts hold the localized labels, so a change of language makes them
    // differ and reaches the panel.
    const bool same = item.has_value() == m_item.has_value() && (!item || (item->source.url == m_item->source.url))
        && facts == m_facts;
    m_item = std::move(item);
    m_facts = std::move(facts);
    if (!same)
        Q_EMIT factsChanged();
}

} // namespace Tamble
