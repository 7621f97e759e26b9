#include "platform/bundle_info.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QTextStream>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << Tamble::BundleInfo::name() << ' ' << Tamble::BundleInfo::shortVersion() << '\n';
            return 0;
        }
    }

    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(Tamble::BundleInfo::name());
    QGuiApplication::setApplicationVersion(Tamble::BundleInfo::shortVersion());
    QGuiApplication::setDesktopFileName(Tamble::BundleInfo::bundleIdentifier());

    const QString stored = Tamble::UserDefaults::standard()
                               .stringValue(QStringLiteral("tamble.uiLanguage"))
                               .value_or(QStringLiteral("system"));
    Tamble::installUILanguage(Tamble::resolveUILanguage(stored));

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
