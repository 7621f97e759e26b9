#include "pipelines/image/image_metadata.h"
#include "pipelines/image/image_source.h"
#include "platform/file_name.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <libraw/libraw.h>

#include <algorithm>
#include <memory>

namespace Tamble::ImagePipeline::Detail {
namespace {

int stopWhenAsked(void *data, enum LibRaw_progress, int, int)
{
    // LibRaw asks between its stages; a non-zero answer ends the decode.
    return static_cast<DecodeGuard *>(data)->stopRequested() ? 1 : 0;
}

// LibRaw calls this for every read past the end of the file and every stretch of data its
// decompressors cannot make sense of; it would otherwise fill the picture with whatever it has.
void countDataError(void *data, const char *, const int)
{
    ++*static_cast<int *>(data);
}

// Whether the unpacked sensor data holds any signal at all: a raw whose image data is missing or
// blanked reads as zeros throughout and would become a black picture at the camera's full size.
bool hasSensorData(const libraw_rawdata_t &data)
{
    const libraw_image_sizes_t &sizes = data.sizes;
    const auto anyNonZero = [&](const auto *pixels, int valuesPerPixel) {
        if (!pixels || sizes.raw_pitch == 0)
            return false;
        const auto *bytes = reinterpret_cast<const unsigned char *>(pixels);
        for (int row = 0; row < sizes.raw_height; ++row) {
            const auto *line = reinterpret_cast<decltype(pixels)>(bytes + size_t(row) * sizes.raw_pitch);
            for (size_t i = 0; i < size_t(sizes.raw_width) * valuesPerPixel; ++i) {
                if (line[i] != 0)
                    return true;
            }
        }
        return false;
    };
    if (data.raw_image)
        return anyNonZero(data.raw_image, 1);
    if (data.color4_image)
        return anyNonZero(&data.color4_image[0][0], 4);
    if (data.color3_image)
        return anyNonZero(&data.color3_image[0][0], 3);
    if (data.float_image)
        return anyNonZero(data.float_image, 1);
    if (data.float3_image)
        return anyNonZero(&data.float3_image[0][0], 3);
    if (data.float4_image)
        return anyNonZero(&data.float4_image[0][0], 4);
    return false;
}

struct ProcessedImageDeleter
{
    void operator()(libraw_processed_image_t *image) const { LibRaw::dcraw_clear_mem(image); }
};

QByteArray cameraExif(const LibRaw &raw)
{
    const libraw_data_t &data = raw.imgdata;
    ImageMetadata::CameraFacts facts;
    facts.make = QString::fromLatin1(data.idata.make).trimmed();
    facts.model = QString::fromLatin1(data.idata.model).trimmed();
    if (data.other.timestamp > 0) {
        // LibRaw turned the camera's local clock reading into a time through the local zone; undo that.
        facts.dateTimeOriginal = QDateTime::fromSecsSinceEpoch(data.other.timestamp, QTimeZone::systemTimeZone())
                                     .toString(QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    }
    facts.iso = int(data.other.iso_speed);
    facts.exposureSeconds = data.other.shutter;
    facts.fNumber = data.other.aperture;
    facts.focalLength = data.other.focal_len;
    const libraw_gps_info_t &gps = data.other.parsed_gps;
    if (gps.gpsparsed) {
        ImageMetadata::CameraFacts::Position position;
        for (int i = 0; i < 3; ++i) {
            position.latitude[i] = gps.latitude[i];
            position.longitude[i] = gps.longitude[i];
        }
        position.latitudeRef = gps.latref == 'S' ? 'S' : 'N';
        position.longitudeRef = gps.longref == 'W' ? 'W' : 'E';
        position.altitude = gps.altref == 1 ? -gps.altitude : gps.altitude;
        facts.position = position;
    }
    return ImageMetadata::exifFromCameraFacts(facts);
}

// LibRaw keeps the images its TIFF parser found to itself. A class of its own may name that member,
// and the pointer to it reads them from any LibRaw; none is ever made, so the part refers to no
// LibRaw class data (its type information), and LibRaw still loads on first call.
struct ParsedImages : LibRaw
{
    static constexpr auto ifds = &ParsedImages::tiff_ifd;
};

// Whether every byte of sensor data the raw's tags point at lies inside the file. LibRaw reads
// from wherever an offset points and decodes whatever it finds there, the file's other contents or
// nothing at all, into a picture of stripes; data that starts inside and runs past the end is a
// read error only in some of its decoders, and for the rest only at some sizes.
bool sensorDataInFile(LibRaw &raw, qint64 fileSize)
{
    const libraw_internal_data_t *internal = raw.get_internal_data_pointer();
    if (!internal)
        return false;
    const qint64 start = internal->unpacker_data.data_offset;
    if (start < 0 || start >= fileSize)
        return false;
    const auto inside = [fileSize](qint64 offset, qint64 length) {
        return offset >= 0 && length >= 0 && offset + length <= fileSize;
    };
    const unsigned parsed = std::min<unsigned>(internal->identify_data.tiff_nifds, LIBRAW_IFD_MAXCOUNT);
    for (unsigned i = 0; i < parsed; ++i) {
        const tiff_ifd_t &ifd = (raw.*ParsedImages::ifds)[i];
        // The image the sensor data is read from; the others are previews and the like.
        if (ifd.offset != start)
            continue;
        if (ifd.strip_offsets && ifd.strip_offsets_count > 1) {
            for (int strip = 0; strip < ifd.strip_offsets_count; ++strip) {
                // Offsets are 32-bit and unsigned in the file.
                const qint64 offset = quint32(ifd.strip_offsets[strip]);
                const qint64 length = ifd.strip_byte_counts && strip < ifd.strip_byte_counts_count
                                          ? quint32(ifd.strip_byte_counts[strip])
                                          : 0;
                if (!inside(offset, length))
                    return false;
            }
        } else if (ifd.bytes > 0 && !inside(start, ifd.bytes)) {
            return false;
        }
    }
    return true;
}

bool openRaw(LibRaw &raw, const QString &path)
{
    return raw.open_file(FileName::encode(path).constData()) == LIBRAW_SUCCESS && raw.imgdata.sizes.width > 0
           && raw.imgdata.sizes.height > 0;
}

} // namespace

std::optional<QSize> cameraRawSize(const QString &path)
{
    auto raw = std::make_unique<LibRaw>();
    if (!openRaw(*raw, path))
        return std::nullopt;
    return QSize(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
}

Result<vips::VImage> decodeCameraRaw(const QString &path, int longEdge, DecodeGuard &guard)
{
    // LibRaw's state is large; keep it off the stack.
    auto raw = std::make_unique<LibRaw>();
    if (!openRaw(*raw, path))
        return std::unexpected(Failure::unreadable);
    const int width = raw->imgdata.sizes.width;
    const int height = raw->imgdata.sizes.height;
    if (qint64(width) * height > maxSourcePixels || !sensorDataInFile(*raw, QFileInfo(path).size()))
        return std::unexpected(Failure::undecodable);

    libraw_output_params_t &params = raw->imgdata.params;
    params.output_bps = 8;
    params.output_color = 1; // sRGB
    params.use_camera_wb = 1;
    // Half size skips demosaicing at full resolution; worth it whenever the output is that small anyway.
    params.half_size = 2 * longEdge <= std::max(width, height) ? 1 : 0;
    raw->set_progress_handler(stopWhenAsked, &guard);
    int dataErrors = 0;
    raw->set_dataerror_handler(countDataError, &dataErrors);

    // Sensor data that is cut short, fails to unpack or is missing is a damaged source, never a
    // picture: the embedded preview is not used in its place.
    if (raw->unpack() != LIBRAW_SUCCESS)
        return std::unexpected(guard.stopRequested() ? Failure::cancelled : Failure::undecodable);
    if (dataErrors > 0 || !hasSensorData(raw->imgdata.rawdata))
        return std::unexpected(Failure::undecodable);
    if (raw->dcraw_process() != LIBRAW_SUCCESS || dataErrors > 0)
        return std::unexpected(guard.stopRequested() ? Failure::cancelled : Failure::undecodable);
    int error = 0;
    std::unique_ptr<libraw_processed_image_t, ProcessedImageDeleter> processed(raw->dcraw_make_mem_image(&error));
    if (!processed || processed->type != LIBRAW_IMAGE_BITMAP || processed->bits != 8
        || (processed->colors != 3 && processed->colors != 1))
        return std::unexpected(Failure::undecodable);

    try {
        vips::VImage image = imageFromMemory(processed->data, processed->data_size, processed->width,
                                             processed->height, processed->colors);
        image = image.copy(vips::VImage::option()->set(
            "interpretation", processed->colors == 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
        const QByteArray exif = cameraExif(*raw);
        vips_image_set_blob_copy(image.get_image(), VIPS_META_EXIF_NAME, exif.constData(), size_t(exif.size()));
        // LibRaw has applied the camera's orientation to the pixels.
        image.remove(VIPS_META_ORIENTATION);
        image.remove("exif-ifd0-Orientation");
        const QByteArray &profile = srgbProfile();
        if (processed->colors == 3 && !profile.isEmpty())
            vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile.constData(), size_t(profile.size()));
        const QSize target = scaledSize(image.width(), image.height(), longEdge);
        return resizeTo(image, target.width(), target.height());
    } catch (const vips::VError &) {
        return std::unexpected(Failure::undecodable);
    }
}

} // namespace Tamble::ImagePipeline::Detail
