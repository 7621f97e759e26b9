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
        // The earliest fallback of the work waiting now.
        const auto due = std::chrono::steady_clock::now() + fallback;
        if (!m_fallback.isActive() || due < m_due) {
            m_due = due;
            m_fallback.start(fallback);
        }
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
