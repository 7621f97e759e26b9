// Resident memory of one mixed batch through the window's own run path, in one process: the
// camera photos, a photo PDF and a 1080p clip dropped into the queue together, taken in and
// planned with their groups' presets ("Web Image", "Shrink PDF", "Web Video", the video's set as
// its kind's default as a user would in Settings), then run as the Convert button runs them.
// Samples the resident size every 20 ms and prints, in kB: at start (no file seen yet), before the
// run (the batch taken in and planned: the moment Convert is pressed), its peak, at its end and
// SETTLE seconds after it ended; before and after, also its private and its file-backed parts.
// Usage: bench_memory SETTLE OUTPUT-FOLDER PHOTO-FOLDER PDF CLIP
//
// With "skipped" first, a batch of COUNT small JPEGs that are all already as small as their
// preset makes them: every job ends skipped. After the run the queue is cleared, as a user does.
// Usage: bench_memory skipped SETTLE OUTPUT-FOLDER COUNT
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
#include <QImage>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <functional>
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

Preset *presetNamed(PresetStore &store, const QString &name)
{
    for (Preset *preset : store.presets())
        if (preset->name() == name)
            return preset;
    return nullptr;
}

struct Figures
{
    qint64 atStart = 0, before = 0, ended = 0, settled = 0, beforeAnon = 0, beforeFile = 0, settledAnon = 0,
           settledFile = 0;
    std::atomic<qint64> peak = 0;
    double seconds = 0;
    int status = 0;

    void print() const
    {
        QTextStream(stdout) << "status " << status << "\nat_start " << atStart << "\nseconds " << seconds << "\nbefore "
                            << before << "\npeak " << peak.load() << "\nended " << ended << "\nsettled " << settled
                            << "\nbefore_anon " << beforeAnon << "\nbefore_file " << beforeFile << "\nsettled_anon "
                            << settledAnon << "\nsettled_file " << settledFile << "\n";
    }
};

// Takes the batch in, plans it, runs it as the Convert button does and samples the resident size
// throughout; `afterRun` runs once the run has ended, before the program idles for `settle` s.
void measureRun(QueueModel &queue, const QList<QUrl> &urls, int settle, Figures &figures,
                const std::function<bool(const RunReport &)> &succeeded, const std::function<void()> &afterRun = {})
{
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
    targets.removeDuplicates();
    std::fprintf(stderr, "planned %d jobs; targets: %s\n", queue.jobCount(), qPrintable(targets.join(u", ")));
    idle(1000);
    figures.before = residentKB();
    figures.beforeAnon = statusKB("RssAnon");
    figures.beforeFile = statusKB("RssFile");

    figures.peak = figures.before;
    std::atomic<bool> sampling = true;
    std::thread sampler([&] {
        while (sampling) {
            const qint64 now = residentKB();
            qint64 seen = figures.peak;
            while (now > seen && !figures.peak.compare_exchange_weak(seen, now)) {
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
    figures.status = succeeded(report) ? 0 : 1;
    std::fprintf(stderr, "converted %d, skipped %d\n", int(report.converted), int(report.skipped));
    figures.seconds = clock.elapsed() / 1000.0;
    figures.ended = residentKB();
    if (afterRun)
        afterRun();
    idle(settle * 1000);
    sampling = false;
    sampler.join();
    figures.settled = residentKB();
    figures.settledAnon = statusKB("RssAnon");
    figures.settledFile = statusKB("RssFile");
}

// The program as it stands when it starts: its language set, its store and presets open.
void startAsTheProgram()
{
    installUILanguage(resolveUILanguage(QStringLiteral("en")));
    UserDefaults::standard().set(QString::fromLatin1(kOnboardingCompletedKey), true);
}

int allSkipped(int settle, const QDir &output, int count)
{
    QDir().mkpath(output.path());
    // Small, already strongly compressed pictures: the image preset's JPEG of each is larger.
    QList<QUrl> urls;
    for (int index = 0; index < count; ++index) {
        QImage picture(160, 120, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv((index * 7) % 360, 160, 200));
        const QString path = output.filePath(QStringLiteral("small-%1.jpg").arg(index, 4, 10, QLatin1Char('0')));
        if (!picture.save(path, "JPEG", 30)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 2;
        }
        urls.append(QUrl::fromLocalFile(path));
    }
    startAsTheProgram();
    PresetStore &store = PresetStore::shared();
    idle(1000);
    Figures figures;
    figures.atStart = residentKB();
    QueueModel queue(&store, &ConversionHistory::shared(), &UserDefaults::standard());
    measureRun(
        queue, urls, settle, figures,
        [count](const RunReport &report) { return report.converted == 0 && report.skipped == count; },
        [&queue] { queue.clear(); });
    figures.print();
    return figures.status;
}

} // namespace

int main(int argc, char **argv)
{
    // As the program's own main does before anything else.
    ProcessMemory::configure();
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "skipped") == 0)
        return allSkipped(std::atoi(argv[2]), QDir(QString::fromLocal8Bit(argv[3])), std::atoi(argv[4]));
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

    startAsTheProgram();
    PresetStore &store = PresetStore::shared();
    Preset *webVideo = presetNamed(store, QStringLiteral("Web Video"));
    if (!webVideo) {
        std::fprintf(stderr, "no preset named Web Video\n");
        return 2;
    }
    store.setDefaultPreset(webVideo->id(), InputKind::video);
    idle(1000);
    Figures figures;
    figures.atStart = residentKB();

    // The batch dropped on the window: taken in, grouped and planned (the planner's size samples
    // included, as the window shows estimates).
    QueueModel queue(&store, &ConversionHistory::shared(), &UserDefaults::standard());
    QList<QUrl> urls;
    for (const QString &path : images)
        urls.append(QUrl::fromLocalFile(path));
    urls << QUrl::fromLocalFile(pdfCopy) << QUrl::fromLocalFile(clipCopy);
    measureRun(queue, urls, settle, figures, [&queue](const RunReport &report) {
        return report.converted == queue.jobCount() && report.skipped == 0;
    });
    figures.print();
    return figures.status;
}
