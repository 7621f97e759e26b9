// Requests from the file manager's helper, taken from the shared folder and served on the queue.
#include "queue_test_support.h"

#include "queue/relay/container_relay.h"
#include "queue/relay/finder_request_service.h"
#include "queue/window_requests.h"
#include "recipes/format_targets.h"
#include "shared/app_group.h"
#include "support/log_capture.h"

#include <QSignalSpy>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Tamble;
using namespace Tamble::QueueTesting;
using Tamble::Testing::LogCapture;
using Tamble::Testing::waitUntil;

namespace {

// Each test leaves request files in the shared folder with leave(), calls drainFinderRequests() by
// hand and then lets the queue settle, because files join the queue only after the drain has
// returned.
class FinderRequests : public QueueFixture
{
protected:
    // The base fixture comes first since the service is built from its queue, store and defaults.
    // A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        QueueFixture::SetUp();
        m_container = appGroupContainer();
        ASSERT_TRUE(m_container.has_value());
        // Requests left over from an earlier test would be served by this test's drain, so the
        // folder goes before the service is made.
        QDir(requests()).removeRecursively();
        defaults().set(QStringLiteral("tamble.onboardingCompleted"), true);
        m_service = std::make_unique<FinderRequestService>(&queue(), &store(), &defaults());
    }

    // The service was handed the addresses of the queue, the store and the defaults, so it is
    // destroyed before the base fixture takes those down.
    void TearDown() override
    {
        QDir(requests()).removeRecursively();
        m_service.reset();
        QueueFixture::TearDown();
    }

    // Needs m_container to hold a value, which SetUp asserts before the first use.
    QString requests() const { return QDir(*m_container).filePath(QStringLiteral("requests")); }

    // A request file as the helper leaves it.
    ConvertRequest leave(const QStringList &paths, std::optional<QUuid> presetID, double createdAt)
    {
        // The caller gets the request back because its id and file name are needed later to find
        // the entry again or to write another under the same name.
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
    // The service already exists at this point, so the flag has to be read when draining and not
    // when the service is built.
    defaults().set(QStringLiteral("tamble.onboardingCompleted"), false);
    leave({place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"))}, std::nullopt, 1);
    m_service->drainFinderRequests();
    // Settling gives an intake started by mistake the time to show up before the queue is checked.
    // The request must also stay pending, or it would be lost once setup is done.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(queue().items().isEmpty());
    EXPECT_TRUE(hasPendingFinderRequests(m_container));
}

TEST_F(FinderRequests, RequestsWithoutAKnownPresetJoinTheQueueAndBringTheWindowForward)
{
    QSignalSpy presented(&WindowRequests::shared(), &WindowRequests::presentMainWindowRequested);
    const QString a = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const QString b = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));
    const QString c = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("c.jpg"));
    // The request with time 30 is written first and the one with time 10 second. Serving them in
    // the order of writing would queue c before a and b.
    leave({c}, QUuid::createUuid(), 30); // a preset deleted since the menu was built
    leave({a, b}, std::nullopt, 10);

    LogCapture log;
    m_service->drainFinderRequests();
    // These three checks come before settling: bringing the window forward, once per request, and
    // removing the files happen inside the drain itself.
    EXPECT_EQ(presented.count(), 2);
    EXPECT_EQ(m_service->inFlight(), 0);
    EXPECT_FALSE(hasPendingFinderRequests(m_container));
    ASSERT_TRUE(settle());
    QStringList queued;
    for (const QueueItem &item : queue().items())
        queued.append(item.source.url.toLocalFile());
    EXPECT_EQ(queued, (QStringList{a, b, c})) << "oldest request first";
    // Just the request with the unknown preset id is logged; having no preset at all is an
    // ordinary case and leaves no message.
    EXPECT_EQ(log.texts(QStringLiteral("com.larkmoor.tamble.finder"), QtInfoMsg),
              QStringList{QStringLiteral("A Finder request named a preset that no longer exists")});
    EXPECT_TRUE(queue().phase().isIdle());
}

TEST_F(FinderRequests, ARequestNamingAFormatTargetConvertsWithItAndCanBeUndone)
{
    QSignalSpy presented(&WindowRequests::shared(), &WindowRequests::presentMainWindowRequested);
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    // The id of a built-in format target travels in the request's preset field, so it is looked up
    // by its output type. The null check stops the test if no image target writes PNG.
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
    // The report is copied because undoing takes it out of the phase, while its output path is
    // still needed to check that the file is gone.
    const RunReport report = *queue().phase().report();
    ASSERT_EQ(report.outputs.size(), 1);
    EXPECT_TRUE(report.outputs.first().toLocalFile().endsWith(QStringLiteral(".png")));
    EXPECT_TRUE(QFileInfo::exists(report.outputs.first().toLocalFile()));
    EXPECT_EQ(queue().groups().first().targetIDs, QList<QUuid>{pngTarget});

    EXPECT_EQ(queue().undo(), QueueModel::UndoOutcome::reverted());
    EXPECT_FALSE(QFileInfo::exists(report.outputs.first().toLocalFile()));
    EXPECT_FALSE(queue().phase().report()) << "the undone run gives way to its file, queued again";
    ASSERT_TRUE(settle());
    EXPECT_EQ(queue().items().size(), 1);
}

