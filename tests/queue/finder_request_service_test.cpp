// Requests from the file manager's helper, taken from the shared folder and served on the queue.
#include "queue_test_support.h"

#include "queue/relay/container_relay.h"
#include "queue/relay/finder_request_service.h"
#include "queue/window_requests.h"
#include "recipes/format_targets.h"
#include "shared/app_group.h"
#include "support/log_capture.h"

#include <QSignalSpy>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::Testing::LogCapture;
using Tamble::Testing::waitUntil;

namespace {

class FinderRequests : public QueueFixture
{
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        m_container = appGroupContainer();
        ASSERT_TRUE(m_container.has_value());
        QDir(requests()).removeRecursively();
        defaults().set(QStringLiteral("tamble.onboardingCompleted"), true);
        m_service = std::make_unique<FinderRequestService>(&queue(), &store(), &defaults());
    }

    void TearDown() override
    {
        QDir(requests()).removeRecursively();
        m_service.reset();
        QueueFixture::TearDown();
    }

    QString requests() const { return QDir(*m_container).filePath(QStringLiteral("requests")); }

    // A request file as the helper leaves it.
    ConvertRequest leave(const QStringList &paths, std::optional<QUuid> presetID, double createdAt)
    {
        const ConvertRequest request{QUuid::createUuid(), 1, presetID, paths, createdAt};
        Testing::writeFile(QDir(requests()).filePath(request.fileName()), request.encode().value());
        return request;
    }

    std::optional<QString> m_container;
    std::unique_ptr<FinderRequestService> m_service;
};

} // namespace

TEST_F(FinderRequests, NothingIsTakenBeforeTheProgramWasSetUp)
{
    defaults().set(QStringLiteral("tamble.onboardingCompleted"), false);
    leave({place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"))}, std::nullopt, 1);
    m_service->drainFinderRequests();
    EXPECT_TRUE(queue().items().isEmpty());
    EXPECT_TRUE(hasPendingFinderRequests(m_container));
}

TEST_F(FinderRequests, RequestsWithoutAKnownPresetJoinTheQueueAndBringTheWindowForward)
{
    QSignalSpy presented(&WindowRequests::shared(), &WindowRequests::presentMainWindowRequested);
    const QString a = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));
    const QString c = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("c.jpg"));
    leave({c}, QUuid::createUuid(), 30); // a preset deleted since the menu was built
    leave({a, b}, std::nullopt, 10);

    LogCapture log;
    m_service->drainFinderRequests();
    EXPECT_EQ(presented.count(), 2);
    EXPECT_EQ(m_service->inFlight(), 0);
    EXPECT_FALSE(hasPendingFinderRequests(m_container));
    QStringList queued;
    for (const QueueItem &item : queue().items())
        queued.append(item.source.url.toLocalFile());
    EXPECT_EQ(queued, (QStringList{a, b, c})) << "oldest request first";
    EXPECT_EQ(log.texts(QStringLiteral("com.larkmoor.tamble.finder"), QtInfoMsg),
              QStringList{QStringLiteral("A Finder request named a preset that no longer exists")});
    EXPECT_TRUE(queue().phase().isIdle());
}

TEST_F(FinderRequests, ARequestNamingAFormatTargetConvertsWithItAndCanBeUndone)
{
    QSignalSpy presented(&WindowRequests::shared(), &WindowRequests::presentMainWindowRequested);
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    QUuid pngTarget;
    for (const FormatTargetSpec &target : FormatTargets::targets(InputKind::image)) {
        if (target.recipe.output == ConvertRecipe::Output::type(QStringLiteral("public.png")))
            pngTarget = target.id;
    }
    ASSERT_FALSE(pngTarget.isNull());
    leave({photo}, pngTarget, 5);

    m_service->drainFinderRequests();
    EXPECT_EQ(m_service->inFlight(), 0) << "handed on without waiting for the conversion";
    ASSERT_TRUE(finishRun());
    EXPECT_EQ(presented.count(), 0);
    const RunReport report = *queue().phase().report();
    ASSERT_EQ(report.outputs.size(), 1);
    EXPECT_TRUE(report.outputs.first().toLocalFile().endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(QFileInfo::exists(report.outputs.first().toLocalFile()));
    EXPECT_EQ(queue().groups().first().targetIDs, QList<QUuid>{pngTarget});

    EXPECT_EQ(queue().undo(), QueueModel::UndoOutcome::reverted());
    EXPECT_FALSE(QFileInfo::exists(report.outputs.first().toLocalFile()));
    EXPECT_TRUE(queue().items().isEmpty());
}
