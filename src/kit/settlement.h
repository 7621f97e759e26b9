#pragma once

#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <chrono>

#include <utility>

namespace LarkmoorKit {

// A promise that ends exactly once: with the first value given, or with its fallback when the last
// holder lets it go unanswered (a task whose owner went away).
template <typename T>
class Settlement
{
public:
    explicit Settlement(T fallback) : m_fallback(std::move(fallback)) { m_promise.start(); }
    ~Settlement() { complete(m_fallback); }
    Settlement(const Settlement &) = delete;
    Settlement &operator=(const Settlement &) = delete;

    QFuture<T> future() { return m_promise.future(); }
    void complete(T value)
    {
        if (m_done)
            return;
        m_done = true;
        m_promise.addResult(std::move(value));
        m_promise.finish();
    }

private:
    QPromise<T> m_promise;
    T m_fallback;
    bool m_done = false;
};

template <>
class Settlement<void>
{
public:
    Settlement() { m_promise.start(); }
    ~Settlement() { complete(); }
    Settlement(const Settlement &) = delete;
    Settlement &operator=(const Settlement &) = delete;

    QFuture<void> future() { return m_promise.future(); }
    void complete()
    {
        if (m_done)
            return;
        m_done = true;
        m_promise.finish();
    }

private:
    QPromise<void> m_promise;
    bool m_done = false;
};

// Runs `work` once after `delay` on `owner`'s thread. Unlike a plain single-shot, the timer and
// what `work` holds go at once with `owner`, so that waiting callers are answered right away.
template <typename Work>
void afterDelay(QObject *owner, std::chrono::milliseconds delay, Work work)
{
    auto *timer = new QTimer(owner);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, work = std::move(work)]() mutable {
        timer->deleteLater();
        work();
    });
    timer->start(delay);
}

} // namespace LarkmoorKit
