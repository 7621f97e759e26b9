/*
 * Makes what tests work on (files, JPEGs, file times) and runs what they wait for: events, cases
 * on several threads, or a single test in a child process. The broken JPEG is an ordinary one from
 * `jpegPicture` with one byte changed. The two functions for a process of a test's own share an
 * environment variable: the parent puts the test's full name into it, and the child knows itself
 * by finding its current test there.
 */
#include "support/test_support.h"

#include "platform/file_name.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace Tamble::Testing {

QString fixturePath(const QString &relative)
{
    return QDir(QStringLiteral(TAMBLE_FIXTURES_DIR)).filePath(relative);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        ADD_FAILURE() << "could not write " << path.toStdString();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray jpegPicture(int width, int height, int detail, int quality)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same picture for the same arguments. It must not be zero, from which
    // these shifts never get away.
    quint32 state = 2463534242u + quint32(detail);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int noise = int(state % 256) - 128;
            const int base = (x * 255 / std::max(width, 1) + y * 255 / std::max(height, 1)) / 2;
            // The noise runs from -128 to 127 and is scaled by `detail`: at 255 it counts in full,
            // at 64 it moves a channel by 32 at most, and at 0 only the gradient is left.
            const auto channel = [&](int offset) { return std::clamp(base + offset + noise * detail / 255, 0, 255); };
            line[x] = qRgb(channel(0), channel(40), channel(-40));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "JPEG", quality))
        ADD_FAILURE() << "could not encode a JPEG";
    return bytes;
}

QByteArray undecodableJPEG(int width, int height, int detail)
{
    QByteArray bytes = jpegPicture(width, height, detail);
    // The frame header (SOF0 or SOF2): length, precision, height, width, count, then per component
    // its id, sampling and quantization table number.
    for (qsizetype i = 2; i + 12 < bytes.size(); ++i) {
        // Counted from the marker's 0xFF, the length is at 2, precision at 4, height at 5, width
        // at 7, count at 9, and the first component's id, sampling and table at 10, 11 and 12.
        if (uchar(bytes[i]) == 0xFF && (uchar(bytes[i + 1]) == 0xC0 || uchar(bytes[i + 1]) == 0xC2)) {
            bytes[i + 12] = char(3); // the first component's table: 3, which no DQT segment defines
            return bytes;
        }
    }
    ADD_FAILURE() << "the encoded JPEG has no frame header";
    return bytes;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The state is asked for before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

void sideBySide(const QList<std::function<void()>> &cases)
{
    // Half the processor's threads, within 2 to 4: 2 threads still give 2 workers, 6 give 3, 16
    // give 4.
    const int width = std::clamp(QThread::idealThreadCount() / 2, 2, 4);
    std::atomic<qsizetype> next = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < width; ++i) {
        threads.emplace_back([&] {
            // The atomic counter hands each index to one thread only; a thread that ends a short
            // case goes straight on to the next one.
            for (qsizetype at = next++; at < cases.size(); at = next++)
                cases[at]();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
}

bool setModified(const QString &path, const QDateTime &modified)
{
    const qint64 ms = modified.toMSecsSinceEpoch();
    // The first entry is the access time, left as it is. 1500 ms becomes 1 second and 500000000
    // nanoseconds.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000}};
    return ::utimensat(AT_FDCWD, FileName::encode(path).constData(), times, 0) == 0;
}

void processEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

namespace {

constexpr char kOwnProcessVariable[] = "TAMBLE_TEST_OWN_PROCESS";

QString currentTestName()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return info ? QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name()) : QString();
}

} // namespace

bool inProcessOfItsOwn()
{
    // Outside a test the name is empty and would equal an unset variable, hence the first check.
    return !currentTestName().isEmpty() && qEnvironmentVariable(kOwnProcessVariable) == currentTestName();
}

bool passesInProcessOfItsOwn()
{
    const QString name = currentTestName();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kOwnProcessVariable), name);
    // The run's order and repetitions are this process's business, not the child's.
    for (const QString &key : environment.keys()) {
        // `keys()` returned a list of its own, so removing entries does not disturb the loop.
        if (key.startsWith(QStringLiteral("GTEST_")))
            environment.remove(key);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + name});
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // The `main` of test_main.cpp returns 77 when all was skipped, so a test skipped in the child
    // does not count as passed.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

UTType knownType(const char *identifier)
{
    const auto type = UTType::fromIdentifier(QString::fromLatin1(identifier));
    if (!type)
        qFatal("%s is no known type", identifier);
    return *type;
}

QList<HistoryBatchSummary> listedRuns(ConversionHistory &history)
{
    return history.batchPage(-1, ConversionHistory::kBatchLimit * 2).batches;
}

qint64 residentKilobytesOf(const char *pathPart)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool counted = false;
    qint64 kilobytes = 0;
    // "7f10-7f20 r-xp 0000 08:01 ..." has a space before its first colon and so starts a mapping;
    // "Rss:  120 kB" has the colon first and adds 120 if that mapping counts.
    while (std::getline(smaps, line)) {
        // A mapping's line names its file; the lines of its figures read "Name:   value kB".
        if (line.find(':') == std::string::npos || line.find(' ') < line.find(':'))
            counted = line.find(pathPart) != std::string::npos;
        else if (counted && line.rfind("Rss:", 0) == 0)
            kilobytes += std::stoll(line.substr(4));
    }
    return kilobytes;
}

} // namespace Tamble::Testing
