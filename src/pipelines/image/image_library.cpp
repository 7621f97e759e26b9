#include "pipelines/image/image_library.h"

#include "pipelines/image/container_header.h"
#include "pipelines/image/image_metadata.h"
#include "pipelines/image/orc_code_lock.h"
#include "pipelines/image/orc_code_memory.h"

#include "pipelines/work_threads.h"
#include "platform/file_name.h"
#include "platform/log.h"

#include <QFile>
#include <QHash>
#include <QMutex>

#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <gmodule.h>
#include <vips/vips.h>
#include <vips/vector.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <limits>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tamble::ImageLibrary {
namespace {

// The image decoders that intake, probing and decoding use. Each tells its format from a few
// fixed header bytes. libvips' other loaders are blocked as untrusted, are not image formats
// (matrix, CSV, vips' own), or sniff by reading a "line", which in a file without line breaks is
// the whole file: letting libvips pick among all of them made a 2 GiB file take seconds to reject.
struct LoaderFamily
{
    const char *file;   // the file loader, whose suffixes name the formats
    const char *source; // the same loader reading from a VipsSource
    int (*load)(VipsSource *, VipsImage **, ...);
    const char *fileType; // their class names in this libvips, when it names them so
    const char *sourceType;
};
constexpr LoaderFamily kLoaders[] = {
    {"jpegload", "jpegload_source", vips_jpegload_source, "VipsForeignLoadJpegFile", "VipsForeignLoadJpegSource"},
    {"pngload", "pngload_source", vips_pngload_source, "VipsForeignLoadPngFile", "VipsForeignLoadPngSource"},
    {"gifload", "gifload_source", vips_gifload_source, "VipsForeignLoadNsgifFile", "VipsForeignLoadNsgifSource"},
    {"webpload", "webpload_source", vips_webpload_source, "VipsForeignLoadWebpFile", "VipsForeignLoadWebpSource"},
    {"tiffload", "tiffload_source", vips_tiffload_source, "VipsForeignLoadTiffFile", "VipsForeignLoadTiffSource"},
    {"heifload", "heifload_source", vips_heifload_source, "VipsForeignLoadHeifFile", "VipsForeignLoadHeifSource"},
};

// The operation class of a nickname. Asked by its class name first: libvips' own search by
// nickname sets up every class it has (hundreds) on the way, which cost a program start tens of
// milliseconds; it is the fallback for a libvips that names the class otherwise.
GType operationType(const char *nickname, const char *typeName)
{
    if (const GType named = typeName ? g_type_from_name(typeName) : 0) {
        const auto *object = static_cast<VipsObjectClass *>(g_type_class_ref(named));
        const bool same = object->nickname && qstrcmp(object->nickname, nickname) == 0;
        g_type_class_unref(const_cast<VipsObjectClass *>(object));
        if (same)
            return named;
    }
    return vips_type_find("VipsOperation", nickname);
}

bool isUsable(const char *nickname, const char *typeName)
{
    const GType type = operationType(nickname, typeName);
    if (!type)
        return false;
    const auto *operation = static_cast<VipsOperationClass *>(g_type_class_ref(type));
    const bool blocked = operation->flags & VIPS_OPERATION_BLOCKED;
    g_type_class_unref(const_cast<VipsOperationClass *>(operation));
    return !blocked;
}

bool isHeifFamily(const LoaderFamily &family)
{
    return family.load == vips_heifload_source;
}

// A loader family present and not blocked in this process, with its source loader's test of its
// format. libvips' own entry to that test looks the class up by nickname on every call, through
// every class it has under a lock all threads share: asked of six loaders for each of thousands of
// files read side by side, the look-up cost more than the test. The class is looked up once and
// kept for the process.
struct UsableLoader
{
    const LoaderFamily *family;
    gboolean (*isA)(VipsSource *);
};

std::optional<UsableLoader> usableLoader(const LoaderFamily &family)
{
    if (!isUsable(family.file, family.fileType) || !isUsable(family.source, family.sourceType))
        return std::nullopt;
    const GType type = operationType(family.source, family.sourceType);
    if (!type || !g_type_is_a(type, VIPS_TYPE_FOREIGN_LOAD))
        return std::nullopt;
    // Referenced for good: the class and its test stay as long as the process.
    const auto *load = static_cast<VipsForeignLoadClass *>(g_type_class_ref(type));
    if (!load->is_a_source)
        return std::nullopt;
    return UsableLoader{&family, load->is_a_source};
}

// The usable loaders other than HEIF's, in the order they are asked.
const QList<UsableLoader> &usableLoaderTests()
{
    static const QList<UsableLoader> loaders = [] {
        QList<UsableLoader> out;
        if (!start())
            return out;
        for (const LoaderFamily &family : kLoaders) {
            if (isHeifFamily(family))
                continue;
            if (const auto loader = usableLoader(family))
                out.append(*loader);
        }
        return out;
    }();
    return loaders;
}

// The HEIF loader, asked after all others, once libheif is loaded for it.
const std::optional<UsableLoader> &heifLoaderTest()
{
    static const std::optional<UsableLoader> loader = []() -> std::optional<UsableLoader> {
        if (!startHeif())
            return std::nullopt;
        for (const LoaderFamily &family : kLoaders) {
            if (isHeifFamily(family))
                return usableLoader(family);
        }
        return std::nullopt;
    }();
    return loader;
}

// Every HEIF and AVIF file starts with an ISO media file's "ftyp" box, which the HEIF loader's
// own test looks for first: bytes without it never need libheif.
bool mayBeHeif(QByteArrayView head)
{
    return head.size() >= 12 && head.sliced(4, 4) == "ftyp";
}

// libvips lists the HEIF suffixes whether or not libheif was built with the codec behind them.
void keepHeifSuffixesWithCodec(QSet<QString> &suffixes, bool encoding)
{
    const auto has = [encoding](heif_compression_format format) {
        return encoding ? heif_have_encoder_for_format(format) != 0 : heif_have_decoder_for_format(format) != 0;
    };
    if (!has(heif_compression_HEVC)) {
        suffixes.remove(QStringLiteral("heic"));
        suffixes.remove(QStringLiteral("heif"));
    }
    if (!has(heif_compression_AV1))
        suffixes.remove(QStringLiteral("avif"));
}

// The suffixes a loader family's file loader names.
void addLoaderSuffixes(const LoaderFamily &family, QSet<QString> &suffixes)
{
    const GType type = operationType(family.file, family.fileType);
    if (!type)
        return;
    const auto *foreign = static_cast<VipsForeignClass *>(g_type_class_ref(type));
    for (const char **suffix = foreign->suffs; suffix && *suffix; ++suffix) {
        QString text = QString::fromUtf8(*suffix).toLower();
        if (text.startsWith(u'.'))
            text.remove(0, 1);
        if (!text.isEmpty())
            suffixes.insert(text);
    }
    g_type_class_unref(const_cast<VipsForeignClass *>(foreign));
}

quint32 bigEndian32(const char *bytes)
{
    const auto *b = reinterpret_cast<const uchar *>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
}

// The bytes at the start of a file that the loaders' tests of their format look at (the longest
// reads a few dozen), read once and handed to each of them; also where a PNG's first chunks
// usually stand.
constexpr qsizetype kHeadBytes = 4096;

// Reads `length` bytes at `offset` of an open file into `bytes` without moving its position, fewer
// at its end. The buffer's room is reused where it suffices.
void readAt(int descriptor, qint64 offset, qsizetype length, QByteArray &bytes)
{
    bytes.resize(length);
    qsizetype done = 0;
    while (done < length) {
        const ssize_t n = ::pread(descriptor, bytes.data() + done, std::size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
}

QByteArray readAt(int descriptor, qint64 offset, qsizetype length)
{
    QByteArray bytes;
    readAt(descriptor, offset, length, bytes);
    return bytes;
}

// An open file read by offset, its first bytes from what was read of them already.
class FileBytes
{
public:
    FileBytes(int descriptor, const QByteArray &head) : m_descriptor(descriptor), m_head(head) { }

    std::optional<QByteArray> at(qint64 offset, qsizetype length) const
    {
        if (offset < 0 || length < 0)
            return std::nullopt;
        if (offset + length <= m_head.size())
            return m_head.mid(offset, length);
        QByteArray bytes = readAt(m_descriptor, offset, length);
        if (bytes.size() < length)
            return std::nullopt;
        return bytes;
    }

private:
    int m_descriptor;
    const QByteArray &m_head;
};

// What a PNG states in its chunks before the image data that libvips 8.14 does not tell: the
// frame count of an animation (the "acTL" chunk; libvips sees the first frame only) and the
// resolution when its unit is the metre (the "pHYs" chunk; libvips reads the numbers but does not
// say they are per metre, and unit 0 only gives the pixels' aspect). Read in one pass.
struct PNGFacts
{
    std::optional<int> frames;
    std::optional<double> pixelsPerInch;
};

PNGFacts pngFacts(const FileBytes &file)
{
    PNGFacts facts;
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (file.at(0, 8) != signature)
        return facts;
    bool seenControl = false;
    bool seenPhysical = false;
    qint64 offset = 8;
    while (!(seenControl && seenPhysical)) {
        const auto header = file.at(offset, 8);
        if (!header)
            break;
        const quint32 length = bigEndian32(header->constData());
        const QByteArray type = header->mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "acTL" && !seenControl) {
            seenControl = true;
            if (const auto body = length >= 8 ? file.at(offset + 8, 8) : std::nullopt) {
                const quint32 frames = bigEndian32(body->constData());
                if (frames >= 1 && frames <= quint32(std::numeric_limits<int>::max()))
                    facts.frames = int(frames);
            }
        } else if (type == "pHYs" && !seenPhysical) {
            seenPhysical = true;
            if (const auto body = length >= 9 ? file.at(offset + 8, 9) : std::nullopt) {
                const quint32 perMetre = bigEndian32(body->constData());
                if (body->at(8) == 1 && perMetre != 0)
                    facts.pixelsPerInch = double(perMetre) * 0.0254;
            }
        }
        // On past the chunk's data and its CRC.
        offset += 8 + qint64(length) + 4;
    }
    return facts;
}

// The loader among those readHeader() uses whose test of its format takes these first bytes of a
// file. Each test reads from one source over the bytes in memory, so that the file is read once
// however many loaders are asked.
const LoaderFamily *loaderForHead(const QByteArray &head)
{
    if (head.isEmpty())
        return nullptr;
    VipsSource *bytes = vips_source_new_from_memory(head.constData(), std::size_t(head.size()));
    if (!bytes) {
        vips_error_clear();
        return nullptr;
    }
    const LoaderFamily *found = nullptr;
    for (const UsableLoader &loader : usableLoaderTests()) {
        vips_source_rewind(bytes);
        if (loader.isA(bytes)) {
            found = loader.family;
            break;
        }
    }
    if (!found && mayBeHeif(head)) {
        if (const auto &heif = heifLoaderTest()) {
            vips_source_rewind(bytes);
            if (heif->isA(bytes))
                found = heif->family;
        }
    }
    g_object_unref(bytes);
    vips_error_clear();
    return found;
}

// The loader that takes the file behind `source`, asked of its first bytes, read once beside the
// source (whose own position stays where it was), into `head`. TIFF's test reads the first
// directory, wherever in the file it stands: a file whose first bytes no test takes is asked
// again through the source itself, as a whole, by the TIFF loader alone (the others' tests read
// a few dozen bytes, which they have seen).
const LoaderFamily *loaderFor(VipsSource *source, QByteArray &head)
{
    const int descriptor = VIPS_CONNECTION(source)->descriptor;
    if (descriptor >= 0)
        readAt(descriptor, 0, kHeadBytes, head);
    else
        head.clear();
    if (const LoaderFamily *family = loaderForHead(head))
        return family;
    if (descriptor >= 0 && head.size() < kHeadBytes)
        return nullptr; // the whole file was asked
    const LoaderFamily *found = nullptr;
    for (const UsableLoader &loader : usableLoaderTests()) {
        if (descriptor >= 0 && loader.family->load != vips_tiffload_source)
            continue;
        vips_source_rewind(source);
        if (loader.isA(source)) {
            found = loader.family;
            break;
        }
    }
    // Bytes that could not be read beforehand may still be a HEIF picture's.
    if (!found && descriptor < 0) {
        if (const auto &heif = heifLoaderTest()) {
            vips_source_rewind(source);
            if (heif->isA(source))
                found = heif->family;
        }
    }
    vips_source_rewind(source);
    vips_error_clear();
    return found;
}

// Two loaders read the whole file to tell its header: libheif a few bytes per call (hundreds of
// calls into the kernel), the GIF loader through a mapping of the file that each file's end unmaps
// on every processor the program runs on. A file up to this size is read for them in one go.
constexpr qint64 kWholeFileBytes = 64 * 1024 * 1024;
// The largest buffer a thread keeps for the next whole file; a larger one is given back at once.
constexpr qsizetype kKeptWholeFileBytes = 4 * 1024 * 1024;

// The header through the library's loader; from `descriptor` when the file is open already (the
// library reads through a copy of it, and the file is not opened again).
std::optional<Header> readVipsHeader(const QString &path, int descriptor = -1)
{
    if (!start())
        return std::nullopt;
    VipsSource *source = descriptor >= 0 ? vips_source_new_from_descriptor(descriptor)
                                         : vips_source_new_from_file(FileName::encode(path).constData());
    if (!source) {
        vips_error_clear();
        return std::nullopt;
    }
    // The first bytes are read once and handed to every loader's test of its format; the loader
    // that takes them reads the file through the source, and a PNG's chunk walk starts from them.
    // Each thread reads them into the same room, file after file.
    thread_local QByteArray head;
    const LoaderFamily *family = loaderFor(source, head);
    if (!family) {
        g_object_unref(source);
        vips_error_clear();
        return std::nullopt;
    }
    // Outlives the source and the image that read from it. Each thread keeps its buffer for the
    // next file: one of a few hundred kilobytes made anew for every file was mapped, faulted in
    // page by page and given back each time, which cost several times the header read itself.
    thread_local QByteArray kept;
    struct Release
    {
        QByteArray &buffer;
        ~Release()
        {
            if (buffer.capacity() > kKeptWholeFileBytes)
                buffer = QByteArray();
        }
    } release{kept};
    QByteArray &whole = kept;
    if (family->load == vips_heifload_source || family->load == vips_gifload_source) {
        const int descriptor = VIPS_CONNECTION(source)->descriptor;
        struct stat st {};
        if (descriptor >= 0 && ::fstat(descriptor, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kWholeFileBytes) {
            readAt(descriptor, 0, qsizetype(st.st_size), whole);
            if (whole.size() == st.st_size) {
                if (VipsSource *memory = vips_source_new_from_memory(whole.constData(), std::size_t(whole.size()))) {
                    g_object_unref(source);
                    source = memory;
                }
            }
        }
    }
    std::optional<PNGFacts> png;
    if (family->load == vips_pngload_source)
        png = pngFacts(FileBytes(VIPS_CONNECTION(source)->descriptor, head));
    VipsImage *image = nullptr;
    if (family->load(source, &image, "access", VIPS_ACCESS_SEQUENTIAL, nullptr) != 0)
        image = nullptr;
    g_object_unref(source);
    if (!image) {
        vips_error_clear();
        return std::nullopt;
    }
    Header header;
    header.width = vips_image_get_width(image);
    header.height = vips_image_get_height(image);
    int value = 0;
    if (vips_image_get_typeof(image, VIPS_META_ORIENTATION) && vips_image_get_int(image, VIPS_META_ORIENTATION, &value) == 0)
        header.orientation = value;
    // libvips always carries a resolution; only a stated unit means the file had one.
    const char *unit = nullptr;
    if (vips_image_get_typeof(image, VIPS_META_RESOLUTION_UNIT)
        && vips_image_get_string(image, VIPS_META_RESOLUTION_UNIT, &unit) == 0 && unit
        && (qstrcmp(unit, "in") == 0 || qstrcmp(unit, "cm") == 0))
        header.pixelsPerInch = vips_image_get_xres(image) * 25.4; // libvips keeps pixels per millimetre
    if (vips_image_get_typeof(image, VIPS_META_N_PAGES) && vips_image_get_int(image, VIPS_META_N_PAGES, &value) == 0
        && value > 0)
        header.imageCount = value;
    gchar **fields = vips_image_get_fields(image);
    for (gchar **field = fields; field && *field && !header.hasGPS; ++field)
        header.hasGPS = g_str_has_prefix(*field, "exif-ifd3-"); // IFD 3 is the GPS block
    g_strfreev(fields);
    g_object_unref(image);
    if (family->load == vips_tiffload_source && !header.hasGPS)
        header.hasGPS = ImageMetadata::exifHasGPS(ImageMetadata::exifOfTIFFFile(path));
    if (png) {
        if (png->frames)
            header.imageCount = *png->frames;
        if (!header.pixelsPerInch)
            header.pixelsPerInch = png->pixelsPerInch;
    }
    return header;
}

std::optional<Header> readRawHeader(const QString &path)
{
    // A LibRaw object is 750 KB, mapped, cleared and unmapped anew for each one: each thread
    // reading headers keeps one, emptied after every file.
    thread_local const std::unique_ptr<LibRaw> kept = std::make_unique<LibRaw>();
    LibRaw *raw = kept.get();
    struct Recycle
    {
        LibRaw *raw;
        ~Recycle() { raw->recycle(); }
    } recycle{raw};
    // open_file reads the maker's tags and sizes; the mosaic stays on disk until unpack(). The
    // tags are read through the C library's buffered file (the stream it takes for files past
    // the size given, here any): a seek inside what it has read costs no call into the kernel,
    // where the C++ file stream it takes by default calls lseek and reads anew on each of the
    // hundreds of seeks the tags make, three times the time for the header.
    if (raw->open_file(FileName::encode(path).constData(), 0) != LIBRAW_SUCCESS)
        return std::nullopt;
    const auto &sizes = raw->imgdata.sizes;
    Header header;
    header.width = sizes.width;
    header.height = sizes.height;
    // LibRaw's flip code back to the Exif orientation it was read from.
    static constexpr int kOrientationOfFlip[8] = {1, 2, 4, 3, 5, 8, 6, 7};
    header.orientation = sizes.flip >= 0 && sizes.flip < 8 ? kOrientationOfFlip[sizes.flip] : 1;
    header.imageCount = 1;
    header.hasGPS = raw->imgdata.other.parsed_gps.gpsparsed != 0;
    return header;
}

// Whether the library reads this family's files here: the header of a file that no usable loader
// takes is never read without the library either.
bool isUsableFamily(int (*load)(VipsSource *, VipsImage **, ...))
{
    if (load == vips_heifload_source)
        return heifLoaderTest().has_value();
    const QList<UsableLoader> &loaders = usableLoaderTests();
    return std::any_of(loaders.cbegin(), loaders.cend(), [load](const UsableLoader &l) { return l.family->load == load; });
}

// A plain JPEG, PNG, GIF or HEIF header read from the file's bytes, without the library's loader:
// its set-up per file (a source, an operation object, its properties and signals, under locks
// every thread shares) cost many times the header, and kept threads reading headers side by side
// from going faster than one; libheif also reads a HEIF picture's data whole into memory it clears
// first, and libexif takes apart its whole Exif block. Anything the container reader does not
// vouch for goes to the loader.
std::optional<Header> readLibraryOrContainerHeader(const QString &path)
{
    static const bool jpeg = isUsableFamily(vips_jpegload_source);
    static const bool png = isUsableFamily(vips_pngload_source);
    static const bool gif = isUsableFamily(vips_gifload_source);
    // Asked only of a HEIF file, which is when libheif is loaded.
    const auto heif = [] {
        static const bool usable =
            isUsableFamily(vips_heifload_source) && heif_have_decoder_for_format(heif_compression_HEVC);
        return usable;
    };
    // Opened once for both readers, without waiting on anything that is not a file (which the
    // library's own open would wait on as before).
    const int descriptor = ::open(FileName::encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        return readVipsHeader(path);
    struct Close
    {
        int descriptor;
        ~Close() { ::close(descriptor); }
    } closing{descriptor};
    struct stat st {};
    if (::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode))
        return readVipsHeader(path);
    thread_local QByteArray bytes;
    readAt(descriptor, 0, kHeadBytes, bytes);
    const bool isJPEG = bytes.startsWith("\xFF\xD8");
    const bool isPNG = bytes.startsWith(QByteArrayView("\x89PNG\r\n\x1a\n", 8));
    const bool isGIF = bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
    const bool isHEIF = bytes.size() >= 12 && bytes.mid(4, 4) == "ftyp";
    std::optional<Header> header;
    if ((isJPEG && jpeg) || (isPNG && png) || (isHEIF && heif())) {
        const MoreBytes more = [descriptor](qint64 offset, qsizetype length) {
            return readAt(descriptor, offset, length);
        };
        header = readContainerHeader(bytes, st.st_size, more);
        // A header longer than the first bytes is read once more, as far as the container reader
        // looks.
        if (!header && bytes.size() == kHeadBytes) {
            readAt(descriptor, 0, kContainerHeaderBytes, bytes);
            header = readContainerHeader(bytes, st.st_size, more);
        }
    } else if (isGIF && gif && st.st_size <= kWholeFileBytes) {
        // Its frames run to its end.
        if (bytes.size() == kHeadBytes)
            readAt(descriptor, 0, qsizetype(st.st_size), bytes);
        header = readContainerHeader(bytes, st.st_size);
    }
    if (bytes.capacity() > kKeptWholeFileBytes)
        bytes = QByteArray();
    if (header)
        return header;
    return readVipsHeader(path, descriptor);
}

// Intake reads every header, and planning reads the same headers again moments later; a HEIC or
// GIF header costs milliseconds. Answers are kept per file identity and state, so a file that
// changes, moves or is replaced in between is read afresh.
class HeaderCache
{
public:
    struct Key
    {
        QString path;
        bool cameraRaw = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0;
        bool operator==(const Key &) const = default;
    };

    static HeaderCache &shared()
    {
        static HeaderCache cache;
        return cache;
    }

    static std::optional<Key> keyOf(const QString &path, bool cameraRaw)
    {
        struct stat st;
        if (::stat(FileName::encode(path).constData(), &st) != 0)
            return std::nullopt;
        return keyOf(path, cameraRaw, st);
    }
    static std::optional<Key> keyOf(const QString &path, bool cameraRaw, const struct stat &st)
    {
        if (!S_ISREG(st.st_mode))
            return std::nullopt;
        return Key{path, cameraRaw, st.st_dev, st.st_ino, st.st_size,
                   qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                   qint64(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
    }

    std::optional<std::optional<Header>> find(const Key &key) const
    {
        QMutexLocker locker(&m_lock);
        const auto found = m_entries.constFind(key);
        if (found == m_entries.cend())
            return std::nullopt;
        return *found;
    }

    void store(const Key &key, const std::optional<Header> &header)
    {
        QMutexLocker locker(&m_lock);
        // A few drops of 5000 files each fit many times; past that, start over rather than grow.
        if (m_entries.size() >= kCapacity)
            m_entries.clear();
        m_entries.insert(key, header);
    }

private:
    static constexpr qsizetype kCapacity = 65536;
    mutable QMutex m_lock;
    QHash<Key, std::optional<Header>> m_entries;
};

size_t qHash(const HeaderCache::Key &key, size_t seed = 0)
{
    return qHashMulti(seed, key.path, key.inode, key.modified, key.size);
}

// libvips reports damaged input as GLib warnings; a batch meets damaged files as a matter of
// course, and each one already becomes a skipped row, so the details go to the debug log.
void logLibraryMessage(const gchar *, GLogLevelFlags, const gchar *message, gpointer)
{
    qCDebug(Log::convert, "Image library: %s", message);
}

// libvips' start loads every module of its modules folder (Debian's: PDF through poppler-glib and
// cairo, JPEG XL, OpenSlide, ImageMagick), some thirty shared libraries that nothing here reads
// with, and it finds that folder through the prefix it guesses, or takes from VIPSHOME. The start
// is given a prefix with no modules folder under it; the one module the program uses, HEIF (HEIC
// and AVIF), is loaded by itself when a HEIF picture is met (startHeif). A VIPSHOME of the user's
// is left to libvips.
std::atomic_bool preparedPrefix = false;

// Whether libvips' compiles and frees of orc programs reach our lock in this binary: a vertical
// reduce of a small 8-bit image compiles its programs as it is made and frees them with it.
bool orcCallsGoThroughTheLock()
{
    const OrcCodeLock::Calls before = OrcCodeLock::calls();
    static constexpr unsigned char kPixels[4 * 16] = {};
    VipsImage *image = vips_image_new_from_memory(kPixels, sizeof kPixels, 4, 16, 1, VIPS_FORMAT_UCHAR);
    VipsImage *reduced = nullptr;
    if (!image || vips_reducev(image, &reduced, 2.0, "kernel", VIPS_KERNEL_LANCZOS3, nullptr) != 0)
        vips_error_clear();
    if (reduced)
        g_object_unref(reduced);
    if (image)
        g_object_unref(image);
    const OrcCodeLock::Calls after = OrcCodeLock::calls();
    return after.compiled > before.compiled && after.freed > before.freed;
}

bool startWithoutModules()
{
    // libvips writes the prefix it settles on into the environment unless one is there already.
    const bool ownPrefix = preparedPrefix.load() || qEnvironmentVariableIsEmpty("VIPSHOME");
    if (ownPrefix && !preparedPrefix.load())
        g_setenv("VIPSHOME", "/dev/null", TRUE);
    const int failed = VIPS_INIT("tamble");
    // The programs this one starts must not inherit a prefix that hides their own modules. Taking a
    // variable out moves no table: it is safe with threads running.
    if (ownPrefix)
        g_unsetenv("VIPSHOME");
    return !failed;
}

} // namespace

std::size_t operationClass(const QByteArray &nickname)
{
    static_assert(sizeof(GType) == sizeof(std::size_t));
    if (!start())
        return 0;
    for (const LoaderFamily &family : kLoaders) {
        if (nickname != family.file && nickname != family.source)
            continue;
        if (isHeifFamily(family))
            startHeif();
        if (nickname == family.file)
            return operationType(family.file, family.fileType);
        return operationType(family.source, family.sourceType);
    }
    return vips_type_find("VipsOperation", nickname.constData());
}

std::optional<QByteArray> sourceLoader(const QString &path)
{
    if (!start())
        return std::nullopt;
    VipsSource *source = vips_source_new_from_file(FileName::encode(path).constData());
    if (!source) {
        vips_error_clear();
        return std::nullopt;
    }
    QByteArray head;
    const LoaderFamily *family = loaderFor(source, head);
    g_object_unref(source);
    vips_error_clear();
    return family ? std::optional<QByteArray>(QByteArray(family->source)) : std::nullopt;
}

namespace {

std::optional<Header> readHeaderKeyed(const QString &path, bool cameraRaw, const std::optional<HeaderCache::Key> &key)
{
    if (key) {
        if (const auto cached = HeaderCache::shared().find(*key))
            return *cached;
    }
    auto header = cameraRaw ? readRawHeader(path) : readLibraryOrContainerHeader(path);
    // Stored under the state seen before the read: a file that changed meanwhile gets a new key.
    if (key)
        HeaderCache::shared().store(*key, header);
    return header;
}

} // namespace

std::optional<Header> readHeader(const QString &path, bool cameraRaw)
{
    return readHeaderKeyed(path, cameraRaw, HeaderCache::keyOf(path, cameraRaw));
}

std::optional<Header> readHeader(const QString &path, bool cameraRaw, const struct stat &state)
{
    return readHeaderKeyed(path, cameraRaw, HeaderCache::keyOf(path, cameraRaw, state));
}

std::optional<Header> readLibraryHeader(const QString &path)
{
    return readVipsHeader(path);
}

void prepareEnvironment()
{
    if (!preparedPrefix.load() && qEnvironmentVariableIsEmpty("VIPSHOME")) {
        setenv("VIPSHOME", "/dev/null", 1);
        preparedPrefix = true;
    }
}

QProcessEnvironment environmentForPrograms()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (preparedPrefix.load() && environment.value(QStringLiteral("VIPSHOME")) == QLatin1String("/dev/null"))
        environment.remove(QStringLiteral("VIPSHOME"));
    return environment;
}

bool start()
{
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!startWithoutModules()) {
            qCCritical(Log::app, "Could not start the image library: %s", vips_error_buffer());
            vips_error_clear();
            return;
        }
        g_log_set_handler("VIPS", GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO),
                          logLibraryMessage, nullptr);
        vips_block_untrusted_set(TRUE);
        vips_cache_set_max(0);
        // Nothing cached means no memory and no open files held for it either, whatever libvips
        // would cache by default.
        vips_cache_set_max_mem(0);
        vips_cache_set_max_files(0);
        // libvips' vector paths run code orc compiles at run time, which needs memory the system
        // lets orc both write and run (orc aborts where it gets none: see orc_code_memory.h), and is
        // safe only where libvips' compiles and frees go through our lock (see orc_code_lock.h);
        // where either fails, the plain paths do the same work, somewhat slower. The memory is
        // tried before the probe compiles anything. The probe is asked after the cache is off,
        // which frees its programs with its image.
        if (vips_vector_isenabled() && !OrcCodeMemory::available()) {
            qCWarning(Log::app, "Image library: the system gives no memory to run orc's code in; vector paths off");
            vips_vector_set_enabled(FALSE);
        }
        if (vips_vector_isenabled() && !orcCallsGoThroughTheLock()) {
            qCWarning(Log::app, "Image library: orc's calls do not reach the program's lock; vector paths off");
            vips_vector_set_enabled(FALSE);
        }
        // libvips sizes the buffers of every computation (its line caches, the rows written behind)
        // for its process-wide thread count, the machine's processors unless told, whatever pool the
        // image asks for: a photo converted on its one or two threads held buffers for eight, twice
        // the memory it works in, and paid for them in page faults. Work without a share of its own
        // gets this many threads too. A count the user chose (VIPS_CONCURRENCY) is left alone.
        if (qEnvironmentVariableIsEmpty("VIPS_CONCURRENCY"))
            vips_concurrency_set(WorkThreads::kThreadsThatHelpAPicture);
        started = true;
    });
    return started;
}

