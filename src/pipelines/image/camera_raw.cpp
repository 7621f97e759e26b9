#include "pipelines/image/image_metadata.h"
#include "pipelines/image/image_source.h"
#include "pipelines/image/raw_file.h"
#include "platform/file_name.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QTimeZone>
#include <QtEndian>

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

// The file's bytes at `at`, or none where fewer are there.
std::optional<QByteArray> bytesAt(QFile &file, qint64 at, qint64 length)
{
    if (at < 0 || length < 0 || at + length > file.size() || !file.seek(at))
        return std::nullopt;
    QByteArray bytes = file.read(length);
    if (bytes.size() != length)
        return std::nullopt;
    return bytes;
}

// Whether each of the `count` tiles whose offsets' table lies at `table` is inside the file: its
// offset, and its end where the IFD holding that table (among the first IFDs and their sub-IFDs)
// gives the tiles' byte counts. LibRaw reads the offsets as it goes and keeps no byte counts.
bool tilesInFile(const QString &path, qint64 table, qint64 count, qint64 fileSize)
{
    QFile file(path);
    const std::optional<QByteArray> header = file.open(QIODevice::ReadOnly) ? bytesAt(file, 0, 8) : std::nullopt;
    if (!header || count > fileSize / 4)
        return false;
    const bool bigEndian = header->startsWith("MM");
    const auto u16 = [bigEndian](const QByteArray &bytes, qsizetype at) {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
        return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
    };
    const auto u32 = [bigEndian](const QByteArray &bytes, qsizetype at) {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData()) + at;
        return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    };
    const std::optional<QByteArray> offsets = bytesAt(file, table, count * 4);
    if (!offsets)
        return false;
    // The byte counts, LONG or SHORT, from the IFD whose TileOffsets point at the table.
    QByteArray counts;
    int countSize = 0;
    QList<qint64> pending{u32(*header, 4)};
    QSet<qint64> seen;
    while (!pending.isEmpty() && countSize == 0 && seen.size() < 64) {
        const qint64 at = pending.takeFirst();
        if (seen.contains(at))
            continue;
        seen.insert(at);
        const std::optional<QByteArray> size = bytesAt(file, at, 2);
        const std::optional<QByteArray> entries = size ? bytesAt(file, at + 2, qint64(u16(*size, 0)) * 12 + 4) : std::nullopt;
        if (!entries)
            continue;
        const qsizetype n = (entries->size() - 4) / 12;
        bool holdsTable = false;
        std::optional<qsizetype> countsEntry;
        for (qsizetype i = 0; i < n; ++i) {
            const qsizetype entry = i * 12;
            const quint16 tag = u16(*entries, entry);
            const quint32 values = u32(*entries, entry + 4);
            const quint32 value = u32(*entries, entry + 8);
            if (tag == 324 && values == count && value == table)
                holdsTable = true;
            else if (tag == 325 && values == count)
                countsEntry = entry;
            else if (tag == 330 && values == 1)
                pending.append(value);
            else if (const auto subIFDs = tag == 330 && values <= 16 ? bytesAt(file, value, qint64(values) * 4) : std::nullopt) {
                for (quint32 sub = 0; sub < values; ++sub)
                    pending.append(u32(*subIFDs, sub * 4));
            }
        }
        pending.append(u32(*entries, n * 12));
        if (holdsTable && countsEntry) {
            const quint16 type = u16(*entries, *countsEntry + 2);
            countSize = type == 3 ? 2 : type == 4 ? 4 : 0;
            const qint64 length = count * countSize;
            if (length > 4) {
                counts = bytesAt(file, u32(*entries, *countsEntry + 8), length).value_or(QByteArray());
            } else {
                counts = entries->mid(*countsEntry + 8, length);
            }
            if (counts.size() != length)
                countSize = 0;
        }
    }
    for (qint64 i = 0; i < count; ++i) {
        const qint64 offset = u32(*offsets, i * 4);
        const qint64 length = countSize == 4 ? u32(counts, i * 4) : countSize == 2 ? u16(counts, i * 2) : 0;
        if (offset >= fileSize || offset + length > fileSize)
            return false;
    }
    return true;
}

// Whether every byte of sensor data the raw's tags point at lies inside the file. LibRaw reads
// from wherever an offset points and decodes whatever it finds there, the file's other contents or
// nothing at all, into a picture of stripes; data that starts inside and runs past the end is a
// read error only in some of its decoders, and for the rest only at some sizes.
bool sensorDataInFile(LibRaw &raw, const QString &path, qint64 fileSize)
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
        const qint64 across = ifd.t_tile_width > 0 ? (qint64(ifd.t_width) + ifd.t_tile_width - 1) / ifd.t_tile_width : 0;
        const qint64 down = ifd.t_tile_length > 0 ? (qint64(ifd.t_height) + ifd.t_tile_length - 1) / ifd.t_tile_length : 0;
        if (across * down > 1) {
            // Tiles: the offset is that of the table of the tiles' offsets, which LibRaw reads as it goes.
            if (!tilesInFile(path, start, across * down, fileSize))
                return false;
        } else if (ifd.strip_offsets && ifd.strip_offsets_count > 1) {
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

bool opened(LibRaw &raw, int status)
{
    return status == LIBRAW_SUCCESS && raw.imgdata.sizes.width > 0 && raw.imgdata.sizes.height > 0;
}

} // namespace

std::optional<QSize> cameraRawSize(const QString &path)
{
    auto raw = std::make_unique<LibRaw>();
    if (!opened(*raw, raw->open_file(FileName::encode(path).constData())))
        return std::nullopt;
    return QSize(raw->imgdata.sizes.width, raw->imgdata.sizes.height);
}

Result<vips::VImage> decodeCameraRaw(const QString &path, int longEdge, DecodeGuard &guard)
{
    // LibRaw reads through the file but never owns it: the file outlives it.
    RawFile file(path);
    if (!file.valid())
        return std::unexpected(Failure::unreadable);
    // LibRaw's state is large; keep it off the stack.
    auto raw = std::make_unique<LibRaw>();
    if (!opened(*raw, raw->open_datastream(&file)))
        return std::unexpected(Failure::unreadable);
    const int width = raw->imgdata.sizes.width;
    const int height = raw->imgdata.sizes.height;
    if (qint64(width) * height > maxSourcePixels || !sensorDataInFile(*raw, path, file.size()))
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
    file.startCounting();
    if (raw->unpack() != LIBRAW_SUCCESS)
        return std::unexpected(guard.stopRequested() ? Failure::cancelled : Failure::undecodable);
    if (dataErrors > 0 || file.readsPastEnd() > 0 || !hasSensorData(raw->imgdata.rawdata))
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
