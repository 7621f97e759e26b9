// The command-line action as a part of its own: the queue, the engine and the media libraries,
// without the window's Qt Quick and D-Bus machinery.
#include "program_start.h"

#include "queue/command_line.h"

#include <QCoreApplication>

extern "C" __attribute__((visibility("default"))) int tamble_convert_main(int *argc, char **argv)
{
    QCoreApplication app(*argc, argv);
    Tamble::ProgramStart::setIdentity();
    Tamble::ProgramStart::installStoredLanguage();
    return Tamble::CommandLine::runConvert(QCoreApplication::arguments(), Tamble::CommandLine::AfterConvert::processEnds);
}
