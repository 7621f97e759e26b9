/*
 * Finds out what kind of data a file, a filename extension or a MIME type stands for by looking it
 * up in a fixed table of type identifiers. On first use the table is indexed by identifier,
 * extension and MIME type, and the ancestry of each row is spread out into a matrix, so a
 * conformance test reads one cell. The factory functions yield a UTType holding an identifier and
 * a table row, and the other methods read that row back. Row -1 stands for an extension the table
 * lacks, and such a type counts as plain data. A regular file is judged by its extension first,
 * and by its content when that extension is not in the table.
 */
#include "platform/uniform_type.h"

#include "platform/file_name.h"
#include "platform/localization.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QVector>

#include <sys/stat.h>

namespace Tamble {
namespace {

// One line of the type table. It has to stay an aggregate: brace initialization then keeps the
// arrays behind the initializer lists alive as long as kRows, whereas a constructor taking the
// lists would leave them dangling.
struct Row
{
    // Must be unique, since a second row with the same identifier would replace the first in the
    // identifier index. It must not start with the dynamic prefix either.
    const char *identifier;
    // Direct parents only; further ancestors are found by walking up. Each one must be the
    // identifier of a row in this table, because a name that is not found resolves to row 0,
    // public.item. Parents may stand before or after their children.
    std::initializer_list<const char *> parents;
    std::initializer_list<const char *> extensions; // the first is the preferred one
    // Looked up by exact spelling, so write them in lower case as MIME databases report them.
    std::initializer_list<const char *> mimeTypes;
    // English text, shown for types that have no entry in descriptionKeys().
    const char *description;
};

// clang-format off
const Row kRows[] = {
    {"public.item", {}, {}, {}, "item"},
    {"public.content", {"public.item"}, {}, {}, "content"},
    {"public.data", {"public.item"}, {}, {"application/octet-stream"}, "data"},
    {"public.directory", {"public.item"}, {}, {}, "directory"},
    {"public.folder", {"public.directory"}, {}, {"inode/directory"}, "folder"},
    {"public.symlink", {"public.item"}, {}, {"inode/symlink"}, "symbolic link"},
    {"public.composite-content", {"public.content"}, {}, {}, "composite content"},
    {"public.archive", {"public.data"}, {}, {}, "archive"},
    {"public.zip-archive", {"public.archive"}, {"zip"}, {"application/zip"}, "ZIP archive"},
    {"public.text", {"public.data", "public.content"}, {}, {}, "text"},
    {"public.plain-text", {"public.text"}, {"txt", "text"}, {"text/plain"}, "plain text"},
    {"public.json", {"public.text"}, {"json"}, {"application/json"}, "JSON"},
    {"public.xml", {"public.text"}, {"xml"}, {"application/xml", "text/xml"}, "XML"},
    {"public.html", {"public.text"}, {"html", "htm"}, {"text/html"}, "HTML"},

    {"public.image", {"public.data", "public.content"}, {}, {}, "image"},
    {"public.jpeg", {"public.image"}, {"jpeg", "jpg", "jpe", "jfif"}, {"image/jpeg", "image/pjpeg"}, "JPEG image"},
    {"public.png", {"public.image"}, {"png", "apng"}, {"image/png", "image/apng"}, "PNG image"},
    {"public.tiff", {"public.image"}, {"tiff", "tif"}, {"image/tiff"}, "TIFF image"},
    {"com.compuserve.gif", {"public.image"}, {"gif"}, {"image/gif"}, "GIF image"},
    {"com.microsoft.bmp", {"public.image"}, {"bmp", "dib"}, {"image/bmp", "image/x-bmp", "image/x-ms-bmp"}, "BMP image"},
    {"com.microsoft.ico", {"public.image"}, {"ico"}, {"image/vnd.microsoft.icon", "image/x-icon"}, "Windows icon image"},
    {"org.webmproject.webp", {"public.image"}, {"webp"}, {"image/webp"}, "WebP image"},
    {"public.heif-standard", {"public.image"}, {}, {}, "HEIF standard image"},
    {"public.heif", {"public.heif-standard"}, {"heif", "hif"}, {"image/heif"}, "HEIF image"},
    {"public.heic", {"public.heif-standard"}, {"heic"}, {"image/heic"}, "HEIC image"},
    {"public.heics", {"public.heif-standard"}, {"heics"}, {"image/heic-sequence", "image/heif-sequence"}, "HEIC image sequence"},
    {"public.avif", {"public.image"}, {"avif"}, {"image/avif"}, "AVIF image"},
    {"public.jpeg-2000", {"public.image"}, {"jp2", "j2k", "jpf", "jpx", "j2c"}, {"image/jp2", "image/jpx"}, "JPEG 2000 image"},
    {"public.svg-image", {"public.image"}, {"svg"}, {"image/svg+xml"}, "SVG image"},
    {"public.pbm", {"public.image"}, {"pbm", "pgm", "ppm", "pnm"}, {"image/x-portable-bitmap", "image/x-portable-graymap", "image/x-portable-pixmap", "image/x-portable-anymap"}, "portable bitmap image"},
    {"com.adobe.photoshop-image", {"public.image"}, {"psd"}, {"image/vnd.adobe.photoshop"}, "Photoshop image"},
    {"com.truevision.tga-image", {"public.image"}, {"tga"}, {"image/x-tga"}, "TGA image"},
    {"com.ilm.openexr-image", {"public.image"}, {"exr"}, {"image/x-exr"}, "OpenEXR image"},

    {"public.camera-raw-image", {"public.image"}, {}, {}, "camera raw image"},
    {"com.adobe.raw-image", {"public.camera-raw-image"}, {"dng"}, {"image/x-adobe-dng"}, "DNG image"},
    {"com.canon.cr2-raw-image", {"public.camera-raw-image"}, {"cr2"}, {"image/x-canon-cr2"}, "Canon CR2 raw image"},
    {"com.canon.cr3-raw-image", {"public.camera-raw-image"}, {"cr3"}, {"image/x-canon-cr3"}, "Canon CR3 raw image"},
    {"com.canon.crw-raw-image", {"public.camera-raw-image"}, {"crw"}, {"image/x-canon-crw"}, "Canon CRW raw image"},
    {"com.nikon.raw-image", {"public.camera-raw-image"}, {"nef"}, {"image/x-nikon-nef"}, "Nikon raw image"},
    {"com.nikon.nrw-raw-image", {"public.camera-raw-image"}, {"nrw"}, {"image/x-nikon-nrw"}, "Nikon NRW raw image"},
    {"com.sony.arw-raw-image", {"public.camera-raw-image"}, {"arw"}, {"image/x-sony-arw"}, "Sony ARW raw image"},
    {"com.sony.raw-image", {"public.camera-raw-image"}, {"srf"}, {"image/x-sony-srf"}, "Sony raw image"},
    {"com.sony.sr2-raw-image", {"public.camera-raw-image"}, {"sr2"}, {"image/x-sony-sr2"}, "Sony SR2 raw image"},
    {"com.fuji.raw-image", {"public.camera-raw-image"}, {"raf"}, {"image/x-fuji-raf"}, "Fujifilm raw image"},
    {"com.olympus.raw-image", {"public.camera-raw-image"}, {"orf"}, {"image/x-olympus-orf"}, "Olympus raw image"},
    {"com.panasonic.raw-image", {"public.camera-raw-image"}, {"raw"}, {"image/x-panasonic-raw"}, "Panasonic raw image"},
    {"com.panasonic.rw2-raw-image", {"public.camera-raw-image"}, {"rw2"}, {"image/x-panasonic-rw2"}, "Panasonic RW2 raw image"},
    {"com.pentax.raw-image", {"public.camera-raw-image"}, {"pef"}, {"image/x-pentax-pef"}, "Pentax raw image"},
    {"com.samsung.raw-image", {"public.camera-raw-image"}, {"srw"}, {"image/x-samsung-srw"}, "Samsung raw image"},
    {"com.leica.raw-image", {"public.camera-raw-image"}, {"rwl"}, {}, "Leica raw image"},
    {"com.sigma.raw-image", {"public.camera-raw-image"}, {"x3f"}, {"image/x-sigma-x3f"}, "Sigma raw image"},
    {"com.kodak.raw-image", {"public.camera-raw-image"}, {"dcr", "kdc"}, {"image/x-kodak-dcr", "image/x-kodak-kdc"}, "Kodak raw image"},
    {"com.hasselblad.3fr-raw-image", {"public.camera-raw-image"}, {"3fr"}, {}, "Hasselblad raw image"},
    {"com.phaseone.raw-image", {"public.camera-raw-image"}, {"iiq"}, {}, "Phase One raw image"},
    {"com.epson.raw-image", {"public.camera-raw-image"}, {"erf"}, {"image/x-epson-erf"}, "Epson raw image"},
    {"com.konicaminolta.raw-image", {"public.camera-raw-image"}, {"mrw"}, {"image/x-minolta-mrw"}, "Minolta raw image"},

    {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}, {"application/pdf"}, "PDF document"},

