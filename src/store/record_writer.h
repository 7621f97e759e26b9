#pragma once

#include "store/store_error.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <thread>

namespace Tamble {

// Runs `work` on a connection of its own to the store file, opened and closed in the calling
// thread: for reads and writes away from the main thread's connection.
std::expected<void, StoreError> withStoreConnection(const QString &filePath,
                                                    const std::function<std::expected<void, StoreError>(QSqlDatabase &)> &work);

// Writes conversion records into a store file on a thread and connection of its own, so that the
// main thread never waits on the disk for them. Each record is committed as soon as the thread
// gets to it (records that queue up meanwhile share one transaction), so a crash loses none that
// were written before it. Destroying the writer writes what is queued first.
class RecordWriter
{
public:
    struct Written
    {
        quint64 ticket = 0;
        qint64 row = 0; // 0 when the write failed
        QString error;
    };

    // `wake` is called on the writer's thread whenever results are ready to be taken.
    RecordWriter(const QString &filePath, std::function<void()> wake);
    ~RecordWriter();
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // The INSERTs' values in the store's record column order, one list per record; returns the
    // tickets of the writes, in order. Records queued together are committed together.
    QList<quint64> enqueue(const QList<QVariantList> &rows);
    // Blocks until everything queued so far is written (or has failed).
    void waitUntilIdle();
    QList<Written> takeWritten();

private:
    void loop();

    QString m_filePath;
    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<std::pair<quint64, QVariantList>> m_queue;
    QList<Written> m_written;
    quint64 m_nextTicket = 0;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_dead = false;
    std::thread m_thread;
};

} // namespace Tamble