namespace {

// Makes a request entry impossible to delete or move: an immutable file for root (who may change
// any folder), a folder this user may not change for anyone else. Undone on destruction.
class Pinned
{
public:
    // Deleting or renaming an entry needs write permission on its folder, not on the file, so the
    // folder's mode is what changes for an ordinary user. Root passes over modes and needs the
    // file flag instead. Callers must ask pinned(), since either way can fail.
    explicit Pinned(const QString &path) : m_path(path)
    {
        if (::geteuid() == 0)
            m_pinned = m_immutable = setImmutable(true);
        else
            m_pinned = QFile::setPermissions(QFileInfo(path).path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // The pin has to be undone or the fixture could not clear the requests folder afterwards. When
    // pinning failed both flags are false and nothing is touched.
    ~Pinned()
    {
        if (m_immutable)
            setImmutable(false);
        else if (m_pinned)
            QFile::setPermissions(QFileInfo(m_path).path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // With two copies, the first one destroyed would lift the pin while the other still reported
    // it.
    Pinned(const Pinned &) = delete;
    Pinned &operator=(const Pinned &) = delete;
    bool pinned() const { return m_pinned; }

private:
    // Returns false when the file cannot be opened or the file system or the user's rights do not
    // allow the flag; the constructor passes that on through pinned().
    bool setImmutable(bool on) const
    {
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return false;
        // The current flags are read first so that the others survive. With FS_IMMUTABLE_FL as
        // 0x10, flags of 0x80000 become 0x80010 when switched on and 0x80000 again when switched
        // off.
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QString m_path;
    bool m_pinned = false;
    // Tells the destructor which of the two ways to undo; m_pinned alone says only that one of
    // them worked.
    bool m_immutable = false;
};

} // namespace

// A request that can be neither deleted nor moved aside is served once: a later start of the
// program (a new service over a fresh queue) neither serves it again nor waits for it.
TEST_F(FinderRequests, ARequestThatCannotBeDeletedIsServedOnceAlsoAcrossRestarts)
{
    const QString photo = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("a.jpg"));
    const ConvertRequest stuck = leave({photo}, std::nullopt, 1);
    const QString entry = QDir(requests()).filePath(stuck.fileName());
    // An optional lets the test lift the pin halfway with reset(), and building in place is needed
    // because Pinned cannot be copied. On an early return it is still destroyed before TearDown
    // clears the folder.
    std::optional<Pinned> pin(std::in_place, entry);
    if (!pin->pinned())
        GTEST_SKIP() << "this file system cannot keep an entry from being deleted";

    LogCapture log;
    m_service->drainFinderRequests();
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().items().size(), 1);
    EXPECT_EQ(queue().items().first().source.url.toLocalFile(), photo);
    // The file is still there yet no longer counts as pending, so being served is recorded apart
    // from the file's existence.
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_FALSE(hasPendingFinderRequests(m_container));
    EXPECT_EQ(log.texts(QStringLiteral("com.larkmoor.tamble.finder"), QtWarningMsg).size(), 1);

    // The service from SetUp was the first start, so the messages speak of starts 2 and 3. Each
    // round has a new service, so the record of what was served cannot live in the service object
    // alone.
    for (int start = 0; start < 2; ++start) {
        queue().clear();
        m_service = std::make_unique<FinderRequestService>(&queue(), &store(), &defaults());
        EXPECT_FALSE(hasPendingFinderRequests(m_container));
        m_service->drainFinderRequests();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(queue().items().isEmpty()) << "served again at start " << start + 2;
    }

    // Once it can go, a new request under the same name is a request like any other.
    pin.reset();
    ASSERT_TRUE(QFile::remove(entry));
    const QString other = place(QStringLiteral("engine/photo.jpg"), QStringLiteral("b.jpg"));
    // The same id and file name with another time and path: what was remembered about the stuck
    // entry must not swallow this one.
    const ConvertRequest fresh{stuck.id, 1, std::nullopt, {other}, 2};
    Testing::writeFile(entry, fresh.encode().value());
    EXPECT_TRUE(hasPendingFinderRequests(m_container));
    m_service->drainFinderRequests();
    ASSERT_TRUE(settle());
    ASSERT_EQ(queue().items().size(), 1);
    EXPECT_EQ(queue().items().first().source.url.toLocalFile(), other);
    EXPECT_FALSE(QFileInfo::exists(entry));
}