    {"public.audiovisual-content", {"public.data", "public.content"}, {}, {}, "audiovisual content"},
    {"public.movie", {"public.audiovisual-content"}, {}, {}, "movie"},
    {"public.video", {"public.movie"}, {}, {}, "video"},
    {"public.audio", {"public.audiovisual-content"}, {}, {}, "audio"},
    {"com.apple.quicktime-movie", {"public.movie"}, {"mov", "qt"}, {"video/quicktime"}, "QuickTime movie"},
    {"public.mpeg-4", {"public.movie"}, {"mp4", "mpeg4"}, {"video/mp4"}, "MPEG-4 movie"},
    {"com.apple.m4v-video", {"public.movie"}, {"m4v"}, {"video/x-m4v"}, "MPEG-4 video"},
    {"public.3gpp", {"public.movie"}, {"3gp", "3gpp"}, {"video/3gpp", "audio/3gpp"}, "3GPP movie"},
    {"public.3gpp2", {"public.movie"}, {"3g2", "3gp2"}, {"video/3gpp2", "audio/3gpp2"}, "3GPP2 movie"},
    {"public.mpeg", {"public.movie"}, {"mpg", "mpeg", "mpe", "m75", "m15"}, {"video/mpeg"}, "MPEG movie"},
    {"public.mpeg-2-video", {"public.movie"}, {"m2v"}, {}, "MPEG-2 video"},
    {"public.mpeg-2-transport-stream", {"public.movie"}, {"ts"}, {"video/mp2t"}, "MPEG-2 transport stream"},
    {"public.avchd-mpeg-2-transport-stream", {"public.mpeg-2-transport-stream"}, {"mts", "m2ts"}, {}, "AVCHD transport stream"},
    {"public.avi", {"public.movie"}, {"avi", "vfw"}, {"video/avi", "video/x-msvideo"}, "AVI movie"},
    {"org.webmproject.webm", {"public.movie"}, {"webm"}, {"video/webm"}, "WebM movie"},
    {"org.matroska.mkv", {"public.movie"}, {"mkv"}, {"video/x-matroska"}, "Matroska movie"},
    {"com.microsoft.windows-media-wmv", {"public.movie"}, {"wmv"}, {"video/x-ms-wmv"}, "Windows Media video"},
    {"com.adobe.flash.video", {"public.movie"}, {"flv"}, {"video/x-flv"}, "Flash video"},
    {"public.mpeg-4-audio", {"public.audio"}, {}, {"audio/mp4"}, "MPEG-4 audio"},
    {"com.apple.m4a-audio", {"public.mpeg-4-audio"}, {"m4a"}, {"audio/x-m4a", "audio/m4a"}, "Apple MPEG-4 audio"},
    {"public.mp3", {"public.audio"}, {"mp3"}, {"audio/mpeg", "audio/mp3"}, "MP3 audio"},
    {"public.aac-audio", {"public.audio"}, {"aac", "adts"}, {"audio/aac", "audio/x-aac"}, "AAC audio"},
    {"public.aiff-audio", {"public.audio"}, {"aiff", "aif"}, {"audio/aiff", "audio/x-aiff"}, "AIFF audio"},
    {"public.aifc-audio", {"public.audio"}, {"aifc"}, {"audio/x-aifc"}, "AIFF-C audio"},
    {"com.microsoft.waveform-audio", {"public.audio"}, {"wav", "wave"}, {"audio/wav", "audio/x-wav", "audio/vnd.wave"}, "Waveform audio"},
    {"com.apple.coreaudio-format", {"public.audio"}, {"caf"}, {"audio/x-caf"}, "Core Audio format"},
    {"org.xiph.flac", {"public.audio"}, {"flac"}, {"audio/flac", "audio/x-flac"}, "FLAC audio"},
    {"org.xiph.ogg-audio", {"public.audio"}, {"ogg", "oga"}, {"audio/ogg", "audio/x-vorbis+ogg"}, "Ogg audio"},
    {"org.xiph.opus", {"public.audio"}, {"opus"}, {"audio/opus", "audio/x-opus+ogg"}, "Opus audio"},
    {"com.microsoft.windows-media-wma", {"public.audio"}, {"wma"}, {"audio/x-ms-wma"}, "Windows Media audio"},
};
// clang-format on

constexpr int kRowCount = int(std::size(kRows));
// Marks identifiers made from an unregistered extension. The extension is recovered by cutting off
// exactly this many characters, so prefix and extension must stay directly joined.
const QString kDynamicPrefix = QStringLiteral("dyn.ext.");

// The lookup indexes over kRows. They hold row numbers rather than copies, so reordering the table
// is harmless as long as nothing outside the process stores those numbers.
struct Registry
{
    QHash<QString, int> byIdentifier;
    QHash<QString, QVector<int>> byExtension; // lower-case extension -> rows, registry order
    // A MIME type listed in two rows would resolve to the later one, because insert replaces the
    // earlier value.
    QHash<QString, int> byMime;
    QVector<QVector<bool>> conforms; // conforms[a][b]: row a is row b or descends from it
    // The row that stands in for dynamic types in conformance tests.
    int dataRow = -1;

