#include "settings/history_screen_model.h"

#include "platform/file_manager.h"
#include "platform/file_name.h"
#include "platform/localization.h"
#include "queue/queue_model.h"
#include "recipes/formatting.h"
#include "settings/history_texts.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "platform/localized_count.h"

#include <QDesktopServices>
#include <QFileInfo>

#include <utility>

namespace Tamble {
namespace {

// A card shows this many records; a line counts the others.
constexpr int kCardRecords = 6;

} // namespace

int HistoryEntryList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryEntryList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || role != Qt::UserRole)
        return {};
    return m_rows[index.row()];
}

QHash<int, QByteArray> HistoryEntryList::roleNames() const
{
    return {{Qt::UserRole, "entry"}};
}

void HistoryEntryList::setRows(const QVariantList &rows)
{
    const qsizetype before = m_rows.size();
    // A day's header and a run's card are told apart by their kind.
    syncRows(m_rows, rows, [](const QVariant &row) {
        const QVariantMap map = row.toMap();
        return map.value(QStringLiteral("kind")).toString() + u':' + map.value(QStringLiteral("id")).toString();
    });
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

HistoryScreenModel::HistoryScreenModel(QObject *parent)
    : QObject(parent)
    , openURL([](const QUrl &url) { QDesktopServices::openUrl(url.isLocalFile() ? FileName::outsideURL(url.toLocalFile()) : url); })
    , revealURLs([](const QList<QUrl> &urls) {
        // Without a file manager that selects files, at least the folder of the first one opens.
        FileManager::showItems(QDBusConnection::sessionBus(), urls, [](const QUrl &folder) { QDesktopServices::openUrl(folder); });
    })
    , now([] { return QDateTime::currentDateTime(); })
{
    m_runReload.setSingleShot(true);
    connect(&m_runReload, &QTimer::timeout, this, &HistoryScreenModel::reload);
    // The cards' titles, days and sums are texts made here: a new language makes them afresh.
    connect(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange, this, [this] {
        if (m_loaded)
            publish();
    });
    m_confirmationTimer.setSingleShot(true);
    connect(&m_confirmationTimer, &QTimer::timeout, this, [this] {
        m_confirmation.clear();
        Q_EMIT confirmationChanged();
    });
}

ConversionHistory *HistoryScreenModel::history() const
{
    return m_history ? m_history.data() : &ConversionHistory::shared();
}

QueueModel *HistoryScreenModel::queue() const
{
    return m_queue ? m_queue.data() : &QueueModel::shared();
}

QObject *HistoryScreenModel::historyObject() const
{
    return m_history;
}

void HistoryScreenModel::setHistoryObject(QObject *object)
{
    auto *history = qobject_cast<ConversionHistory *>(object);
    if (history == m_history)
        return;
    disconnect(m_revision);
    m_history = history;
    Q_EMIT historyChanged();
}

QObject *HistoryScreenModel::queueObject() const
{
    return m_queue;
}

void HistoryScreenModel::setQueueObject(QObject *object)
{
    auto *queue = qobject_cast<QueueModel *>(object);
    if (queue == m_queue)
        return;
    m_queue = queue;
    for (const auto &connection : std::exchange(m_queueConnections, {}))
        disconnect(connection);
    if (m_queue)
        connectQueue();
    Q_EMIT queueChanged();
    Q_EMIT packingChanged();
}

void HistoryScreenModel::connectQueue()
{
    if (!m_queueConnections.isEmpty())
        return;
    QueueModel *q = queue();
    // The running batch changes with the phase; packing has a signal of its own.
    m_queueConnections = {connect(q, &QueueModel::isPackingChanged, this, &HistoryScreenModel::packingChanged),
                          connect(q, &QueueModel::phaseChanged, this, &HistoryScreenModel::packingChanged)};
}

void HistoryScreenModel::setShowing(const QString &showing)
{
    if (showing == m_showing)
        return;
    m_showing = showing;
    loadDetail();
    Q_EMIT showingChanged();
    Q_EMIT loaded();
}

bool HistoryScreenModel::notPersisting() const
{
    return m_notPersisting.value_or(PersistenceController::shared().usingInMemoryFallback());
}

void HistoryScreenModel::setNotPersisting(bool notPersisting)
{
    if (m_notPersisting == notPersisting)
        return;
    m_notPersisting = notPersisting;
    Q_EMIT notPersistingChanged();
}

QString HistoryScreenModel::packingBatchId() const
{
    const QueueModel *q = queue();
    if (!q->isPacking() || !q->runningBatchID())
        return {};
    return idText(*q->runningBatchID());
}

QString HistoryScreenModel::idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

const HistoryBatchSummary *HistoryScreenModel::batch(const QString &batchId) const
{
    const QUuid id(batchId);
    for (const HistoryBatchSummary &b : m_batches) {
        if (b.id == id)
            return &b;
    }
    // The shown run may be older than the runs read for the list.
    if (m_detail && m_detail->id == id)
        return &*m_detail;
    return nullptr;
}

void HistoryScreenModel::reload()
{
    load(std::max<qsizetype>(m_batches.size(), kPageSize));
    if (!m_showing.isEmpty() && !m_detail)
        Q_EMIT closeRequested();
}

void HistoryScreenModel::loadMore()
{
    if (!m_hasMore)
        return;
    // A save since the last read may have moved the runs: the pages are read again from the first.
    if (m_runReload.isActive()) {
        load(m_batches.size() + kPageSize);
        return;
    }
    const ConversionHistory::BatchPage page = history()->batchPage(kCardRecords, kPageSize, int(m_batches.size()));
    m_batches.append(page.batches);
    m_hasMore = page.hasMore;
    publish();
}

void HistoryScreenModel::load(qsizetype count)
{
    ConversionHistory *h = history();
    if (!m_revision)
        m_revision = connect(h, &ConversionHistory::revisionChanged, this, &HistoryScreenModel::historyChangedUnderneath);
    connectQueue();
    m_runReload.stop();
    ConversionHistory::BatchPage page = h->batchPage(kCardRecords, int(count));
    m_batches = std::move(page.batches);
    m_hasMore = page.hasMore;
    m_loaded = true;
    loadDetail();
    publish();
}

void HistoryScreenModel::publish()
{
    QVariantList out;
    for (const auto &section : historySummarySections(m_batches, now())) {
        out.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("day")},
                               {QStringLiteral("id"), section.day.toString(Qt::ISODate)},
                               {QStringLiteral("title"), section.title}});
        for (const HistoryBatchSummary &b : section.batches)
            out.append(card(b));
    }
    m_list.setRows(out);
    Q_EMIT loaded();
}

