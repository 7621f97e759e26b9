#include "platform/bundle_info.h"
#include "platform/single_instance.h"
#include "support/test_support.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

using namespace Tamble;

TEST(SingleInstance, ASecondStartHandsItsFilesToTheRunningProgram)
{
    QTemporaryDir runtime;
    SingleInstance first(QStringLiteral("tamble-test"), runtime.path());
    SingleInstance second(QStringLiteral("tamble-test"), runtime.path());
    EXPECT_EQ(second.handOff({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))}), SingleInstance::HandOff::nobodyRuns);

    ASSERT_TRUE(first.listen());
    EXPECT_EQ(QFile::permissions(runtime.filePath(QStringLiteral("tamble-test.instance"))) & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0)
        << "only the user may talk to the program";
    QSignalSpy opened(&first, &SingleInstance::filesOpened);
    // The hand-off waits for the running side's answer, which its event loop gives: the hand-off
    // runs on a thread of its own while this one serves the server.
    std::optional<SingleInstance::HandOff> handedOff;
    std::unique_ptr<QThread> starter(QThread::create([&] {
        handedOff = second.handOff({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.jpg")),
                                    QUrl::fromLocalFile(QStringLiteral("/tmp/x/../c.mp4")),
                                    QUrl(QStringLiteral("https://example.com/d.png"))});
    }));
    starter->start();
    ASSERT_TRUE(Testing::waitUntil([&] { return opened.count() == 1; }));
    ASSERT_TRUE(Testing::waitUntil([&] { return starter->isFinished(); }));
    ASSERT_TRUE(handedOff.has_value());
    EXPECT_EQ(*handedOff, SingleInstance::HandOff::delivered) << "the running program answered once it took them";
    EXPECT_EQ(opened.at(0).at(0).value<QList<QUrl>>(),
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.jpg")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/c.mp4"))}))
        << "local files only, cleaned";
}

TEST(SingleInstance, ABusyRunningProgramStillTakesTheFiles)
{
    QTemporaryDir runtime;
    SingleInstance running(QStringLiteral("tamble-test"), runtime.path());
    SingleInstance second(QStringLiteral("tamble-test"), runtime.path());
    ASSERT_TRUE(running.listen());
    int opened = 0;
    int actingMs = 0;
    QObject::connect(&running, &SingleInstance::filesOpened, [&] {
        ++opened;
        QThread::msleep(actingMs);
    });
    const auto handOffWhile = [&](std::function<SingleInstance::HandOff()> handOff, int busyMs) {
        std::optional<SingleInstance::HandOff> handedOff;
        std::unique_ptr<QThread> starter(QThread::create([&] { handedOff = handOff(); }));
        starter->start();
        // The running program's event loop is held up (drawing a frame on a machine its own
        // conversions keep busy) before it reads the hand-off.
        QThread::msleep(busyMs);
        Testing::waitUntil([&] { return starter->isFinished(); }, 20000);
        return handedOff;
    };
    // Acting on a hand-off can take long (the window is made the first time it is asked for):
    // the answer comes first, so that is not taken for a program that hangs.
    actingMs = 1500;
    EXPECT_EQ(handOffWhile([&] { return second.handOff({}, std::chrono::milliseconds(1000)); }, 0),
              SingleInstance::HandOff::delivered);
    // A program whose event loop is held up for a few seconds is busy, not stuck.
    actingMs = 0;
    EXPECT_EQ(handOffWhile([&] { return second.handOff({}); }, 3000), SingleInstance::HandOff::delivered);
    EXPECT_EQ(opened, 2);
}

