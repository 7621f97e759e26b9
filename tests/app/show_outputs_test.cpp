#include "app_test_support.h"
#include "support/private_bus.h"
#include "support/test_support.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

using namespace Tamble;
using namespace Tamble::AppTesting;

namespace {

// org.freedesktop.FileManager1 as a file manager offers it, answering only when told to.
class FileManagerStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QList<QDBusMessage> waiting;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &)
    {
        shown.append(uris);
        setDelayedReply(true);
        waiting.append(message());
    }
};

// The desktop's URL handler, as QDesktopServices reaches it for local files.
class UrlHandler : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class ShowingOutputs : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        if (!Testing::BusDaemon::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(m_bus.start());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &handler, "open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        m_shell.reset();
        m_bus.stop();
        ShellFixture::TearDown();
    }

    // The desktop's file manager, on a connection of its own.
    void offerFileManager()
    {
        m_desktop = std::make_unique<QDBusConnection>(m_bus.connect(QStringLiteral("show-outputs-desktop")));
        ASSERT_TRUE(m_desktop->registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                              QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_desktop->registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    // The window shown on the test's bus; six photos from two folders converted with the outputs
    // shown after the run, as a new user's setting has it.
    void runSixPhotosFromTwoFolders()
    {
        setOnboardingCompleted(true);
        AppServices services = recorders();
        services.confirmStopRun = {};
        m_shell = std::make_unique<AppShell>(queue(), defaults(), services, m_bus.connect(QStringLiteral("show-outputs-program")));
        m_shell->delegate().maintenanceDelay = std::chrono::milliseconds(0);
        ASSERT_TRUE(m_shell->launch({}));
        ASSERT_TRUE(Testing::waitUntil([&] { return m_shell->mainWindow() && m_shell->mainWindow()->isVisible(); }));
        held.open();
        holdRuns(held);
        QList<QUrl> photos;
        for (const char *folder : {"Trip", "Garden"}) {
            for (int n = 1; n <= 3; ++n)
                photos.append(url(place(QStringLiteral("engine/photo.jpg"), QStringLiteral("%1/%2.jpg").arg(QLatin1String(folder)).arg(n))));
        }
        takeIn(photos);
        ASSERT_TRUE(settle());
        queue().startRun(QUuid::createUuid());
        ASSERT_TRUE(finishRun());
        const QueueModel::RunReport *report = queue().phase().report();
        ASSERT_NE(report, nullptr);
        outputs = report->outputs;
        ASSERT_EQ(outputs.size(), 6);
    }

    static QString folderOf(const QString &uri) { return QFileInfo(QUrl(uri).toLocalFile()).absolutePath(); }

    Testing::BusDaemon m_bus;
    std::unique_ptr<QDBusConnection> m_desktop;
    std::unique_ptr<AppShell> m_shell;
    QueueTesting::HeldWork held;
    FileManagerStandIn fileManager;
    UrlHandler handler;
    QList<QUrl> outputs;
};

} // namespace

// GNOME Files opens a window for every item it is asked to show: a run's outputs in two folders
// are shown as the first output of each, in one call that holds nothing up; a file manager that
// answers late opens no second window through the desktop's URL handler.
TEST_F(ShowingOutputs, SixPhotosFromTwoFoldersAskForTwoItemsWithoutWaiting)
{
    offerFileManager();
    runSixPhotosFromTwoFolders();
    // The stand-in answers on this thread: it hears the call only while the window's thread runs.
    ASSERT_TRUE(Testing::waitUntil([&] { return !fileManager.shown.isEmpty(); }));
    ASSERT_EQ(fileManager.shown.size(), 1);
    const QStringList items = fileManager.shown.first();
    ASSERT_EQ(items.size(), 2) << items.join(u' ').toStdString();
    QSet<QString> outputFolders;
    for (const QUrl &output : outputs)
        outputFolders.insert(QFileInfo(output.toLocalFile()).absolutePath());
    EXPECT_EQ((QSet<QString>{folderOf(items.at(0)), folderOf(items.at(1))}), outputFolders);
    for (const QString &item : items)
        EXPECT_TRUE(outputs.contains(QUrl(item))) << item.toStdString();
    EXPECT_TRUE(handler.opened.isEmpty()) << "the folder opened while the file manager was still answering";

    // The answer comes late: nothing else opens.
    for (const QDBusMessage &call : fileManager.waiting)
        m_desktop->send(call.createReply());
    Testing::waitUntil([] { return false; }, 200);
    EXPECT_TRUE(handler.opened.isEmpty());
    EXPECT_EQ(fileManager.shown.size(), 1);
}

// Without a file manager on the bus, each folder that received outputs opens instead, once, in
// the order of the outputs.
TEST_F(ShowingOutputs, WithoutAFileManagerEachOutputFolderOpensOnce)
{
    runSixPhotosFromTwoFolders();
    QStringList expected;
    for (const QUrl &output : outputs) {
        const QString folder = QFileInfo(output.toLocalFile()).absolutePath();
        if (!expected.contains(folder))
            expected.append(folder);
    }
    ASSERT_EQ(expected.size(), 2);
    ASSERT_TRUE(Testing::waitUntil([&] { return handler.opened.size() >= expected.size(); }))
        << handler.opened.size() << " folder(s) opened";
    Testing::waitUntil([] { return false; }, 200);
    QStringList opened;
    for (const QUrl &folder : handler.opened)
        opened.append(QDir::cleanPath(folder.toLocalFile()));
    EXPECT_EQ(opened, expected);
}

#include "show_outputs_test.moc"