    Registry()
    {
        // This pass has to finish before any mark() call, which resolves parents through
        // byIdentifier and may meet a parent placed further down the table.
        for (int i = 0; i < kRowCount; ++i) {
            byIdentifier.insert(QString::fromLatin1(kRows[i].identifier), i);
            // Appending keeps table order, so when several rows claim an extension the earlier one
            // is tried first.
            for (const char *ext : kRows[i].extensions)
                byExtension[QString::fromLatin1(ext)].append(i);
            for (const char *mime : kRows[i].mimeTypes)
                byMime.insert(QString::fromLatin1(mime), i);
        }
        dataRow = byIdentifier.value(QStringLiteral("public.data"));
        // The matrix needs its full size, all false, before marking starts: mark() reads a cell to
        // tell whether a row has been visited.
        conforms = QVector<QVector<bool>>(kRowCount, QVector<bool>(kRowCount, false));
        for (int i = 0; i < kRowCount; ++i)
            mark(i, i);
    }

    // Walks up from `row` and records each ancestor as one that `origin` conforms to. For
    // public.jpeg, row 15, the call mark(15, 15) sets column 15, then 14 (public.image), 2
    // (public.data), 0 (public.item) and 1 (public.content).
    void mark(int origin, int row)
    {
        // Ancestries can meet again: public.image reaches public.item through both public.data and
        // public.content. Stopping at a marked row saves the second walk, and would also end the
        // recursion if parents formed a loop.
        if (conforms[origin][row])
            return;
        conforms[origin][row] = true;
        for (const char *parent : kRows[row].parents)
            mark(origin, byIdentifier.value(QString::fromLatin1(parent)));
    }
};

// Built on the first call and handed out as const, so it does not change afterwards. C++
// guarantees that the static is constructed once even if several threads arrive together.
const Registry &registry()
{
    static const Registry instance;
    return instance;
}

} // namespace

