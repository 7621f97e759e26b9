#pragma once

#include <QMutex>

#include <utility>

namespace LarkmoorKit {

// One value guarded by one lock: readers get a copy, writers replace it, each under the lock.
template <typename T>
class AtomicBox
{
public:
    explicit AtomicBox(T value = T()) : m_storage(std::move(value)) {}

    T load() const
    {
        QMutexLocker locker(&m_lock);
        return m_storage;
    }
    void store(T value)
    {
        QMutexLocker locker(&m_lock);
        m_storage = std::move(value);
    }
    // Stores `value` and answers what was there before, in one locking.
    T exchange(T value)
    {
        QMutexLocker locker(&m_lock);
        return std::exchange(m_storage, std::move(value));
    }

private:
    mutable QMutex m_lock;
    T m_storage;
};

} // namespace LarkmoorKit
