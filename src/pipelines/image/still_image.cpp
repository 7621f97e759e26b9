/*
 * Answers whether a type identifier can be written and encodes single images to a file, leaving
 * the encoding itself to encodeRetryingInSRGB.
 */
#include "pipelines/image/image_pipeline.h"

#include "recipes/image_formats.h"

namespace Tamble::ImagePipeline {

bool writesImageType(const QString &typeIdentifier)
{
    const auto type = UTType::fromIdentifier(typeIdentifier);
    return type && writableImageTypes().contains(*type);
}

Result<Output> encodeStill(const QImage &image, const QString &source, const QString &typeIdentifier, double quality,
                           const QString &path, std::stop_token stop)
{
    // An unknown identifier ends here as unwritable, before a sink for the path is made.
    const auto type = UTType::fromIdentifier(typeIdentifier);
    if (!type)
        return std::unexpected(Failure::unwritable);
    Request request;
    request.source = source;
    request.outputType = *type;
    request.quality = quality;
    // Metadata and colour policy are fixed here; the caller chooses only type and quality.
    request.metadata = ConvertRecipe::Metadata::stripAll;
    request.color = ConvertRecipe::ColorPolicy::keep;
    return encodeRetryingInSRGB(image, request, Sink::file(path), std::move(stop));
}

} // namespace Tamble::ImagePipeline
