// Intake as the program does it. Usage:
//   bench_intake FOLDER...        walks each folder as a dropped folder is walked (the folder
//                                 scanner, its files looked at side by side) and reports what it
//                                 made of them and what it cost
//   bench_intake --ready FOLDER   drops the folder into a queue as the window does and waits until
//                                 every source is planned: ready to convert; prints the jobs, the
//                                 time from the drop and when the sampled sizes were shown
//   bench_intake --ready-loose FOLDER  the same with the folder's files dropped one by one (not
//                                 the folder): what the window looks at side by side on the drop
//   bench_intake --one-by-one FOLDER...  looks at every file on one thread, one after another, with
//                                 what each kind cost (the cost of intake per file, for comparison)
#include "platform/localization.h"
#include "platform/process_memory.h"
#include "platform/user_defaults.h"
#include "queue/folder_scanner.h"
#include "queue/queue_model.h"
#include "recipes/source_file.h"
#include "store/conversion_history.h"
#include "store/preset_store.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QTextStream>

using namespace Tamble;

namespace {

QString verdict(const IntakeResult &result)
{
    if (const auto *a = std::get_if<IntakeResult::Accepted>(&result.value))
        return QStringLiteral("accepted ") + name(a->file.kind);
    if (std::holds_alternative<IntakeResult::Directory>(result.value))
        return QStringLiteral("directory");
    const QString reason = std::get<IntakeResult::Rejected>(result.value).reason.stableString();
    return QStringLiteral("rejected ") + reason.section(u':', 0, 0);
}

int oneByOne(const QStringList &folders, QTextStream &out)
{
    QList<QUrl> files;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QUrl::fromLocalFile(it.next()));
    }
    struct Tally
    {
        int count = 0;
        qint64 total = 0;
        qint64 slowest = 0; // the first file of a kind also pays for starting its library
    };
    QMap<QString, Tally> byVerdict;
    QElapsedTimer total;
    total.start();
    for (const QUrl &url : files) {
        QElapsedTimer timer;
        timer.start();
        const IntakeResult result = SourceFile::inspect(url);
        const qint64 spent = timer.nsecsElapsed();
        Tally &tally = byVerdict[verdict(result)];
        ++tally.count;
        tally.total += spent;
        tally.slowest = qMax(tally.slowest, spent);
    }
    const qint64 elapsed = total.nsecsElapsed();
    out << files.size() << " files one after another: " << QString::number(elapsed / 1e6, 'f', 1) << " ms, "
        << QString::number(files.isEmpty() ? 0.0 : elapsed / 1e3 / files.size(), 'f', 1) << " us per file\n";
    for (auto it = byVerdict.cbegin(); it != byVerdict.cend(); ++it)
        out << "  " << it.key().leftJustified(28) << QString::number(it->count).rightJustified(5) << " files, mean "
            << QString::number(it->total / 1e3 / it->count, 'f', 0) << " us, slowest "
            << QString::number(it->slowest / 1e3, 'f', 0) << " us\n";
    return 0;
}

int scan(const QStringList &folders, QTextStream &out)
{
    QElapsedTimer total;
    total.start();
    QMap<QString, int> tally;
    int examined = 0;
    for (const QString &folder : folders) {
        const FolderScanner::Result result = FolderScanner::scanFolder(
            folder, {}, true, [&examined](const FolderScanner::Progress &progress) { examined = progress.examined; });
        for (const SourceFile &file : result.found)
            ++tally[QStringLiteral("accepted ") + name(file.kind)];
        for (const SkippedSource &skipped : result.skipped)
            ++tally[QStringLiteral("skipped ") + skipped.reason.stableString().section(u':', 0, 0)];
        if (result.hitCeiling)
            ++tally[QStringLiteral("folders cut at the ceiling")];
    }
    const qint64 elapsed = total.nsecsElapsed();
    out << examined << " entries walked: " << QString::number(elapsed / 1e6, 'f', 1) << " ms ("
        << QString::number(examined ? elapsed / 1e3 / examined : 0.0, 'f', 1)
        << " us per entry); unsupported files leave no trace\n";
    for (auto it = tally.cbegin(); it != tally.cend(); ++it)
        out << "  " << it.key().leftJustified(28) << QString::number(*it).rightJustified(5) << "\n";
    return 0;
}

int ready(const QString &folder, bool loose, QTextStream &out)
{
    QElapsedTimer clock;
    clock.start();
    // The program as it stands when a drop comes: its language set, its store and presets open.
    installUILanguage(resolveUILanguage(QStringLiteral("en")));
    UserDefaults::standard().set(QString::fromLatin1(kOnboardingCompletedKey), true);
    QueueModel queue(&PresetStore::shared(), &ConversionHistory::shared(), &UserDefaults::standard());
    const qint64 started = clock.nsecsElapsed();
    bool settled = false;
    qint64 scanned = 0;
    QList<QUrl> dropped{QUrl::fromLocalFile(folder)};
    if (loose) {
        dropped.clear();
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            dropped.append(QUrl::fromLocalFile(it.next()));
    }
    queue.intake(dropped);
    const qint64 held = clock.nsecsElapsed() - started; // the main thread, at the drop
    // Waits as the window's event loop does, asleep between events (not turning the loop by hand,
    // which spins: the timed processEvents never waits). Ready is when Convert would start a run
    // (what the window's Convert waits for); the expected sizes sampled meanwhile come after.
    QEventLoop loop;
    qint64 ready = 0;
    qint64 sized = 0;
    qsizetype jobs = 0;
    queue.awaitScans([&] {
        scanned = clock.nsecsElapsed() - started;
        queue.awaitSettledPlan([&] {
            ready = clock.nsecsElapsed() - started;
            jobs = queue.jobCount();
            queue.awaitPlanning([&] {
                sized = clock.nsecsElapsed() - started;
                settled = true;
                loop.quit();
            });
        });
    });
    if (!settled)
        loop.exec();
    const auto ms = [](qint64 ns) { return QString::number(ns / 1e6, 'f', 1); };
    out << jobs << " jobs planned from " << queue.items().size() << " items, ready to convert " << ms(ready)
        << " ms from the drop (the scan " << ms(scanned) << " ms; the expected sizes shown at " << ms(sized)
        << " ms; the main thread held " << ms(held) << " ms at the drop; the store opened in " << ms(started)
        << " ms)\n";
    return queue.jobCount() > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The allocator as the program sets it up before anything else.
    ProcessMemory::configure();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    if (args.size() == 2 && (args.first() == u"--ready" || args.first() == u"--ready-loose"))
        return ready(args.at(1), args.first() == u"--ready-loose", out);
    if (args.size() >= 2 && args.first() == u"--one-by-one")
        return oneByOne(args.mid(1), out);
    if (args.isEmpty() || args.first().startsWith(u"--")) {
        QTextStream(stderr) << "usage: bench_intake [--ready | --ready-loose | --one-by-one] FOLDER...\n";
        return 2;
    }
    return scan(args, out);
}
