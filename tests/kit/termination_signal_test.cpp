/*
 * Starts a helper process, sends it SIGTERM once it has printed that it is ready, and checks that
 * it ends by itself with code 0.
 */
#include "kit/termination_signal.h"

#include "support/test_support.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

TEST(TerminationSignalTest, SigtermAsksTheApplicationToQuit)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(LARKMOORKIT_HELPER), {QStringLiteral("terminate")});
    QByteArray output;
    // Output may come in pieces, so it is collected until the whole line is there.
    while (!output.contains("ready\n") && process.waitForReadyRead(10000))
        output += process.readAllStandardOutput();
    ASSERT_TRUE(output.contains("ready\n"));
    ::kill(pid_t(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(Tamble::Testing::kStateWaitMs));
    output += process.readAllStandardOutput();
    // Death by the signal itself would be reported as CrashExit.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(output.contains("quit\n"));
}
