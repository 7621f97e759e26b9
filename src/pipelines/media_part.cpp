/*
 * Loads two shared libraries on demand and counts who is using them. Each library has one static
 * Slot; load() and loadPDF() call its hold(), which on first use finds the file, opens it,
 * exchanges function tables with it and returns a Use. Destroying or overwriting a Use lowers the
 * slot's count, and unloadUnused() closes the media library only at a count of zero. The slot's
 * mutex guards its table, count and remembered failure.
 */
#include "pipelines/media_part.h"

#include "pipelines/image/image_library.h"
#include "pipelines/work_threads.h"
#include "platform/loaded_libraries.h"
#include "platform/localization.h"
#include "platform/log.h"
#include "platform/program_location.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <optional>

namespace Tamble::MediaPart {
namespace {

// One table for the life of the process, so the pointer given to a part stays valid after the
// entry point returns and across reloads. Version and size come from Host's own initializers.
const Host &hostTable()
{
    static const Host host = [] {
        Host table;
        table.workThreads = &WorkThreads::current;
        table.localizedString = static_cast<QString (*)(const QString &)>(&TambleLocalizedBundle::localizedString);
        table.formatLocalized = &formatLocalized;
        table.startImageLibrary = &ImageLibrary::start;
        table.imageThumbnail = &ImagePipeline::thumbnail;
        table.redrawInSRGB = &ImagePipeline::redrawInSRGB;
        table.writesImageType = &ImagePipeline::writesImageType;
        table.encodeStill = &ImagePipeline::encodeStill;
        table.removeImageIOTemporaries = &ImagePipeline::removeImageIOTemporaries;
        table.probeImage = &ResizePlan::probeImage;
        table.skipReason = &SkipReason::simple;
        table.librariesChanged = &LoadedLibraries::changed;
        return table;
    }();
    return host;
}

// The part's file in the parts folder of the program, the way the launcher finds it: relative to
// the running executable's own folder.
QString besideTheProgram(const char *fileName)
{
    const std::filesystem::path folder = ProgramLocation::partsFolder();
    if (folder.empty())
        return {};
    const QString beside = QFile::decodeName((folder / fileName).lexically_normal().c_str());
    // The render helper is one of the parts itself: it finds the other parts in its own folder.
    const QString own = QFile::decodeName((ProgramLocation::runningProgram().parent_path() / fileName).c_str());
    // The parts folder wins when both files exist. When neither does, its path is still returned,
    // so the load error names the place that was expected.
    if (!QFileInfo::exists(beside) && QFileInfo::exists(own))
        return own;
    return beside;
}

// Test and helper programs run from the build folder, away from the program's parts: they take
// the part that was built. A program elsewhere (installed, or copied) never does.
bool runsFromTheBuildFolder()
{
    const QString self = QFile::decodeName(ProgramLocation::runningProgram().c_str());
    // The added slash makes this a match on a whole folder name: with a build folder /work/build,
    // /work/build/tests/run matches and /work/build-old/run does not.
    return self.startsWith(QString::fromUtf8(TAMBLE_BUILD_FOLDER) + u'/');
}

} // namespace

namespace {

struct Opened
{
    void *library = nullptr;
    const Entries *entries = nullptr;
};

std::expected<Opened, QString> open(const QString &path)
{
    if (path.isEmpty())
        return std::unexpected(QStringLiteral("cannot find the media part %1: the program's folder is not known")
                                   .arg(QString::fromLatin1(kFileName)));
    // RTLD_NOW resolves the function references here, so a missing one shows up as a load error
    // rather than in the middle of a later call; RTLD_LOCAL keeps the part's symbols from
    // resolving references in libraries loaded afterwards.
    void *library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::unexpected(QStringLiteral("cannot load the media part %1: %2").arg(path, QString::fromLocal8Bit(dlerror())));
    LoadedLibraries::changed();
    const auto entry = reinterpret_cast<EntryPoint>(dlsym(library, kEntryName));
    if (!entry) {
        dlclose(library);
        LoadedLibraries::changed();
        return std::unexpected(QStringLiteral("%1 is no media part of this program (it has no %2)")
                                   .arg(path, QString::fromLatin1(kEntryName)));
    }
    const Entries *entries = entry(&hostTable());
    if (!entries || entries->version != kVersion || entries->size != sizeof(Entries)) {
        // Read before dlclose(), since the table belongs to the library being closed. A part that
        // returned no table is reported as version 0.
        const int version = entries ? entries->version : 0;
        dlclose(library);
        LoadedLibraries::changed();
        return std::unexpected(QStringLiteral("the media part %1 is of another build of the program (table version %2, "
                                              "this program needs %3)")
                                   .arg(path)
                                   .arg(version)
                                   .arg(kVersion));
    }
    return Opened{library, entries};
}

QString partPath(const char *fileName, const char *builtPath)
{
    const QString beside = besideTheProgram(fileName);
    return !QFileInfo::exists(beside) && runsFromTheBuildFolder() ? QString::fromUtf8(builtPath) : beside;
}

} // namespace

// One part: loaded by the first hold; the media part is unloaded when asked while no hold lives.
struct Slot
{
    Slot(const char *fileName, const char *builtPath) : fileName(fileName), builtPath(builtPath) {}

