#include "platform/bundle_info.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "queue/command_line.h"
#include "queue/queue_model.h"
#include "queue/running_batch_lock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTextStream>

namespace {

// The identity both ways of starting share: it names the folders of the store and the settings.
void setIdentity()
{
    QCoreApplication::setApplicationName(Tamble::BundleInfo::name());
    QCoreApplication::setApplicationVersion(Tamble::BundleInfo::shortVersion());
}

void installStoredLanguage()
{
    const QString stored = Tamble::UserDefaults::standard()
                               .stringValue(QStringLiteral("tamble.uiLanguage"))
                               .value_or(QStringLiteral("system"));
    Tamble::installUILanguage(Tamble::resolveUILanguage(stored));
}

} // namespace

int main(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // The command-line action runs without a window or a display.
    if (Tamble::CommandLine::isConvertCommand(arguments)) {
        QCoreApplication app(argc, argv);
        setIdentity();
        installStoredLanguage();
        return Tamble::CommandLine::runConvert(QCoreApplication::arguments());
    }

    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << Tamble::BundleInfo::name() << ' ' << Tamble::BundleInfo::shortVersion() << '\n';
            return 0;
        }
    }

    QGuiApplication app(argc, argv);
    setIdentity();
    QGuiApplication::setDesktopFileName(Tamble::BundleInfo::bundleIdentifier());
    installStoredLanguage();
    // The command-line action refuses to start while the window's queue runs a batch.
    Tamble::RunningBatchLock::followRuns(Tamble::QueueModel::shared());

    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Window
        Window {
            objectName: "main"
            width: 1380; height: 810; visible: true
            title: "Tamble"
        }
    )");
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}