// For identifiers written in this program. One that is not in the table gets row -1 and would then
// behave like a dynamic type, so the spelling must match a row exactly.
UTType UTType::known(const char *identifier)
{
    const auto &reg = registry();
    const QString id = QString::fromLatin1(identifier);
    return UTType(id, reg.byIdentifier.value(id, -1));
}

std::optional<UTType> UTType::fromIdentifier(QStringView identifier)
{
    const auto &reg = registry();
    const auto it = reg.byIdentifier.constFind(identifier.toString());
    if (it != reg.byIdentifier.cend())
        return UTType(it.key(), it.value());
    // Accepts identifiers that fromFilenameExtension() made earlier, so they survive being stored
    // as text. The bare prefix is refused because it names no extension. The rest is taken as it
    // stands, without changing its case.
    if (identifier.startsWith(kDynamicPrefix) && identifier.size() > kDynamicPrefix.size())
        return UTType(identifier.toString(), -1);
    return std::nullopt;
}

// With public.image as the bound, "JPG" gives public.jpeg, while "xyz" gives none because a
// dynamic type is not an image. With public.data as the bound, "xyz" gives "dyn.ext.xyz".
std::optional<UTType> UTType::fromFilenameExtension(QStringView extension, const UTType &conformingTo)
{
    if (extension.isEmpty())
        return std::nullopt;
    const auto &reg = registry();
    // The table lists extensions in lower case, and a dynamic identifier built from the lowered
    // form makes "XYZ" and "xyz" the same type.
    const QString ext = extension.toString().toLower();
    // An extension missing from the index yields an empty list here, so the loop is skipped and
    // the dynamic type is tried.
    for (int row : reg.byExtension.value(ext)) {
        UTType type(QString::fromLatin1(kRows[row].identifier), row);
        if (type.conforms(conformingTo))
            return type;
    }
    // An extension nobody registered still names a kind of data.
    UTType dynamic(kDynamicPrefix + ext, -1);
    // Holds when the bound is public.data, its ancestor public.item, or this very dynamic type.
    if (dynamic.conforms(conformingTo))
        return dynamic;
    return std::nullopt;
}

