// The program's launcher. It answers what needs nothing but itself (the help, the version) and loads
// the part the command asks for: the command-line action (queue, engine, media libraries) or the
// window (all of that and Qt Quick). Linking them all into one program cost every start, even
// `tamble --version`, the loading of some 240 shared libraries.
#include "platform/bundle_info.h"
#include "platform/file_name.h"
#include "platform/localization.h"
#include "platform/process_memory.h"
#include "platform/program_location.h"
#include "queue/command_line.h"
#include "start/program_start.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <dlfcn.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

int runPart(const char *part, const char *entryName, int &argc, char **argv)
{
    const std::filesystem::path path = Tamble::ProgramLocation::partsFolder(argv[0]) / (std::string(part) + ".so");
    void *library = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (!library) {
        std::fprintf(stderr, "%s: cannot load %s: %s\n", argv[0], path.c_str(), dlerror());
        return 1;
    }
    const auto entry = reinterpret_cast<Tamble::ProgramStart::PartEntry>(dlsym(library, entryName));
    if (!entry) {
        std::fprintf(stderr, "%s: %s has no %s\n", argv[0], path.c_str(), entryName);
        return 1;
    }
    // The part stays loaded until the process ends: its objects outlive this call in static storage.
    return entry(&argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    // A reader that goes away (`tamble convert ... | head -1`, a helper that died) makes a write to
    // its pipe or socket fail with EPIPE, which the writer reports; the default action would end the
    // program without a word. Programs the parts start get the default back (the render helper's
    // start, Qt's QProcess).
    std::signal(SIGPIPE, SIG_IGN);
    Tamble::ProcessMemory::configure();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(Tamble::FileName::decode(argv[i]));
    const bool convert = Tamble::CommandLine::isConvertCommand(arguments);

    // The help and the version load no part, start no window and need no display.
    if (convert ? Tamble::CommandLine::asksForConvertHelp(arguments) : Tamble::CommandLine::asksForHelp(arguments)) {
        QCoreApplication app(argc, argv);
        Tamble::ProgramStart::setIdentity();
        Tamble::ProgramStart::installStoredLanguage();
        QTextStream(stdout) << (convert ? Tamble::CommandLine::convertHelp() : Tamble::CommandLine::programHelp())
                            << Qt::endl;
        return 0;
    }
    if (convert)
        return runPart(Tamble::ProgramStart::kConvertPart, Tamble::ProgramStart::kConvertEntry, argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--version") == 0) {
            QTextStream(stdout) << Tamble::BundleInfo::name() << ' ' << Tamble::BundleInfo::shortVersion() << '\n';
            return 0;
        }
    }
    // A mistyped command or an option the program does not know would otherwise open its words as
    // files and convert them with their kinds' presets.
    if (Tamble::CommandLine::isMistakenStart(arguments)) {
        QCoreApplication app(argc, argv);
        Tamble::ProgramStart::setIdentity();
        Tamble::ProgramStart::installStoredLanguage();
        QTextStream(stderr) << Tamble::localized("intent.convert.usage %@", QFileInfo(arguments.value(0)).fileName())
                            << Qt::endl;
        return Tamble::CommandLine::usage;
    }
    return runPart(Tamble::ProgramStart::kWindowPart, Tamble::ProgramStart::kWindowEntry, argc, argv);
}