TEST(SingleInstance, ARelativePathOrGarbageFromThePeerOpensNothing)
{
    QTemporaryDir runtime;
    SingleInstance running(QStringLiteral("tamble-test"), runtime.path());
    ASSERT_TRUE(running.listen());
    QSignalSpy opened(&running, &SingleInstance::filesOpened);
    for (const QByteArray &message : {QByteArray(R"(["relative/file.jpg", "/abs/ok.jpg", 7])"), QByteArray("{not json")}) {
        QLocalSocket socket;
        socket.connectToServer(runtime.filePath(QStringLiteral("tamble-test.instance")));
        ASSERT_TRUE(Testing::waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
        socket.write(message);
        socket.flush();
        socket.disconnectFromServer();
        Testing::waitUntil([] { return false; }, 100);
    }
    ASSERT_EQ(opened.count(), 1) << "a message that does not decode opens nothing";
    EXPECT_EQ(opened.at(0).at(0).value<QList<QUrl>>(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/abs/ok.jpg"))});
}

TEST(SingleInstance, ASocketLeftByAProgramThatDiedIsTakenOver)
{
    QTemporaryDir runtime;
    const QString path = runtime.filePath(QStringLiteral("tamble-test.instance"));
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance running(QStringLiteral("tamble-test"), runtime.path());
    EXPECT_TRUE(running.listen());
}

namespace {

// A peer that takes connections (the kernel does, into its backlog) and never says a word, as a
// program whose event loop is stuck does.
struct SilentPeer
{
    int fd = -1;
    explicit SilentPeer(const QString &path)
    {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        std::memcpy(address.sun_path, encoded.constData(), std::min<size_t>(encoded.size(), sizeof address.sun_path - 1));
        if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~SilentPeer()
    {
        if (fd >= 0)
            close(fd);
    }
};

} // namespace

TEST(SingleInstance, APeerThatTakesTheConnectionButNeverAnswersIsNotResponding)
{
    QTemporaryDir runtime;
    SingleInstance second(QStringLiteral("tamble-test"), runtime.path());
    {
        std::optional<SilentPeer> peer(std::in_place, runtime.filePath(QStringLiteral("tamble-test.instance")));
        ASSERT_GE(peer->fd, 0);
        // Two starts ask at once: the one that waits briefly gives up while the one that waits an
        // hour still waits, so the wait it was given is what ended it, however slow the machine.
        std::optional<SingleInstance::HandOff> hasty;
        std::optional<SingleInstance::HandOff> patient;
        std::unique_ptr<QThread> patientStart(QThread::create([&] {
            patient = second.handOff({QUrl::fromLocalFile(QStringLiteral("/tmp/b.jpg"))}, std::chrono::hours(1));
        }));
        std::unique_ptr<QThread> hastyStart(QThread::create([&] {
            hasty = second.handOff({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))}, std::chrono::milliseconds(500));
        }));
        patientStart->start();
        hastyStart->start();
        ASSERT_TRUE(Testing::waitUntil([&] { return hastyStart->isFinished(); }));
        EXPECT_EQ(hasty, SingleInstance::HandOff::notResponding);
        EXPECT_FALSE(patientStart->isFinished()) << "the hour has not passed";
        // A peer that goes away ends the longer wait too: it never answered.
        peer.reset();
        ASSERT_TRUE(Testing::waitUntil([&] { return patientStart->isFinished(); }));
        EXPECT_EQ(patient, SingleInstance::HandOff::notResponding);
    }
    // A running program whose event loop never turns while the other start waits: the same.
    SingleInstance stuck(QStringLiteral("tamble-test-2"), runtime.path());
    SingleInstance later(QStringLiteral("tamble-test-2"), runtime.path());
    ASSERT_TRUE(stuck.listen());
    EXPECT_EQ(later.handOff({}, std::chrono::milliseconds(300)), SingleInstance::HandOff::notResponding);
    // Once the program is gone, its socket is taken over.
    SingleInstance gone(QStringLiteral("tamble-test-3"), runtime.path());
    { const SilentPeer peer(runtime.filePath(QStringLiteral("tamble-test-3.instance"))); }
    EXPECT_EQ(gone.handOff({}), SingleInstance::HandOff::nobodyRuns);
    EXPECT_TRUE(gone.listen());
}

TEST(SingleInstance, ASecondStartOfTheProgramSaysTheRunningOneDoesNotRespondAndFails)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const SilentPeer peer(runtime.filePath(BundleInfo::bundleIdentifier() + QStringLiteral(".instance")));
    ASSERT_GE(peer.fd, 0);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TAMBLE_EXECUTABLE), {});
    // Its own wait is bounded: it ends by itself rather than waiting on the silent peer.
    ASSERT_TRUE(program.waitForFinished(Testing::kStateWaitMs));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardError().contains("Tamble is not responding"));
}