// Every row that lists extensions descends from public.data, so this bound turns none of them
// away, and only an empty extension gives none.
std::optional<UTType> UTType::fromFilenameExtension(QStringView extension)
{
    return fromFilenameExtension(extension, data());
}

// Matches the exact spelling and has no dynamic counterpart: an unlisted MIME type gives none,
// which lets forRegularFile() go on to aliases and ancestors.
std::optional<UTType> UTType::fromMimeType(QStringView mimeType)
{
    const auto &reg = registry();
    const auto it = reg.byMime.constFind(mimeType.toString());
    if (it != reg.byMime.cend())
        return UTType(QString::fromLatin1(kRows[it.value()].identifier), it.value());
    return std::nullopt;
}

std::optional<UTType> UTType::forFile(const QString &path)
{
    struct stat st {};
    // lstat reports on the link itself, so a link to a folder is a symbolic link here and a
    // dangling link still has a type. Any failure gives none, a folder that may not be searched as
    // much as a missing file.
    if (::lstat(FileName::encode(path).constData(), &st) != 0)
        return std::nullopt;
    if (S_ISLNK(st.st_mode))
        return symbolicLink();
    if (S_ISDIR(st.st_mode))
        return folder();
    return forRegularFile(path);
}

// Tries the registered extension, then the content, then a dynamic type for the extension, and at
// last public.data, so the result is never empty.
std::optional<UTType> UTType::forRegularFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    const auto &reg = registry();
    // The index is asked first because fromFilenameExtension() would answer an unknown suffix with
    // a dynamic type, and the content would never be looked at. Only the part after the last dot
    // counts: "a.tar.gz" is tested as "gz".
    if (!suffix.isEmpty() && reg.byExtension.contains(suffix.toLower()))
        return fromFilenameExtension(suffix);

    // The extension says nothing: let the first bytes speak.
    static const QMimeDatabase mimeDatabase;
    // The bytes are read under a name Qt can open, which a name that is not UTF-8 is not.
    const FileName::ReadableName readable(path);
    // MatchContent leaves the name out of the decision, since the suffix has already failed to
    // settle it. Without a readable path the type stays invalid, and the code falls through to the
    // suffix.
    const QMimeType mime = readable.path().isEmpty() ? QMimeType()
                                                     : mimeDatabase.mimeTypeForFile(readable.path(), QMimeDatabase::MatchContent);
    // The default type, application/octet-stream, means that nothing was recognized. Taking it as
    // an answer would give public.data and lose the extension. A "notes.log" holding plain text,
    // by contrast, is recognized as text/plain and becomes public.plain-text.
    if (mime.isValid() && !mime.isDefault()) {
        if (auto type = fromMimeType(mime.name()))
            return type;
        // The MIME database and the table may prefer different names for one format, so the other
        // names are tried before anything more general.
        for (const QString &alias : mime.aliases()) {
            if (auto type = fromMimeType(alias))
                return type;
        }
        // Settles for a broader type the table does know: a format that descends from
        // application/zip, and is not listed itself, becomes public.zip-archive.
        for (const QString &ancestor : mime.allAncestors()) {
            // This ancestor maps to public.data, so accepting it would return before the suffix
            // below could give the more telling dynamic type.
            if (ancestor == QLatin1String("application/octet-stream"))
                continue;
            if (auto type = fromMimeType(ancestor))
                return type;
        }
    }
    // The suffix is known to be unregistered at this point, so this produces a dynamic type such
    // as "dyn.ext.xyz".
    if (!suffix.isEmpty())
        return fromFilenameExtension(suffix);
    return data();
}