bool startHeif()
{
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!start())
            return;
        // A libvips built without modules has its HEIF loader inside, or none.
        if (!g_type_from_name("VipsForeignLoadHeifFile")) {
            const QByteArray heif = QByteArrayLiteral(TAMBLE_VIPS_LIBDIR "/vips-modules-")
                + QByteArray::number(VIPS_MAJOR_VERSION) + '.' + QByteArray::number(VIPS_MINOR_VERSION)
                + "/vips-heif.so";
            // Opening the module registers its classes; it stays loaded for the process.
            if (GModule *module = g_module_open(heif.constData(), G_MODULE_BIND_LAZY))
                g_module_make_resident(module);
            else
                qCDebug(Log::convert, "Image library: no HEIF module (%s)", g_module_error());
        }
        heif_init(nullptr);
        started = true;
    });
    return started;
}

void releaseMemory()
{
    static std::mutex releasing;
    std::lock_guard locker(releasing);
    // The operation cache is off (see start), so libvips keeps no images between jobs; but a
    // batch's decodes free hundreds of megabytes in many threads' arenas, which the allocator
    // keeps without a trim, and the program would stay at its peak long after the run.
    malloc_trim(0);
}

const QSet<QString> &heifSuffixes()
{
    static const QSet<QString> suffixes{QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("avif")};
    return suffixes;
}