void HistoryScreenModel::historyChangedUnderneath()
{
    // The history announces a save before writing it: the list is read once the save is done, and
    // during a run, which records every job as it finishes, at most twice a second.
    const int delay = queue()->runningBatchID() ? 500 : 0;
    if (!m_runReload.isActive() || m_runReload.interval() > delay) {
        m_runReload.setInterval(delay);
        m_runReload.start();
    }
}

void HistoryScreenModel::loadDetail()
{
    m_detail.reset();
    // Like the list, the detail waits for the first read.
    if (m_loaded && !m_showing.isEmpty())
        m_detail = history()->batchSummary(QUuid(m_showing));
}

QVariantMap HistoryScreenModel::card(const HistoryBatchSummary &b) const
{
    QVariantList rows;
    for (const auto &record : b.newestRecords.mid(0, kCardRecords)) {
        rows.append(QVariantMap{
            {QStringLiteral("jobId"), idText(record->jobID())},
            {QStringLiteral("skipped"), !record->isConverted()},
            {QStringLiteral("sourceLabel"), HistoryTexts::sourceLabel(*record)},
            {QStringLiteral("trailingText"), HistoryTexts::cardTrailingText(*record)},
        });
    }
    const qsizetype hidden = b.recordCount - kCardRecords;
    return {
        {QStringLiteral("kind"), QStringLiteral("batch")},
        {QStringLiteral("id"), idText(b.id)},
        {QStringLiteral("title"), b.title()},
        {QStringLiteral("summaryLine"), HistoryTexts::summaryLine(b, now())},
        {QStringLiteral("isUndone"), b.isUndone},
        {QStringLiteral("canUndo"), b.canUndo},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("moreText"), hidden > 0 ? localized("history.more %lld", hidden) : QString()},
    };
}