QString UTType::preferredFilenameExtension() const
{
    if (m_index < 0)
        return m_identifier.mid(kDynamicPrefix.size());
    const auto &exts = kRows[m_index].extensions;
    return exts.size() ? QString::fromLatin1(*exts.begin()) : QString();
}

// The preferred extension comes first, in table order. A dynamic type has exactly the one
// extension it was made from.
QStringList UTType::filenameExtensions() const
{
    if (m_index < 0)
        return {preferredFilenameExtension()};
    QStringList out;
    for (const char *ext : kRows[m_index].extensions)
        out.append(QString::fromLatin1(ext));
    return out;
}

// Empty for dynamic types as well as for rows without a MIME type, such as public.image.
QStringList UTType::mimeTypes() const
{
    QStringList out;
    if (m_index >= 0) {
        for (const char *mime : kRows[m_index].mimeTypes)
            out.append(QString::fromLatin1(mime));
    }
    return out;
}

// The types without a file name extension are named in words where a user reads them (a skip
// reason names the type of a file it turned away), so those words come in the interface language.
static const QHash<QString, const char *> &descriptionKeys()
{
    // QT_TRID_NOOP only marks the ids for the translation tools and leaves them as plain literals.
    // The map therefore holds ids, not translated words. A new row without extensions needs an
    // entry here, or its English description is shown.
    static const QHash<QString, const char *> keys{
        {QStringLiteral("public.item"), QT_TRID_NOOP("type.item")},
        {QStringLiteral("public.content"), QT_TRID_NOOP("type.content")},
        {QStringLiteral("public.data"), QT_TRID_NOOP("type.data")},
        {QStringLiteral("public.directory"), QT_TRID_NOOP("type.directory")},
        {QStringLiteral("public.folder"), QT_TRID_NOOP("type.folder")},
        {QStringLiteral("public.symlink"), QT_TRID_NOOP("type.symlink")},
        {QStringLiteral("public.composite-content"), QT_TRID_NOOP("type.composite_content")},
        {QStringLiteral("public.archive"), QT_TRID_NOOP("type.archive")},
        {QStringLiteral("public.text"), QT_TRID_NOOP("type.text")},
        {QStringLiteral("public.image"), QT_TRID_NOOP("type.image")},
        {QStringLiteral("public.heif-standard"), QT_TRID_NOOP("type.heif_standard")},
        {QStringLiteral("public.camera-raw-image"), QT_TRID_NOOP("type.camera_raw_image")},
        {QStringLiteral("public.audiovisual-content"), QT_TRID_NOOP("type.audiovisual_content")},
        {QStringLiteral("public.movie"), QT_TRID_NOOP("type.movie")},
        {QStringLiteral("public.video"), QT_TRID_NOOP("type.video")},
        {QStringLiteral("public.audio"), QT_TRID_NOOP("type.audio")},
        {QStringLiteral("public.mpeg-4-audio"), QT_TRID_NOOP("type.mpeg4_audio")},
    };
    return keys;
}

