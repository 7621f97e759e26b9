/*
 * Writes conversion records to the store file from a background thread, over a database connection
 * that belongs to that thread. Callers get tickets from enqueue, which fills a queue; loop takes
 * the whole queue, inserts it in one transaction and leaves a result for each ticket, which
 * takeWritten collects after a wake. One mutex guards the queue, the results and the flags, and it
 * is released during database work and while wake runs. If the connection cannot be opened, the
 * thread ends and queued records get failed results.
 */
#include "store/record_writer.h"

#include "platform/kill_point.h"
#include "store/persistence_controller.h"

#include <QAtomicInteger>
#include <QSqlError>
#include <QSqlQuery>

namespace Tamble {
namespace {

QString nextSideConnectionName()
{
    // Qt keeps connections in a process-wide table by name, and adding a name again replaces the
    // earlier connection, so each use takes a new number, starting at 1. Relaxed order is enough
    // because only uniqueness matters.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("tamble.store.side.%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

// Values are bound by position, so each row given to enqueue must hold twelve values in this
// column order.
const QString kInsert = QStringLiteral(
    "INSERT INTO ConversionRecord (batchID, jobID, presetName, sourcePaths, outputPaths, trashedPaths, sourceBytes, "
    "outputBytes, skipReasonRaw, timestamp, undone, revertedPaths) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

} // namespace

std::expected<void, StoreError> withStoreConnection(const QString &filePath,
                                                    const std::function<std::expected<void, StoreError>(QSqlDatabase &)> &work)
{
    const QString name = nextSideConnectionName();
    std::expected<void, StoreError> result;
    {
        // The enclosing block ends this handle's life before removeDatabase, which must not run
        // while a handle or query still uses the connection. For the same reason `work` must not
        // keep either of them.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(filePath);
        database.setConnectOptions(ModelContainer::kConnectOptions);
        if (!database.open())
            result = std::unexpected(StoreError{StoreError::Kind::cannotOpen, database.lastError().text()});
        else
            result = work(database);
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// The thread starts in the initializer list and may use the other members at once, so m_thread has
// to stay the last member declared.
RecordWriter::RecordWriter(const QString &filePath, std::function<void()> wake)
    : m_filePath(filePath), m_wake(std::move(wake)), m_thread([this] { loop(); })
{
}

// The loop leaves only when the queue is empty, so join waits until the remaining rows have been
// tried. During that time wake can still be called, so whatever it uses must outlive the join.
RecordWriter::~RecordWriter()
{
    {
        std::lock_guard locker(m_mutex);
        m_stopping = true;
    }
    m_work.notify_all();
    m_thread.join();
}

QList<quint64> RecordWriter::enqueue(const QList<QVariantList> &rows)
{
    QList<quint64> tickets;
    std::unique_lock locker(m_mutex);
    for (const QVariantList &values : rows) {
        tickets.append(++m_nextTicket);
        if (m_dead)
            m_written.append({tickets.last(), 0, QStringLiteral("The store file could not be opened.")});
        else
            m_queue.emplace_back(tickets.last(), values);
    }
    if (m_dead) {
        // Here wake runs on the caller's thread. The mutex is not recursive, so a wake that calls
        // takeWritten would deadlock if the lock were still held.
        locker.unlock();
        if (m_wake)
            m_wake();
        return tickets;
    }
    // The thread takes the whole queue at once: rows queued under one lock share its transaction.
    m_work.notify_one();
    return tickets;
}

void RecordWriter::waitUntilIdle()
{
    // m_busy covers a batch that has left the queue but is not finished. Its results are appended
    // under the lock that clears the flag, so takeWritten finds them after this call, even if the
    // last wake has not run yet.
    std::unique_lock locker(m_mutex);
    m_idle.wait(locker, [this] { return m_queue.empty() && !m_busy; });
}

QList<RecordWriter::Written> RecordWriter::takeWritten()
{
    std::lock_guard locker(m_mutex);
    return std::exchange(m_written, {});
}

void RecordWriter::loop()
{
    withStoreConnection(m_filePath, [this](QSqlDatabase &database) -> std::expected<void, StoreError> {
        std::unique_lock locker(m_mutex);
        for (;;) {
            m_work.wait(locker, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                break;
            std::deque<std::pair<quint64, QVariantList>> batch = std::exchange(m_queue, {});
            m_busy = true;
            locker.unlock();

            QList<Written> written;
            QString error;
            if (!database.transaction())
                error = database.lastError().text();
            QSqlQuery query(database);
            if (error.isEmpty() && !query.prepare(kInsert))
                error = query.lastError().text();
            for (const auto &[ticket, values] : batch) {
                if (!error.isEmpty())
                    break;
                for (const QVariant &value : values)
                    query.addBindValue(value);
                if (!query.exec())
                    error = query.lastError().text();
                else
                    written.append({ticket, query.lastInsertId().toLongLong(), {}});
                // Each record is a step of its own, however many a busy machine hands over at once.
                KillPoint::reach("recording");
            }
            query.finish();
            if (error.isEmpty() && !database.commit())
                error = database.lastError().text();
            // A batch succeeds or fails as one. If ticket 5 of 4, 5 and 6 fails, the insert for 4
            // is rolled back, and all three are reported with row 0 and the same error.
            if (!error.isEmpty()) {
                database.rollback();
                written.clear();
                for (const auto &entry : batch)
                    written.append({entry.first, 0, error});
            }

            locker.lock();
            m_written.append(written);
            m_busy = false;
            if (m_queue.empty())
                m_idle.notify_all();
            locker.unlock();
            if (m_wake)
                m_wake();
            locker.lock();
        }
        return {};
    });
    // A connection that never opened writes nothing; every queued record is handed back.
    std::unique_lock locker(m_mutex);
    // From here on enqueue answers rows itself, since no thread is left to take them. The flag is
    // set under the same lock that empties the queue, so no row can slip in between and wait
    // forever.
    m_dead = true;
    const bool handedBack = !m_queue.empty();
    for (const auto &entry : m_queue)
        m_written.append({entry.first, 0, QStringLiteral("The store file could not be opened.")});
    m_queue.clear();
    m_busy = false;
    m_idle.notify_all();
    locker.unlock();
    if (handedBack && m_wake)
        m_wake();
}

} // namespace Tamble
