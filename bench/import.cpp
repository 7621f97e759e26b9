// Preset import at scale, as the presets window runs it: a file of COUNT presets (written here) is
// read and decoded off the main thread and added to a store in a file in one write. Measured per
// count: the whole import, the longest time the main thread was busy in one go (a timer ticking
// every millisecond on it notes the gaps), and the same file again (every preset comes in as a
// copy). Then a file with one 30 MB name, and a file over the size limit.
// Usage: bench_import FOLDER COUNT...
#include "platform/user_defaults.h"
#include "recipes/convert_recipe.h"
#include "store/persistence_controller.h"
#include "store/preset_identity.h"
#include "store/preset_import.h"
#include "store/preset_store.h"
#include "store/preset_transfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

using namespace Tamble;

namespace {

// Presets as people make them: a handful of kinds, each with its own settings and a fixed folder
// now and then.
QByteArray documentOf(int count, const QString &folder)
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i) {
        ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
        recipe.quality = ConvertRecipe::Quality::manual(40 + i % 60);
        recipe.resize = ConvertRecipe::Resize::longEdge(800 + i % 2000);
        if (i % 3 == 0)
            recipe.output = ConvertRecipe::Output::type(QStringLiteral("public.png"));
        if (i % 10 == 0)
            recipe.destination = ConvertRecipe::Destination::fixed(QByteArray(), folder);
        recipe.nameTemplate = QStringLiteral("{name}-%1").arg(i);
        entries.append(QJsonObject{{QStringLiteral("id"), PresetIdentity::text(PresetIdentity::makeUserPresetID())},
                                   {QStringLiteral("name"), QStringLiteral("Preset number %1").arg(i)},
                                   {QStringLiteral("recipe"), *RecipeJson::toJson(recipe)},
                                   {QStringLiteral("symbolName"), QStringLiteral("photo")}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("presets"), entries}, {QStringLiteral("version"), 1}}).toJson();
}

struct Run
{
    double totalMs = 0;
    double longestStallMs = 0;
    QString outcome;
};

Run importOnce(PresetStore &store, const QString &path)
{
    PresetImport import(store);
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QEventLoop loop;
    Run run;
    clock.start();
    sinceTick.start();
    ticker.start();
    import.start(path, [&](const PresetImport::Result &result) {
        run.totalMs = double(clock.nsecsElapsed()) / 1e6;
        if (result)
            run.outcome = QStringLiteral("new %1, copies %2").arg(result->newEntries.size()).arg(result->clashingEntries.size());
        else
            run.outcome = result.error().kind == PresetTransfer::Failure::Kind::tooLarge   ? QStringLiteral("refused: too large")
                          : result.error().kind == PresetTransfer::Failure::Kind::unreadable ? QStringLiteral("refused: unreadable")
                                                                                             : QStringLiteral("failed");
        loop.quit();
    });
    loop.exec();
    // The stall that ends with the last step counts too.
    run.longestStallMs = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
    return run;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_import FOLDER COUNT...\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    std::printf("%-28s %10s %12s %14s  %s\n", "file", "size MB", "import ms", "main stall ms", "outcome");
    const auto report = [](const QString &what, qint64 bytes, const Run &run) {
        std::printf("%-28s %10.1f %12.1f %14.1f  %s\n", qPrintable(what), double(bytes) / 1e6, run.totalMs,
                    run.longestStallMs, qPrintable(run.outcome));
    };
    for (int i = 2; i < argc; ++i) {
        const int count = QString::fromLocal8Bit(argv[i]).toInt();
        const QString storePath = folder.filePath(QStringLiteral("store-%1.sqlite").arg(count));
        QFile::remove(storePath);
        QFile::remove(folder.filePath(QStringLiteral("bench-%1.conf").arg(count)));
        const QString file = folder.filePath(QStringLiteral("presets-%1.json").arg(count));
        const QByteArray bytes = documentOf(count, folder.path());
        write(file, bytes);
        PersistenceController controller(false, storePath);
        UserDefaults defaults(folder.filePath(QStringLiteral("bench-%1.conf").arg(count)));
        PresetStore store(&controller.container().mainContext(), defaults);
        report(QStringLiteral("%1 presets").arg(count), bytes.size(), importOnce(store, file));
        report(QStringLiteral("%1 presets again").arg(count), bytes.size(), importOnce(store, file));
    }

    // One name of 30 MB: read and cut to the editor's length, not kept whole.
    {
        const QString storePath = folder.filePath(QStringLiteral("store-field.sqlite"));
        QFile::remove(storePath);
        const QString file = folder.filePath(QStringLiteral("presets-field.json"));
        const QByteArray bytes = "{\"version\":1,\"presets\":[{\"id\":\"" + PresetIdentity::text(PresetIdentity::makeUserPresetID()).toLatin1()
                                 + "\",\"symbolName\":\"photo\",\"name\":\"" + QByteArray(30'000'000, 'n') + "\",\"recipe\":"
                                 + QJsonDocument(RecipeJson::toJson(ConvertRecipe::defaultRecipe())->toObject()).toJson(QJsonDocument::Compact)
                                 + "}]}";
        write(file, bytes);
        PersistenceController controller(false, storePath);
        UserDefaults defaults(folder.filePath(QStringLiteral("bench-field.conf")));
        PresetStore store(&controller.container().mainContext(), defaults);
        Run run = importOnce(store, file);
        if (!store.presets().isEmpty())
            run.outcome += QStringLiteral(", name kept at %1 characters").arg(store.presets().last()->name().size());
        report(QStringLiteral("one 30 MB name"), bytes.size(), run);
        const QString big = folder.filePath(QStringLiteral("presets-big.json"));
        {
            QFile out(big);
            out.open(QIODevice::WriteOnly);
            out.resize(PresetTransfer::kMaxFileBytes + 1);
        }
        report(QStringLiteral("file over the limit"), PresetTransfer::kMaxFileBytes + 1, importOnce(store, big));
    }
    return 0;
}
