#include "platform/single_instance.h"
#include "support/test_support.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Tamble;

TEST(SingleInstance, ASecondStartHandsItsFilesToTheRunningProgram)
{
    QTemporaryDir runtime;
    SingleInstance first(QStringLiteral("tamble-test"), runtime.path());
    SingleInstance second(QStringLiteral("tamble-test"), runtime.path());
    EXPECT_FALSE(second.handOff({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))})) << "nobody runs yet";

    ASSERT_TRUE(first.listen());
    EXPECT_EQ(QFile::permissions(first.socketPath()) & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0)
        << "only the user may talk to the program";
    QSignalSpy opened(&first, &SingleInstance::filesOpened);
    // The hand-off blocks this thread until the running side takes the connection, so it runs on
    // a later turn while the event loop serves the server.
    bool handedOff = false;
    QMetaObject::invokeMethod(&second, [&] {
        handedOff = second.handOff({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.jpg")),
                                    QUrl::fromLocalFile(QStringLiteral("/tmp/x/../c.mp4")),
                                    QUrl(QStringLiteral("https://example.com/d.png"))});
    }, Qt::QueuedConnection);
    ASSERT_TRUE(Testing::waitUntil([&] { return opened.count() == 1; }));
    EXPECT_TRUE(handedOff);
    EXPECT_EQ(opened.at(0).at(0).value<QList<QUrl>>(),
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.jpg")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/c.mp4"))}))
        << "local files only, cleaned";
}

TEST(SingleInstance, ARelativePathOrGarbageFromThePeerOpensNothing)
{
    QTemporaryDir runtime;
    SingleInstance running(QStringLiteral("tamble-test"), runtime.path());
    ASSERT_TRUE(running.listen());
    QSignalSpy opened(&running, &SingleInstance::filesOpened);
    for (const QByteArray &message : {QByteArray(R"(["relative/file.jpg", "/abs/ok.jpg", 7])"), QByteArray("{not json")}) {
        QLocalSocket socket;
        socket.connectToServer(running.socketPath());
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
