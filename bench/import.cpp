// Preset import at scale, as the presets window runs it: a file of COUNT presets (written here) is
// read and decoded off the main thread and added to a store in a file in one write. Measured per
// count: the whole import, the longest time the main thread was busy in one go (a timer ticking
// every millisecond on it notes the gaps), and the same file again (every preset comes in as a
// copy). Then a file with one 30 MB name, and a file over the size limit.
// With --window, one file of COUNT presets is imported through the real program's windows,
// offscreen: the main window over its queue and the presets window open, the import started from
// the presets window as its menu starts it. Measured: the whole import, and the longest time the
// main thread was busy in one go until the windows have settled after it. Run with HOME and the XDG
// folders pointing at an empty home.
// Usage: bench_import FOLDER COUNT...
//        bench_import --window FOLDER COUNT
#include "app/app_shell.h"
#include "platform/bundle_info.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "presets/views/preset_list_actions.h"
#include "presets/views/presets_window_presenter.h"
#include "queue/queue_model.h"
#include "store/conversion_history.h"
#include "recipes/convert_recipe.h"
#include "store/persistence_controller.h"
#include "store/preset_identity.h"
#include "store/preset_import.h"
#include "store/preset_store.h"
#include "store/preset_transfer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>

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

// A timer ticking every millisecond on the main thread notes how long it was away.
class StallWatch
{
public:
    StallWatch()
    {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6);
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_ticker.start();
    }
    // The longest stall so far, the one still under way included.
    double longestMs() const { return std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6); }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

Run importOnce(PresetStore &store, const QString &path)
{
    PresetImport import(store);
    QElapsedTimer clock;
    QEventLoop loop;
    Run run;
    StallWatch stalls;
    clock.start();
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
    run.longestStallMs = stalls.longestMs();
    return run;
}

bool waitFor(const std::function<bool()> &done, int seconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void write(const QString &path, const QByteArray &bytes);

// One import of COUNT presets through the program's windows (see the top of this file).
int importThroughTheWindows(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The program's name places its store; the presets land where the program keeps them.
    QCoreApplication::setApplicationName(BundleInfo::name());
    installUILanguage(resolveUILanguage(QStringLiteral("en")));
    const QDir folder(QString::fromLocal8Bit(argv[2]));
    const int count = QString::fromLocal8Bit(argv[3]).toInt();
    const QString file = folder.filePath(QStringLiteral("presets-window-%1.json").arg(count));
    const QByteArray bytes = documentOf(count, folder.path());
    write(file, bytes);

    UserDefaults &defaults = UserDefaults::standard();
    defaults.set(QString::fromLatin1(kOnboardingCompletedKey), true);
    auto queue = std::make_unique<QueueModel>(&PresetStore::shared(), &ConversionHistory::shared(), &defaults);
    // The program's own services, but for what would reach the desktop around it.
    AppServices services = AppServices::standard(*queue);
    const auto nothing = [] {};
    services.registerNotificationCategory = nothing;
    services.clearNotificationCategories = nothing;
    services.scheduleReviewPrompt = nothing;
    services.cancelReviewPrompt = nothing;
    services.presentOnboarding = nothing;
    services.onboardingShown = [] { return false; };
    services.closeOnboarding = nothing;
    services.confirmStopRun = [](const std::function<void(bool)> &answer) { answer(false); };
    auto shell = std::make_unique<AppShell>(*queue, defaults, services, QDBusConnection(QStringLiteral("no-bus")));
    if (!shell->launch({}) || !waitFor([&] { return shell->mainWindow() && shell->mainWindow()->isVisible(); }, 120)) {
        std::fprintf(stderr, "the main window did not open\n");
        return 1;
    }
    PresetsWindowPresenter &presets = PresetsWindowPresenter::shared();
    presets.show();
    if (!waitFor([&] { return presets.window() && presets.window()->isExposed(); }, 120)) {
        std::fprintf(stderr, "the presets window did not open\n");
        return 1;
    }
    auto *actions = presets.window()->property("actions").value<PresetListActions *>();
    if (!actions) {
        std::fprintf(stderr, "the presets window has no actions\n");
        return 1;
    }
    // Both windows drawn and idle.
    waitFor([] { return false; }, 1);

    const qsizetype before = PresetStore::shared().presets().size();
    StallWatch stalls;
    QElapsedTimer clock;
    clock.start();
    actions->importFrom(QUrl::fromLocalFile(file));
    const bool finished = waitFor([&] { return !actions->importing(); }, 600);
    const double totalMs = double(clock.nsecsElapsed()) / 1e6;
    // What the windows do with the new list (rows, the queue's targets) counts as well.
    waitFor([] { return false; }, 2);
    const double stallMs = stalls.longestMs();
    const qsizetype added = PresetStore::shared().presets().size() - before;
    std::printf("%-28s %10.1f %12.1f %14.1f  %s\n", qPrintable(QStringLiteral("%1 presets, windows").arg(count)),
                double(bytes.size()) / 1e6, totalMs, stallMs,
                finished ? qPrintable(QStringLiteral("added %1; %2").arg(added).arg(actions->transferNotice().left(60)))
                         : "did not finish");
    shell.reset();
    queue.reset();
    return finished && added == count ? 0 : 1;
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
    if (argc == 4 && std::strcmp(argv[1], "--window") == 0)
        return importThroughTheWindows(argc, argv);
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_import FOLDER COUNT... | bench_import --window FOLDER COUNT\n");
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
