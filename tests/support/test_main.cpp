#include "pipelines/image/image_library.h"
#include "platform/localization.h"

#include <QCoreApplication>
#if defined(TAMBLE_TEST_WIDGETS_APPLICATION)
#include <QApplication>
#elif defined(TAMBLE_TEST_GUI_APPLICATION)
#include <QGuiApplication>
#endif
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// Every test process gets an empty home of its own, so settings, data folders and the Trash of
// one run never leak into another or into the developer's account.
int main(int argc, char **argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tamble-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = QFile::encodeName(home.path());
    ::setenv("HOME", root.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/.config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/.local/share").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/.cache").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/.runtime").constData(), 1);
    // What the machine has installed in its system folders (the file managers' plug-ins) is none of
    // a test's business: the program and its helpers look there under an empty root instead.
    ::setenv("TAMBLE_PLUGIN_ROOT", (root + "/system").constData(), 1);
    // As the program does at its start: the image library's environment is set while there is one
    // thread, never later beside threads that read the environment (a thumbnail's getenv crashed).
    Tamble::ImageLibrary::prepareEnvironment();
    QDir().mkpath(home.path() + QStringLiteral("/.runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/.runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

#if defined(TAMBLE_TEST_GUI_APPLICATION) || defined(TAMBLE_TEST_WIDGETS_APPLICATION)
    // Headless everywhere, also when the build lists the tests.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
#if defined(TAMBLE_TEST_WIDGETS_APPLICATION)
    // The file choosers are Qt's widget dialogs: they need a widget application.
    QApplication app(argc, argv);
#elif defined(TAMBLE_TEST_GUI_APPLICATION)
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    Tamble::installUILanguage(QStringLiteral("en"));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // CTest runs a suite at a time (SKIP_RETURN_CODE 77): a suite whose every test was skipped is
    // reported as skipped rather than passed.
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    if (status == 0 && unit.successful_test_count() == 0 && unit.skipped_test_count() > 0)
        return 77;
    return status;
}
