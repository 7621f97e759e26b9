#pragma once
// A history in a store file of a temporary folder, the queue that records into it, and the
// history screen over both, drawn offscreen.

#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "settings/history_screen_model.h"
#include "settings/settings_kit.h"
#include "store/conversion_history.h"
#include "store/persistence_controller.h"
#include "store/preset_store.h"
#include "support/test_support.h"
#include "ui/quick_harness.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace Tamble::SettingsTesting {

class HistoryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_controller = std::make_unique<PersistenceController>(false, m_dir.filePath(QStringLiteral("store/tamble.sqlite")));
        ASSERT_FALSE(m_controller->usingInMemoryFallback());
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("tamble.conf")));
        m_store = std::make_unique<PresetStore>(&m_controller->container().mainContext(), *m_defaults);
        m_history = std::make_unique<ConversionHistory>(&m_controller->container().mainContext());
        m_queue = std::make_unique<QueueModel>(m_store.get(), m_history.get(), m_defaults.get());
    }

    void TearDown() override
    {
        m_screen.reset();
        m_queue.reset();
        // Work handed to threads ends before the store it may report to goes.
        Testing::waitUntil([] { return false; }, 30);
    }

    // Waits until no folder scan is pending and the queue's planning has settled.
    bool settle(int timeoutMs = Testing::kStateWaitMs)
    {
        return Testing::waitUntil(
            [this] {
                for (const QueueTaskHandle &scan : m_queue->pendingScans()) {
                    if (!scan->isFinished())
                        return false;
                }
                const QueueTaskHandle &plan = m_queue->replanTask();
                return !m_queue->scan() && !m_queue->isPlanning() && (!plan || plan->isFinished());
            },
            timeoutMs);
    }

    // A stored record of a batch at a given time.
    ConversionRecord *addRecord(const QUuid &batch, const QString &preset, const QDateTime &at,
                                const QStringList &sources, const QStringList &outputs, qint64 sourceBytes,
                                qint64 outputBytes, std::optional<QString> skip = std::nullopt)
    {
        auto *record = new ConversionRecord(batch, QUuid::createUuid(), preset, sources, outputs, {}, sourceBytes,
                                            outputBytes, skip, at, false);
        m_history->context().insert(record);
        return record;
    }

    // The history screen as the main window shows it for a route; `showing` is the run's id.
    // `extra` is further QML inside the view.
    Testing::QuickHarness &showScreen(const QString &showing = {}, const QString &extra = {})
    {
        m_screen.reset();
        const QString body = QStringLiteral("import Tamble.Settings\nHistoryView { width: 760; height: 1100; "
                                            "history: testHistory; queue: testQueue; showing: \"%1\"\n%2 }")
                                 .arg(showing, extra);
        m_screen = std::make_unique<Testing::QuickHarness>(body, QSize(760, 1100), [this](QQmlEngine &engine) {
            SettingsKit::install(engine);
            engine.rootContext()->setContextProperty(QStringLiteral("testHistory"), m_history.get());
            engine.rootContext()->setContextProperty(QStringLiteral("testQueue"), m_queue.get());
        });
        EXPECT_TRUE(m_screen->loaded()) << m_screen->errors().toStdString();
        return *m_screen;
    }

    HistoryScreenModel &model() const
    {
        return *qobject_cast<HistoryScreenModel *>(m_screen->rootProperty("model").value<QObject *>());
    }

    // An item of the screen that is shown (visible up to the root), once the views have laid out.
    QQuickItem *shown(const QString &objectName, int timeoutMs = Testing::kStateWaitMs) const
    {
        QQuickItem *found = nullptr;
        Testing::waitUntil([&] {
            found = m_screen->item(objectName);
            return found && found->isVisible();
        }, timeoutMs);
        if (!found || !found->isVisible())
            return nullptr;
        // Drawn once, so that layouts have placed it where a click would find it.
        m_screen->grab();
        return found;
    }

    // Every shown item whose objectName starts with `prefix`, from top to bottom.
    QList<QQuickItem *> shownAll(const QString &prefix) const
    {
        QList<QQuickItem *> out;
        for (QQuickItem *item : Testing::descendants(m_screen->root())) {
            if (item->objectName().startsWith(prefix) && item->isVisible())
                out.append(item);
        }
        std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return out;
    }

    // The first item of that objectName below `parent` in the visual tree.
    static QQuickItem *childNamed(QQuickItem *parent, const QString &objectName)
    {
        for (QQuickItem *item : Testing::descendants(parent)) {
            if (item->objectName() == objectName)
                return item;
        }
        return nullptr;
    }

    // The text of a named item below `parent`.
    static QString textIn(QQuickItem *parent, const QString &objectName)
    {
        QQuickItem *item = childNamed(parent, objectName);
        return item ? item->property("text").toString() : QString();
    }

    static QString idText(const QUuid &id) { return HistoryScreenModel::idText(id); }

    // Under the test's home, on the file system of its Trash.
    QTemporaryDir m_dir{QDir::homePath() + QStringLiteral("/history-XXXXXX")};
    std::unique_ptr<PersistenceController> m_controller;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<PresetStore> m_store;
    std::unique_ptr<ConversionHistory> m_history;
    std::unique_ptr<QueueModel> m_queue;
    std::unique_ptr<Testing::QuickHarness> m_screen;
};

} // namespace Tamble::SettingsTesting
