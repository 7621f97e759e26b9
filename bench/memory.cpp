// Resident memory of one mixed batch through the window's own run path, in one process: the
// camera photos, a photo PDF and a 1080p clip dropped into the queue together, taken in and
// planned with their groups' presets ("Web Image", "Shrink PDF", "Web Video", the video's set as
// its kind's default as a user would in Settings), then run as the Convert button runs them.
// Samples the resident size every 20 ms and prints, in kB: at start (no file seen yet), before the
// run (the batch taken in and planned: the moment Convert is pressed), its peak, at its end and
// SETTLE seconds after it ended; before and after, also its private and its file-backed parts.
// Usage: bench_memory SETTLE OUTPUT-FOLDER PHOTO-FOLDER PDF CLIP
#include "platform/localization.h"
#include "platform/process_memory.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"
#include "store/conversion_history.h"
#include "store/preset_identity.h"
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

// A size in kB from /proc/self/status: "VmRSS" (all resident memory), "RssAnon" (the heap and
// other private memory), "RssFile" (mapped files: the libraries' code read so far).
qint64 statusKB(const QByteArray &field = "VmRSS")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

qint64 residentKB()
{
    return statusKB();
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
    // As the program's own main does before anything else.
    ProcessMemory::configure();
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

    // The program as it stands when it starts: its language set, its store and presets open.
    installUILanguage(resolveUILanguage(QStringLiteral("en")));
    UserDefaults::standard().set(QString::fromLatin1(kOnboardingCompletedKey), true);
    PresetStore &store = PresetStore::shared();
    const auto presetNamed = [&store](const QString &name) -> Preset * {
        for (Preset *preset : store.presets())
            if (preset->name() == name)
                return preset;
        return nullptr;
    };
    Preset *webVideo = presetNamed(QStringLiteral("Web Video"));
    if (!webVideo) {
        std::fprintf(stderr, "no preset named Web Video\n");
        return 2;
    }
    store.setDefaultPreset(webVideo->id(), InputKind::video);
    idle(1000);
    const qint64 atStart = residentKB();

    // The batch dropped on the window: taken in, grouped and planned (the planner's size samples
    // included, as the window shows estimates).
    QueueModel queue(&store, &ConversionHistory::shared(), &UserDefaults::standard());
    QList<QUrl> urls;
    for (const QString &path : images)
        urls.append(QUrl::fromLocalFile(path));
    urls << QUrl::fromLocalFile(pdfCopy) << QUrl::fromLocalFile(clipCopy);
    bool planned = false;
    queue.intake(urls);
    queue.awaitSettled([&planned] { planned = true; });
    while (!planned)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    QStringList targets;
    for (const QueueGroup &group : queue.groups()) {
        for (const Preset *preset : queue.targetPresets(group))
            targets << preset->name();
    }
    std::fprintf(stderr, "planned %d jobs; targets: %s\n", queue.jobCount(), qPrintable(targets.join(u", ")));
    idle(1000);
    const qint64 before = residentKB();
    const qint64 beforeAnon = statusKB("RssAnon"), beforeFile = statusKB("RssFile");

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
    queue.startRun(QUuid::createUuid());
    while (!queue.phase().report())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const RunReport report = *queue.phase().report();
    const int status = report.converted == queue.jobCount() && report.skipped == 0 ? 0 : 1;
    std::fprintf(stderr, "converted %d, skipped %d\n", int(report.converted), int(report.skipped));
    const double seconds = clock.elapsed() / 1000.0;
    const qint64 ended = residentKB();
    idle(settle * 1000);
    sampling = false;
    sampler.join();
    const qint64 settled = residentKB();
    const qint64 settledAnon = statusKB("RssAnon"), settledFile = statusKB("RssFile");

    QTextStream(stdout) << "status " << status << "\nat_start " << atStart << "\nseconds " << seconds << "\nbefore " << before << "\npeak "
                        << peak.load() << "\nended " << ended << "\nsettled " << settled << "\nbefore_anon "
                        << beforeAnon << "\nbefore_file " << beforeFile << "\nsettled_anon " << settledAnon
                        << "\nsettled_file " << settledFile << "\n";
    return status;
}
