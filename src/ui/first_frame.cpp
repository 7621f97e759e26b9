#include "ui/first_frame.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

namespace Tamble::FirstFrame {
namespace {

struct Waiting
{
    QPointer<QObject> context;
    std::function<void()> work;
};

class Watch : public QObject
{
public:
    static Watch &shared()
    {
        static Watch *watch = new Watch;
        return *watch;
    }

    void add(QObject *context, std::function<void()> work, std::chrono::milliseconds fallback)
    {
        m_waiting.push_back({context, std::move(work)});
        if (m_drawn) {
            QMetaObject::invokeMethod(this, [this] { release(); }, Qt::QueuedConnection);
            return;
        }
        // The fallback counts from the next turn of the event loop, not from now: a start that takes
        // longer than the fallback (its libraries and files loading on a loaded machine) would
        // otherwise find it due at its first turn and run the work before the frame it waits for.
        QMetaObject::invokeMethod(this, [this, fallback] { arm(fallback); }, Qt::QueuedConnection);
    }

    void watch(QQuickWindow *window)
    {
        if (m_drawn || !window)
            return;
        connect(window, &QQuickWindow::frameSwapped, this, [this] {
            m_drawn = true;
            release();
        }, Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    }

private:
    void arm(std::chrono::milliseconds fallback)
    {
        if (m_drawn || m_waiting.empty())
            return;
        // The earliest fallback of the work waiting now.
        const auto due = std::chrono::steady_clock::now() + fallback;
        if (!m_fallback.isActive() || due < m_due) {
            m_due = due;
            m_fallback.start(fallback);
        }
    }

    Watch()
    {
        m_fallback.setSingleShot(true);
        connect(&m_fallback, &QTimer::timeout, this, [this] { release(); });
    }

    void release()
    {
        m_fallback.stop();
        // Work added while this runs waits for its own turn.
        const std::vector<Waiting> due = std::exchange(m_waiting, {});
        for (const Waiting &waiting : due) {
            if (waiting.context)
                waiting.work();
        }
    }

    bool m_drawn = false;
    std::vector<Waiting> m_waiting;
    QTimer m_fallback;
    std::chrono::steady_clock::time_point m_due;
};

} // namespace

void after(QObject *context, std::function<void()> work, std::chrono::milliseconds fallback)
{
    Watch::shared().add(context, std::move(work), fallback);
}

void watch(QQuickWindow *window)
{
    Watch::shared().watch(window);
}

} // namespace Tamble::FirstFrame
