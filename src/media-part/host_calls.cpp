// What the media code calls of the program, answered by the program itself through its table: the
// thread share and the language are the program's state, and the image pipeline is the program's.
#include "media-part/host.h"

#include "pipelines/image/image_library.h"
#include "pipelines/image/image_pipeline.h"
#include "pipelines/image/image_probe.h"
#include "pipelines/work_threads.h"
#include "platform/localization.h"

namespace Tamble {

// Like the other calls here, this goes through `host()`, which dereferences the table stored by
// `tamble_media_part`. It may run only after that entry point has accepted a table of matching
// version and size; before that the pointer is null.
int WorkThreads::current()
{
    return MediaPart::host().workThreads();
}

QString TambleLocalizedBundle::localizedString(const QString &key)
{
    return MediaPart::host().localizedString(key);
}

QString formatLocalized(const QString &format, const QVariantList &arguments)
{
    return MediaPart::host().formatLocalized(format, arguments);
}

// When this gives false, `recompressImages` leaves the document's images as they are and still
// returns true.
bool ImageLibrary::start()
{
    return MediaPart::host().startImageLibrary();
}

ImagePipeline::Result<QImage> ImagePipeline::thumbnail(const QString &path, std::optional<int> maxPixelSize,
                                                       std::stop_token stop)
{
    // The moved token keeps its link to the caller's stop source, so a stop requested during the
    // call can be seen on the program's side.
    return MediaPart::host().imageThumbnail(path, maxPixelSize, std::move(stop));
}

std::optional<QImage> ImagePipeline::redrawInSRGB(const QImage &image, bool force)
{
    return MediaPart::host().redrawInSRGB(image, force);
}

bool ImagePipeline::writesImageType(const QString &typeIdentifier)
{
    return MediaPart::host().writesImageType(typeIdentifier);
}

ImagePipeline::Result<ImagePipeline::Output> ImagePipeline::encodeStill(const QImage &image, const QString &source,
                                                                        const QString &typeIdentifier, double quality,
                                                                        const QString &path, std::stop_token stop)
{
    return MediaPart::host().encodeStill(image, source, typeIdentifier, quality, path, std::move(stop));
}

void ImagePipeline::removeImageIOTemporaries(const QString &path)
{
    MediaPart::host().removeImageIOTemporaries(path);
}

std::optional<ResizePlan::ImageProbe> ResizePlan::probeImage(const QUrl &url)
{
    return MediaPart::host().probeImage(url);
}

SkipReason SkipReason::simple(Case reason)
{
    // Made by the program's function, so the reason does not rest on literal text in a part's
    // library, which is unmapped when the part is unloaded.
    return MediaPart::host().skipReason(reason);
}

} // namespace Tamble