    const char *fileName;
    const char *builtPath;
    std::mutex mutex;
    Opened opened;
    int holds = 0;
    std::optional<QString> failure;

    // The lock is held through the load, so threads arriving together wait for one dlopen() and
    // share its result. A first failure is stored and returned to each later caller without
    // another attempt.
    std::expected<Use, QString> hold()
    {
        std::lock_guard locker(mutex);
        if (failure)
            return std::unexpected(*failure);
        if (!opened.library) {
            auto loaded = open(partPath(fileName, builtPath));
            if (!loaded) {
                qCWarning(Log::convert).noquote() << loaded.error();
                failure = loaded.error();
                return std::unexpected(*failure);
            }
            opened = *loaded;
            qCDebug(Log::convert) << "loaded" << fileName;
        }
        ++holds;
        return Use(this, opened.entries);
    }

    void let()
    {
        std::lock_guard locker(mutex);
        --holds;
    }

    bool unloadUnused()
    {
        std::lock_guard locker(mutex);
        if (!opened.library || holds > 0)
            return false;
        // This is the part's own code, so it has to run before dlclose(); a part may leave the
        // entry null.
        if (opened.entries->release)
            opened.entries->release();
        dlclose(opened.library);
        LoadedLibraries::changed();
        // Clears the library pointer, which makes the next hold() load the file again, and drops
        // the entries pointer, which no longer points at a mapped table.
        opened = {};
        qCDebug(Log::convert) << "unloaded" << fileName;
        return true;
    }
};

namespace {

// Never destroyed: a thread may still let go of a hold while the process ends.
Slot &mediaSlot()
{
    static Slot *slot = new Slot(kFileName, TAMBLE_MEDIA_PART_BUILD_PATH);
    return *slot;
}

Slot &pdfSlot()
{
    static Slot *slot = new Slot(kPDFFileName, TAMBLE_PDF_PART_BUILD_PATH);
    return *slot;
}

} // namespace

Use::Use(Use &&other) noexcept : m_slot(std::exchange(other.m_slot, nullptr)), m_entries(std::exchange(other.m_entries, nullptr)) {}

Use &Use::operator=(Use &&other) noexcept
{
    if (this != &other) {
        // Takes over the present hold and lets it go at the end of this block, after the new one
        // is in place. Moving between two holds on one slot takes the count from 2 to 1, never
        // through 0.
        Use old(std::move(*this));
        m_slot = std::exchange(other.m_slot, nullptr);
        m_entries = std::exchange(other.m_entries, nullptr);
    }
    return *this;
}

Use::~Use()
{
    if (m_slot)
        m_slot->let();
}

std::expected<Use, QString> load()
{
    return mediaSlot().hold();
}

std::expected<Use, QString> loadPDF()
{
    return pdfSlot().hold();
}

bool unloadUnused()
{
    return mediaSlot().unloadUnused();
}

} // namespace Tamble::MediaPart
