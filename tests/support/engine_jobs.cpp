/*
 * Sets up engine tests and looks at what the engine leaves behind. imageRecipe gives a recipe with
 * fixed settings, and imageJob turns a recipe and two paths into a job without running the
 * planner. The folder listings build on each other, the staging one filtering the full tree by the
 * sweep's own name test. Unfinished packs are listed through the process's shared defaults but
 * read back through a separate reader of the file.
 */
#include "support/engine_jobs.h"

#include "engine/leftover_sweep.h"
#include "engine/output_packager.h"
#include "platform/user_defaults.h"
#include "recipes/image_formats.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <atomic>
#include <memory>
#include <vector>

namespace Tamble::Testing {

ConversionJob imageJob(const QString &sourcePath, const ConvertRecipe &recipe, const QString &outputPath,
                       const UTType &outputType)
{
    const IntakeResult intake = SourceFile::inspect(QUrl::fromLocalFile(sourcePath));
    const auto *accepted = std::get_if<IntakeResult::Accepted>(&intake.value);
    ConversionJob job;
    job.id = QUuid::createUuid();
    // A source that intake refuses still gets a job, described as a JPEG of zero bytes, so the
    // engine can be given files that intake would stop.
    if (accepted)
        job.sources = {accepted->file};
    else
        job.sources = {SourceFile{QUrl::fromLocalFile(sourcePath), UTType::jpeg(), InputKind::image, 0, std::nullopt}};
    job.kind = InputKind::image;
    job.recipe = recipe;
    job.presetName = QStringLiteral("Test");
    job.output.url = QUrl::fromLocalFile(outputPath);
    // Replacing the original trashes it unless the output is a zip. Writing in place also needs
    // equal paths: photo.png to photo.jpg trashes the source but is not in place.
    job.output.trashesSource = recipe.conflict == ConvertRecipe::Conflict::replaceOriginal
                               && recipe.packaging != ConvertRecipe::Packaging::zip;
    job.output.writesInPlace = job.output.trashesSource && outputPath == sourcePath;
    job.outputType = outputType;
    if (const auto *edge = std::get_if<ConvertRecipe::Resize::LongEdge>(&recipe.resize.value))
        job.resize = ResizePlan::Outcome::longEdge(edge->pixels);
    if (const auto *manual = std::get_if<ConvertRecipe::Quality::Manual>(&recipe.quality.value)) {
        // Clamped and turned into a fraction: 80 becomes 0.8 and 0 becomes 0.01. For other output
        // types the job's quality keeps its default.
        if (outputType == UTType::jpeg() || outputType == UTType::heic() || isLossyImageIdentifier(outputType.identifier()))
            job.quality = std::clamp(manual->value, 1, 100) / 100.0;
    } else if (const auto *target = std::get_if<ConvertRecipe::Quality::TargetBytes>(&recipe.quality.value)) {
        job.targetBytes = target->bytes;
    }
    return job;
}

ConvertRecipe imageRecipe(const UTType &outputType)
{
    // Settings not named below follow the program's default recipe.
    ConvertRecipe recipe = ConvertRecipe::defaultRecipe();
    recipe.appliesTo = {InputKind::image};
    recipe.output = ConvertRecipe::Output::type(outputType.identifier());
    recipe.quality = ConvertRecipe::Quality::manual(80);
    recipe.resize = ConvertRecipe::Resize::none();
    recipe.metadata = ConvertRecipe::Metadata::stripAll;
    recipe.color = ConvertRecipe::ColorPolicy::srgb;
    recipe.destination = ConvertRecipe::Destination::sameFolder();
    recipe.conflict = ConvertRecipe::Conflict::keepBoth;
    recipe.preserveFileDates = false;
    return recipe;
}

void writePhotoJPEG(const QString &path, int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB888);
    QRandomGenerator random(quint32(seed) + 1);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // One draw from -12 to 11 is shared by the three channels, so the grain changes
            // brightness, not hue. The clamps keep it from wrapping round in a byte.
            const int grain = int(random.bounded(24)) - 12;
            line[x * 3] = uchar(std::clamp((x * 255) / width + grain, 0, 255));
            line[x * 3 + 1] = uchar(std::clamp((y * 255) / height + grain, 0, 255));
            line[x * 3 + 2] = uchar(std::clamp(((x + y + seed * 37) % 256) + grain, 0, 255));
        }
    }
    image.save(path, "JPG", 90);
}

QStringList treeEntries(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Cuts the folder and the slash after it, so `folder` must be passed without a trailing
        // slash.
        entries.append(it.filePath().mid(folder.size() + 1));
    }
    entries.sort();
    return entries;
}

QStringList stagingEntries(const QString &folder)
{
    QStringList found;
    for (const QString &entry : treeEntries(folder)) {
        // Only the last part of the path is tested: a file with an ordinary name inside a staging
        // folder is not listed itself.
        if (isLeftoverTemporary(entry.section(u'/', -1)))
            found.append(entry);
    }
    return found;
}

QStringList listedUnfinishedPacks()
{
    // A reader of its own, so that this process's copy of the defaults is left as it was.
    const UserDefaults file(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                                .filePath(QStringLiteral("larkmoor/tamble.conf")));
    return file.stringList(QString::fromLatin1(OutputPackager::kUnfinishedKey));
}

void listUnfinishedPacks(const QStringList &folders)
{
    UserDefaults::standard().set(QString::fromLatin1(OutputPackager::kUnfinishedKey), folders);
}

// Asks for as many slots as the kind's limit and counts the grants made by then; with a limit of 4
// and one slot held, that is 3. A kind without a limit gives 0.
int freeSlots(KindGate &gate, InputKind kind)
{
    struct Request
    {
        KindGate::Ticket ticket;
        std::shared_ptr<std::atomic<bool>> granted;
    };
    std::vector<Request> requests;
    for (int i = 0; i < KindGate::limit(kind).value_or(0); ++i) {
        // The callback holds its own reference, so the flag stays valid for as long as the gate
        // keeps the callback.
        auto granted = std::make_shared<std::atomic<bool>>(false);
        requests.push_back({gate.acquire(kind, [granted] { *granted = true; }), granted});
    }
    int free = 0;
    for (const Request &request : requests)
        free += *request.granted ? 1 : 0;
    // The latest requests first, so that no slot given back passes to a request of this count.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        // A request that can no longer be withdrawn is taken to hold a slot, which has to be given
        // back instead.
        if (!gate.withdraw(kind, it->ticket))
            gate.release(kind, it->ticket);
    }
    return free;
}

} // namespace Tamble::Testing