// Empty for a dynamic type, which has no row to take a description from.
QString UTType::localizedDescription() const
{
    if (m_index < 0)
        return QString();
    // A missing key yields a null pointer, which leads to the English description from the table.
    if (const char *key = descriptionKeys().value(m_identifier))
        return localized(key);
    return QString::fromLatin1(kRows[m_index].description);
}

bool UTType::isDynamic() const
{
    return m_index < 0;
}

// The relation runs one way: public.jpeg conforms to public.image, read from conforms[15][14], but
// not the reverse.
bool UTType::conforms(const UTType &other) const
{
    const auto &reg = registry();
    // Comparing identifiers first lets a dynamic type conform to itself, which the matrix can't
    // express because it has no row for it.
    if (m_identifier == other.m_identifier)
        return true;
    // Nothing descends from a dynamic type, and its row of -1 must not be used as a matrix index.
    if (other.m_index < 0)
        return false;
    // A dynamic type is data and nothing more specific.
    const int row = m_index < 0 ? reg.dataRow : m_index;
    return reg.conforms[row][other.m_index];
}

QStringList UTType::knownIdentifiers()
{
    QStringList out;
    for (const Row &row : kRows)
        out.append(QString::fromLatin1(row.identifier));
    return out;
}

// The types the program names, each looked up once: they are asked for in every file's intake and
// planning.
UTType UTType::data() { static const UTType type = known("public.data"); return type; }
// The parent of public.folder. forFile() reports folders as folder(), so test with conforms()
// rather than equality when asking for a directory.
UTType UTType::directory() { static const UTType type = known("public.directory"); return type; }
UTType UTType::folder() { static const UTType type = known("public.folder"); return type; }
// Descends from public.item alone, so a link conforms neither to public.data nor to
// public.directory, whatever it points to.
UTType UTType::symbolicLink() { static const UTType type = known("public.symlink"); return type; }
UTType UTType::image() { static const UTType type = known("public.image"); return type; }
UTType UTType::jpeg() { static const UTType type = known("public.jpeg"); return type; }
// Covers "apng" too, which shares this row; the type does not tell animated files from still ones.
UTType UTType::png() { static const UTType type = known("public.png"); return type; }
UTType UTType::tiff() { static const UTType type = known("public.tiff"); return type; }
UTType UTType::gif() { static const UTType type = known("com.compuserve.gif"); return type; }
UTType UTType::bmp() { static const UTType type = known("com.microsoft.bmp"); return type; }
UTType UTType::webP() { static const UTType type = known("org.webmproject.webp"); return type; }
// Does not cover public.heif or public.heics, which are its siblings under public.heif-standard.
UTType UTType::heic() { static const UTType type = known("public.heic"); return type; }
UTType UTType::avif() { static const UTType type = known("public.avif"); return type; }
// The common parent of the camera formats. It has no extensions or MIME types of its own, so files
// get one of its children and are recognized through conforms().
UTType UTType::rawImage() { static const UTType type = known("public.camera-raw-image"); return type; }
// Conforms to public.data and public.content but not to public.image, so image tests leave PDF
// files out.
UTType UTType::pdf() { static const UTType type = known("com.adobe.pdf"); return type; }
// The common ancestor of movies and audio, for code that treats both alike.
UTType UTType::audiovisualContent() { static const UTType type = known("public.audiovisual-content"); return type; }
UTType UTType::movie() { static const UTType type = known("public.movie"); return type; }
// A child of public.movie that no row names as its parent. Formats such as public.mpeg-4 descend
// from public.movie directly, so testing them against video() fails and movie() is the one to use.
UTType UTType::video() { static const UTType type = known("public.video"); return type; }
UTType UTType::audio() { static const UTType type = known("public.audio"); return type; }

} // namespace Tamble
