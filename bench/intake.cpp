// Inspects every file under the folders given, one after another as the folder scanner does, and
// reports what it found and what each file cost. Usage: bench_intake FOLDER...
#include "recipes/source_file.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    if (args.isEmpty()) {
        QTextStream(stderr) << "usage: bench_intake FOLDER...\n";
        return 2;
    }

    QList<QUrl> files;
    for (const QString &folder : args) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QUrl::fromLocalFile(it.next()));
    }

    struct Timed
    {
        QString verdict;
        qint64 nanoseconds = 0;
    };
    QList<Timed> timings;
    timings.reserve(files.size());
    QElapsedTimer total;
    total.start();
    for (const QUrl &url : files) {
        QElapsedTimer timer;
        timer.start();
        const IntakeResult result = SourceFile::inspect(url);
        timings.append(Timed{verdict(result), timer.nsecsElapsed()});
    }
    const qint64 elapsed = total.nsecsElapsed();

    struct Tally
    {
        int count = 0;
        qint64 total = 0;
        qint64 slowest = 0; // the first file of a kind also pays for starting its library
    };
    QMap<QString, Tally> byVerdict;
    for (const Timed &t : timings) {
        Tally &tally = byVerdict[t.verdict];
        ++tally.count;
        tally.total += t.nanoseconds;
        tally.slowest = qMax(tally.slowest, t.nanoseconds);
    }
    out << files.size() << " files: " << QString::number(elapsed / 1e6, 'f', 1)
        << " ms, " << QString::number(files.isEmpty() ? 0.0 : elapsed / 1e3 / files.size(), 'f', 1) << " us per file\n";
    for (auto it = byVerdict.cbegin(); it != byVerdict.cend(); ++it)
        out << "  " << it.key().leftJustified(28) << QString::number(it->count).rightJustified(5) << " files, mean "
            << QString::number(it->total / 1e3 / it->count, 'f', 0) << " us, slowest "
            << QString::number(it->slowest / 1e3, 'f', 0) << " us\n";
    return 0;
}