const QSet<QString> &readableNonHeifSuffixes()
{
    static const QSet<QString> suffixes = [] {
        QSet<QString> out;
        for (const UsableLoader &loader : usableLoaderTests())
            addLoaderSuffixes(*loader.family, out);
        return out;
    }();
    return suffixes;
}

const QSet<QString> &readableSuffixes()
{
    static const QSet<QString> suffixes = [] {
        QSet<QString> out = readableNonHeifSuffixes();
        if (const auto &heif = heifLoaderTest()) {
            QSet<QString> decoded;
            addLoaderSuffixes(*heif->family, decoded);
            keepHeifSuffixesWithCodec(decoded, false);
            out.unite(decoded);
        }
        return out;
    }();
    return suffixes;
}

namespace {

// The savers the pipeline writes through, each asked about by its class name: a scan of libvips'
// savers, or a search by nickname, sets up every class libvips has first.
struct Saver
{
    const char *nickname;
    const char *typeName;
    std::initializer_list<const char *> suffixes;
};

QSet<QString> usableSaverSuffixes(std::initializer_list<Saver> savers)
{
    QSet<QString> out;
    for (const Saver &saver : savers) {
        if (!isUsable(saver.nickname, saver.typeName))
            continue;
        for (const char *suffix : saver.suffixes)
            out.insert(QString::fromLatin1(suffix));
    }
    return out;
}

} // namespace

const QSet<QString> &writableNonHeifSuffixes()
{
    static const QSet<QString> suffixes = [] {
        if (!start())
            return QSet<QString>();
        return usableSaverSuffixes({
            {"jpegsave_target", "VipsForeignSaveJpegTarget", {"jpg", "jpeg", "jpe"}},
            {"pngsave_target", "VipsForeignSavePngTarget", {"png"}},
            {"tiffsave_target", "VipsForeignSaveTiffTarget", {"tif", "tiff"}},
            {"gifsave_target", "VipsForeignSaveCgifTarget", {"gif"}},
        });
    }();
    return suffixes;
}

const QSet<QString> &writableSuffixes()
{
    static const QSet<QString> suffixes = [] {
        QSet<QString> out = writableNonHeifSuffixes();
        if (!startHeif())
            return out;
        QSet<QString> encoded =
            usableSaverSuffixes({{"heifsave_target", "VipsForeignSaveHeifTarget", {"heic", "heif", "avif"}}});
        keepHeifSuffixesWithCodec(encoded, true);
        return out.unite(encoded);
    }();
    return suffixes;
}

} // namespace Tamble::ImageLibrary