QVariantMap HistoryScreenModel::detail() const
{
    if (!m_detail || m_showing.isEmpty())
        return {};
    const HistoryBatchSummary *b = &*m_detail;
    // The outputs first, then the files that failed, then the skipped ones, each part under its
    // header; records keep their order within a part.
    using Part = HistoryTexts::RecordPart;
    QList<const ConversionRecord *> parts[3];
    for (const auto &record : b->newestRecords)
        parts[int(HistoryTexts::recordPart(*record))].append(record.get());
    QVariantList rows;
    for (const Part part : {Part::converted, Part::failed, Part::skipped}) {
        const QList<const ConversionRecord *> &records = parts[int(part)];
        if (records.isEmpty())
            continue;
        const qsizetype n = records.size();
        const QString header = part == Part::converted ? localizedCount("main.result.converted %lld", n, n)
                               : part == Part::failed  ? localizedCount("history.detail.failed %lld", n, n)
                                                       : localizedCount("main.result.skipped %lld", n, n);
        rows.append(QVariantMap{{QStringLiteral("kind"), QStringLiteral("header")},
                                {QStringLiteral("part"), part == Part::converted ? QStringLiteral("converted")
                                                         : part == Part::failed  ? QStringLiteral("failed")
                                                                                 : QStringLiteral("skipped")},
                                {QStringLiteral("title"), header}});
        for (qsizetype i = 0; i < n; ++i) {
            const ConversionRecord *record = records[i];
            const QString source = HistoryTexts::sourceLabel(*record);
            const QString output = HistoryTexts::outputLabel(*record);
            rows.append(QVariantMap{
                {QStringLiteral("kind"), QStringLiteral("record")},
                {QStringLiteral("isTop"), i == 0},
                {QStringLiteral("isBottom"), i == n - 1},
                {QStringLiteral("jobId"), idText(record->jobID())},
                {QStringLiteral("skipped"), !record->isConverted()},
                {QStringLiteral("iconName"), QFileInfo(HistoryTexts::firstSourcePath(*record)).fileName()},
                {QStringLiteral("sourceLabel"), source},
                // A source refused before its size was read was recorded without one: no size then,
                // rather than a wrong one.
                {QStringLiteral("sourceSize"), record->isConverted() || record->sourceBytes() > 0
                                                   ? formatByteCount(record->sourceBytes())
                                                   : QString()},
                {QStringLiteral("outputLabel"), output},
                {QStringLiteral("outputSize"), record->isConverted() ? formatByteCount(record->outputBytes()) : QString()},
                {QStringLiteral("savings"), HistoryTexts::savingsBadge(*record).value_or(QString())},
                {QStringLiteral("accessibleName"), source + QStringLiteral(", ") + output},
            });
        }
    }
    QVariantList outputs;
    for (const QUrl &url : b->outputURLs())
        outputs.append(url);
    return {
        {QStringLiteral("id"), idText(b->id)},
        {QStringLiteral("title"), b->title()},
        {QStringLiteral("summaryLine"), HistoryTexts::detailSummaryLine(*b, now())},
        {QStringLiteral("isUndone"), b->isUndone},
        {QStringLiteral("canUndo"), b->canUndo},
        {QStringLiteral("outputs"), outputs},
        {QStringLiteral("rows"), rows},
    };
}

void HistoryScreenModel::handleUndo(const QString &batchId)
{
    const HistoryBatchSummary *found = batch(batchId);
    if (!found)
        return;
    // The run in progress, or the finished run whose archives are being made, is not taken back.
    if (queue()->runningBatchID() == found->id)
        return;
    // The undo's save reloads the list underneath: the id is kept apart from it.
    const QUuid batchID = found->id;
    const std::optional<QString> failure = undo(batchID);
    // The records the undo went through are in the file; the screen reads copies of its own.
    history()->context().releaseRecords();
    if (failure != m_failure) {
        m_failure = failure;
        Q_EMIT failureChanged();
    }
    // Every undo says what it did: a partial one in the failure line, a complete one here.
    const QString confirmation = failure ? QString()
                                         : localizedCount("main.notice.undone %lld", m_lastUndoneCount, m_lastUndoneCount);
    if (confirmation != m_confirmation) {
        m_confirmation = confirmation;
        Q_EMIT confirmationChanged();
    }
    if (!confirmation.isEmpty())
        m_confirmationTimer.start(confirmationLifetime);
    reload();
}

std::optional<QString> HistoryScreenModel::undo(const QUuid &batchID)
{
    ConversionHistory *h = history();
    const ConversionHistory::UndoResult result = h->undo(batchID);
    m_lastUndoneCount = result.count;
    if (result.partial)
        return localizedCount("history.undo.partial %lld", result.count, result.count);
    QueueModel *q = queue();
    if (&q->history() == h)
        q->didUndo(batchID);
    return std::nullopt;
}

void HistoryScreenModel::open(const QString &batchId)
{
    if (const HistoryBatchSummary *b = batch(batchId))
        Q_EMIT openRequested(idText(b->id), b->title());
}

void HistoryScreenModel::openOutput(const QUrl &url)
{
    if (openURL)
        openURL(url);
}

void HistoryScreenModel::revealOutputs(const QVariantList &urls)
{
    QList<QUrl> files;
    for (const QVariant &url : urls)
        files.append(url.toUrl());
    if (!files.isEmpty() && revealURLs)
        revealURLs(files);
}

} // namespace Tamble
