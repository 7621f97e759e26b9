// Resident memory of one mixed batch through the program's own run path, the command line's
// `convert` action, in one process: camera photos with "Web Image", a photo PDF with "Shrink PDF",
// a 1080p clip with "Web Video". Samples the resident size every 20 ms and prints, in kB: before the
// run, its peak, and SETTLE seconds after it ended.
// Usage: bench_memory SETTLE OUTPUT-FOLDER PHOTO-FOLDER PDF CLIP
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "queue/command_line.h"
#include "queue/queue_model.h"
#include "store/preset_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

using namespace Tamble;

namespace {

qint64 residentKB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Turns the event loop for a while, as an idle program does.
void idle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s SETTLE OUTPUT-FOLDER PHOTO-FOLDER PDF CLIP\n", argv[0]);
        return 2;
    }
    const int settle = std::atoi(argv[1]);
    const QDir output(QString::fromLocal8Bit(argv[2]));
    const QDir photos(QString::fromLocal8Bit(argv[3]));
    const QString pdf = QString::fromLocal8Bit(argv[4]);
    const QString clip = QString::fromLocal8Bit(argv[5]);

    // Outputs go beside copies of the sources, as the presets place them.
    QDir().mkpath(output.path());
    QStringList images;
    for (const QString &name : photos.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
        QFile::copy(photos.filePath(name), output.filePath(name));
        images << output.filePath(name);
    }
    const QString pdfCopy = output.filePath(QStringLiteral("photos.pdf"));
    const QString clipCopy = output.filePath(QStringLiteral("clip.mp4"));
    QFile::copy(pdf, pdfCopy);
    QFile::copy(clip, clipCopy);

    // The program as it stands before a run: its language set, its store and presets open.
    installUILanguage(resolveUILanguage(QStringLiteral("en")));
    UserDefaults::standard().set(QString::fromLatin1(kOnboardingCompletedKey), true);
    PresetStore::shared();
    idle(1000);
    const qint64 before = residentKB();

    std::atomic<qint64> peak = before;
    std::atomic<bool> sampling = true;
    std::thread sampler([&] {
        while (sampling) {
            const qint64 now = residentKB();
            qint64 seen = peak;
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    QElapsedTimer clock;
    clock.start();
    const QList<QStringList> runs{QStringList{QStringLiteral("Web Image")} + images,
                                  {QStringLiteral("Shrink PDF"), pdfCopy},
                                  {QStringLiteral("Web Video"), clipCopy}};
    int status = 0;
    for (const QStringList &run : runs) {
        const QStringList arguments = QStringList{QStringLiteral("tamble"), QStringLiteral("convert"),
                                                  QStringLiteral("--preset"), run.first()}
                                    + run.mid(1);
        status = std::max(status, CommandLine::runConvert(arguments));
    }
    const double seconds = clock.elapsed() / 1000.0;
    const qint64 ended = residentKB();
    idle(settle * 1000);
    sampling = false;
    sampler.join();
    const qint64 settled = residentKB();

    QTextStream(stdout) << "status " << status << "\nseconds " << seconds << "\nbefore " << before << "\npeak "
                        << peak.load() << "\nended " << ended << "\nsettled " << settled << "\n";
    return status;
}
