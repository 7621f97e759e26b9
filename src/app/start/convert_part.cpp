// The command-line action as a part of its own: the queue, the engine and the media libraries,
// without the window's Qt Quick and D-Bus machinery.
#include "program_start.h"

#include "pipelines/image/image_library.h"
#include "platform/file_name.h"
#include "queue/command_line.h"

#include <QCoreApplication>
#include <QStringList>

extern "C" __attribute__((visibility("default"))) int tamble_convert_main(int *argc, char **argv)
{
    // Added while this is the only thread: added later, a variable may move the table of variables
    // under another thread reading one (the media part's libraries load on a thread of their own).
    Tamble::ImageLibrary::prepareEnvironment();
    QCoreApplication app(*argc, argv);
    Tamble::ProgramStart::setIdentity();
    Tamble::ProgramStart::installStoredLanguage();
    // Names are taken as their bytes: one that is not UTF-8 still names its file.
    QStringList arguments;
    for (int i = 0; i < *argc; ++i)
        arguments.append(Tamble::FileName::decode(argv[i]));
    return Tamble::CommandLine::runConvert(arguments, Tamble::CommandLine::AfterConvert::processEnds);
}
