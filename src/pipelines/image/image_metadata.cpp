/*
 * Takes apart and rebuilds the metadata blocks an image carries: IPTC, XMP, Exif and the
 * description in an ICC profile. The public functions at the end work on byte arrays or a file
 * path and keep no state between calls; the helpers before them do the byte-level walking. Exif is
 * written through ExifBuilder, whose entries come either from plain camera facts or from
 * TIFFDirectoryReader, which hands over raw values in the file's own byte order. Its saved block
 * is in the form jpegWithExif() puts into a JPEG. The IPTC and JPEG editors hand back their input
 * when they cannot follow its structure, while the XMP filter answers with nothing.
 */
#include "pipelines/image/image_metadata.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace Tamble::ImageMetadata {
namespace {

// Shifts the bytes in one by one, so 01 02 gives 0x0102 = 258 and a width of 0 gives 0. There is
// no bounds check: the caller must have made sure that at + bytes lies within the data. More than
// four bytes would push the first ones out of the 32-bit result.
quint32 bigEndian(const QByteArray &data, qsizetype at, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

// The counterpart of bigEndian(): with 2 bytes, 0x0404 is appended as 04 04. Bits above the given
// width are dropped, so the caller checks that the value fits.
void appendBigEndian(QByteArray &out, quint32 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The IPTC application record (2) holds these as city, sublocation, province or state, country
// code and country name.
bool isLocationDataset(int record, int dataset)
{
    return record == 2 && (dataset == 90 || dataset == 92 || dataset == 95 || dataset == 100 || dataset == 101);
}

// The IIM stream without its location datasets; anything it cannot walk is kept as it is.
QByteArray filterIIM(const QByteArray &iim, bool &changed)
{
    QByteArray out;
    // A dataset is the marker 0x1C, a record number, a dataset number, a two-byte length and then
    // the value. For example 1C 02 5A 00 05 and five letters is dataset 2:90, which takes 10 bytes
    // and is skipped.
    qsizetype i = 0;
    const qsizetype size = iim.size();
    while (i + 5 <= size && static_cast<unsigned char>(iim[i]) == 0x1C) {
        const int record = static_cast<unsigned char>(iim[i + 1]);
        const int dataset = static_cast<unsigned char>(iim[i + 2]);
        quint32 length = bigEndian(iim, i + 3, 2);
        qsizetype header = 5;
        // With the top bit set, the other 15 bits say how many bytes of length follow: 80 04 means
        // that the next four bytes hold the real length, making the header 9 bytes long. More than
        // four would not fit the 32-bit length, so the walk stops there.
        if (length & 0x8000) {
            const int lengthBytes = int(length & 0x7FFF);
            if (lengthBytes > 4 || i + 5 + lengthBytes > size)
                break;
            length = bigEndian(iim, i + 5, lengthBytes);
            header += lengthBytes;
        }
        if (i + header + qsizetype(length) > size)
            break;
        // The flag is only ever set here, never cleared, so one flag can gather the outcome of
        // several streams, as filterPhotoshopResources() uses it.
        if (isLocationDataset(record, dataset))
            changed = true;
        else
            out.append(iim.mid(i, header + length));
        i += header + length;
    }
    // Whatever follows the last dataset walked, be it padding or a damaged one, is copied as it
    // stands, so stopping early loses no bytes.
    if (i < size)
        out.append(iim.mid(i));
    return out;
}

// Tells a stream that still has something in it from one left empty or with only padding after
// filtering; only the start is looked at, since filterIIM() puts the kept datasets first.
bool hasDataset(const QByteArray &iim)
{
    return iim.size() >= 5 && static_cast<unsigned char>(iim[0]) == 0x1C;
}

// The length is given because the closing zero byte belongs to the signature; built from the bare
// literal, the array would end before it.
const QByteArray photoshopSignature("Photoshop 3.0\0", 14);

// Reads the whole block into a list before writing anything, so that a block it cannot follow is
// returned untouched instead of half rewritten. Only the IPTC resource (0x0404) has its content
// filtered. The result is empty when no resource is left.
QByteArray filterPhotoshopResources(const QByteArray &block)
{
    struct Resource
    {
        quint16 id;
        QByteArray name; // the Pascal name with its length byte and padding
        QByteArray data;
    };
    QList<Resource> resources;
    qsizetype i = photoshopSignature.size();
    const qsizetype size = block.size();
    while (i + 4 <= size && block.mid(i, 4) == "8BIM") {
        if (i + 7 > size)
            return block;
        const quint16 id = quint16(bigEndian(block, i + 4, 2));
        qsizetype nameLength = 1 + static_cast<unsigned char>(block[i + 6]);
        // Name and length byte together are padded to an even size: an empty name takes 1 + 0,
        // rounded up to 2 bytes, and a three-letter name exactly 4.
        nameLength += nameLength % 2;
        const qsizetype sizeAt = i + 6 + nameLength;
        if (sizeAt + 4 > size)
            return block;
        const quint32 dataLength = bigEndian(block, sizeAt, 4);
        const qsizetype dataAt = sizeAt + 4;
        if (dataAt + qsizetype(dataLength) > size)
            return block;
        resources.append({id, block.mid(i + 6, nameLength), block.mid(dataAt, dataLength)});
        // Data of odd length is followed by a padding byte that its length does not count: 5 bytes
        // of data move the position by 6. If the last resource lacks that byte, the position ends
        // one past the block, which the check after the loop accepts.
        i = dataAt + dataLength + (dataLength % 2);
    }
    if (i < size && block.mid(i).count('\0') != size - i)
        return block; // trailing bytes we do not understand: leave the block alone

    bool changed = false;
    for (Resource &resource : resources) {
        if (resource.id == 0x0404)
            resource.data = filterIIM(resource.data, changed);
    }
    // Without a location dataset the original bytes are returned, with their padding and IPTC
    // digest intact.
    if (!changed)
        return block;

    QByteArray out = photoshopSignature;
    bool kept = false;
    for (const Resource &resource : resources) {
        // The digest of the IPTC no longer matches; readers would flag it.
        if (resource.id == 0x0425)
            continue;
        // An IPTC resource whose datasets were all locations is left out rather than written
        // empty.
        if (resource.id == 0x0404 && !hasDataset(resource.data))
            continue;
        out.append("8BIM");
        appendBigEndian(out, resource.id, 2);
        out.append(resource.name);
        appendBigEndian(out, quint32(resource.data.size()), 4);
        out.append(resource.data);
        // The padding was not stored with the data, and filtering may have changed whether the
        // length is odd, so it is worked out anew.
        if (resource.data.size() % 2)
            out.append('\0');
        kept = true;
    }
    return kept ? out : QByteArray();
}

// libexif objects are reference counted: the deleter gives up this holder's reference, and the
// object goes with the last one.
struct ExifDataDeleter
{
    void operator()(ExifData *data) const { exif_data_unref(data); }
};
struct ExifMemDeleter
{
    void operator()(ExifMem *mem) const { exif_mem_unref(mem); }
};

// Builds an EXIF block entry by entry, in Intel byte order.
class ExifBuilder
{
public:
    // The order is set before any entry exists, because the typed adders encode their values with
    // it. A caller that copies raw values must pass the order they are stored in.
    explicit ExifBuilder(ExifByteOrder byteOrder = EXIF_BYTE_ORDER_INTEL)
        : m_mem(exif_mem_new_default()), m_data(exif_data_new_mem(m_mem.get()))
    {
        exif_data_set_byte_order(m_data.get(), byteOrder);
        exif_data_set_data_type(m_data.get(), EXIF_DATA_TYPE_COMPRESSED);
    }

    // An entry whose value bytes are already in the block's byte order.
    void addRaw(ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components, const QByteArray &bytes)
    {
        // The size comes from format and component count, such as 3 SHORTs = 6 bytes; comparing it
        // with the bytes given keeps the copy within both buffers.
        if (ExifEntry *entry = add(ifd, tag, format, components); entry && entry->size == unsigned(bytes.size()))
            std::memcpy(entry->data, bytes.constData(), size_t(bytes.size()));
    }

    // Looks at the three directories this code fills; the thumbnail and interoperability
    // directories are not counted.
    bool isEmpty() const
    {
        return m_data->ifd[EXIF_IFD_0]->count == 0 && m_data->ifd[EXIF_IFD_EXIF]->count == 0
               && m_data->ifd[EXIF_IFD_GPS]->count == 0;
    }

    void addShort(ExifIfd ifd, ExifTag tag, quint16 value)
    {
        if (ExifEntry *entry = add(ifd, tag, EXIF_FORMAT_SHORT, 1))
            exif_set_short(entry->data, order(), value);
    }

    void addAscii(ExifIfd ifd, ExifTag tag, const QString &text)
    {
        // Exif ASCII values end in a zero byte that counts as a component, so "AB" is stored as 3.
        // QByteArray keeps such a byte after its data, which is why size + 1 can be copied.
        // Characters outside Latin-1 are replaced in the conversion.
        const QByteArray bytes = text.toLatin1();
        if (ExifEntry *entry = add(ifd, tag, EXIF_FORMAT_ASCII, bytes.size() + 1))
            std::memcpy(entry->data, bytes.constData(), bytes.size() + 1);
    }

    void addBytes(ExifIfd ifd, ExifTag tag, std::initializer_list<unsigned char> bytes)
    {
        if (ExifEntry *entry = add(ifd, tag, EXIF_FORMAT_BYTE, bytes.size()))
            std::copy(bytes.begin(), bytes.end(), entry->data);
    }

    void addRationals(ExifIfd ifd, ExifTag tag, std::initializer_list<double> values)
    {
        ExifEntry *entry = add(ifd, tag, EXIF_FORMAT_RATIONAL, values.size());
        if (!entry)
            return;
        int index = 0;
        for (double value : values) {
            // A rational is two 32-bit numbers, hence 8 bytes per value: the third part of a
            // latitude starts at byte 16.
            exif_set_rational(entry->data + 8 * index++, order(), rational(value));
        }
    }

    // The block libexif writes starts with the "Exif" header and its two zero bytes, which
    // jpegWithExif() relies on. The buffer comes from the builder's allocator and must go back to
    // the same one, after its bytes have been copied out. If nothing was produced, the result is
    // empty.
    QByteArray save()
    {
        unsigned char *bytes = nullptr;
        unsigned int length = 0;
        exif_data_save_data(m_data.get(), &bytes, &length);
        QByteArray out(reinterpret_cast<const char *>(bytes), qsizetype(length));
        exif_mem_free(m_mem.get(), bytes);
        return out;
    }

private:
    ExifByteOrder order() const { return exif_data_get_byte_order(m_data.get()); }

    static ExifRational rational(double value)
    {
        // Both parts of the rational are unsigned, so a negative value becomes 0. A sign has to be
        // stored in a tag of its own, as the altitude does.
        value = std::max(value, 0.0);
        // Exposure times are fractions of a second: keep them exact as 1/n where they are.
        if (value > 0 && value < 1 && std::abs(1 / value - std::round(1 / value)) < 1e-6)
            return {1, static_cast<ExifLong>(std::round(1 / value))};
        // Otherwise four decimals are kept: 2.8 becomes 28000/10000, and 0.3, whose inverse is not
        // whole, 3000/10000. The 32-bit numerator limits values to about 429,496.
        return {static_cast<ExifLong>(std::round(value * 10000)), 10000};
    }

    // Makes an entry with room for its value and puts it into the directory. The pointer returned
    // is owned by that directory, so callers fill it but do not release it. Null means that the
    // tag is already there or memory ran out; the adders then leave the block as it was, so the
    // first value given for a tag wins.
    ExifEntry *add(ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components)
    {
        // A directory holds a tag once; libexif would refuse the second and free it.
        if (exif_content_get_entry(m_data->ifd[ifd], tag))
            return nullptr;
        ExifEntry *entry = exif_entry_new_mem(m_mem.get());
        if (!entry)
            return nullptr;
        const unsigned int size = exif_format_get_size(format) * components;
        // Allocated from the same allocator as the entry, because the entry frees its value
        // through it.
        entry->data = static_cast<unsigned char *>(exif_mem_alloc(m_mem.get(), size));
        if (!entry->data) {
            exif_entry_unref(entry);
            return nullptr;
        }
        entry->tag = tag;
        entry->format = format;
        entry->components = components;
        entry->size = size;
        exif_content_add_entry(m_data->ifd[ifd], entry);
        // Adding gave the directory its own reference, so this only drops the one from creation
        // and the entry stays alive.
        exif_entry_unref(entry);
        return entry;
    }

    // Must stay declared before m_data: members are initialised in this order, and the data is
    // created with this allocator.
    std::unique_ptr<ExifMem, ExifMemDeleter> m_mem;
    std::unique_ptr<ExifData, ExifDataDeleter> m_data;
};

// Reads the directories of a TIFF file by seeking, so that only the few bytes of its tags are read
// however large its pixels are. Every count and offset is checked against the file.
class TIFFDirectoryReader
{
public:
    // One tag as found in a directory. asOffset stays 0 unless the value is a single LONG, and
    // directory() treats 0 as no directory, so a pointer of another type leads nowhere.
    struct Entry
    {
        quint16 tag = 0;
        ExifFormat format = EXIF_FORMAT_UNDEFINED;
        quint32 count = 0;
        QByteArray value; // in the file's byte order
        quint32 asOffset = 0; // a LONG value of one component, for directory pointers
    };

    // Any failed check returns before m_valid is set, so a reader that is not valid has read no
    // directory offset to rely on.
    explicit TIFFDirectoryReader(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return;
        const QByteArray header = readAt(0, 8);
        if (header.size() != 8)
            return;
        if (header.startsWith("II"))
            m_bigEndian = false;
        else if (header.startsWith("MM"))
            m_bigEndian = true;
        else
            return;
        if (number(header, 2, 2) != 42) // BigTIFF (43) has another layout and is left alone
            return;
        // The byte order mark has to be known by now, since number() decodes with it: 49 49 2A 00
        // 08 00 00 00 is little-endian, 42, first directory at byte 8.
        m_firstDirectory = number(header, 4, 4);
        m_valid = true;
    }

    bool isValid() const { return m_valid; }
    ExifByteOrder byteOrder() const { return m_bigEndian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL; }
    quint32 firstDirectory() const { return m_firstDirectory; }

    // Reads the one directory at the offset and does not follow the link to the next. A directory
    // that is missing, empty, too long or cut off by the file's end gives an empty list, while a
    // single unusable entry is skipped and the others are kept.
    QList<Entry> directory(quint32 offset)
    {
        QList<Entry> entries;
        const QByteArray countBytes = readAt(offset, 2);
        if (offset == 0 || countBytes.size() != 2)
            return entries;
        const quint32 count = number(countBytes, 0, 2);
        if (count == 0 || count > kMaxEntries)
            return entries;
        // After the two-byte count come entries of 12 bytes: tag (2), type (2), count (4) and
        // value or offset (4).
        const QByteArray table = readAt(qint64(offset) + 2, qint64(count) * 12);
        if (table.size() != qsizetype(count) * 12)
            return entries;
        for (quint32 i = 0; i < count; ++i) {
            const qsizetype at = qsizetype(i) * 12;
            Entry entry;
            entry.tag = quint16(number(table, at, 2));
            const quint32 type = number(table, at + 2, 2);
            entry.count = number(table, at + 4, 4);
            const int size = typeSize(type);
            // Multiplied in 64 bits because the count comes from the file: 0x40000000 LONGs would
            // wrap to 0 in 32 bits and pass the limit.
            if (size == 0 || entry.count == 0 || quint64(entry.count) * size > kMaxValueBytes)
                continue;
            entry.format = ExifFormat(type);
            const qint64 length = qint64(entry.count) * size;
            // Values of up to four bytes sit in the entry itself, larger ones at the offset stored
            // there. Two SHORTs (4 bytes) are read in place, three (6 bytes) from elsewhere in the
            // file.
            entry.value = length <= 4 ? table.mid(at + 8, length) : readAt(number(table, at + 8, 4), length);
            if (entry.value.size() != length)
                continue;
            if ((type == EXIF_FORMAT_LONG || type == 13) && entry.count == 1)
                entry.asOffset = number(entry.value, 0, 4);
            entries.append(entry);
        }
        return entries;
    }

private:
    // These limits bound what a damaged file can make the reader hold: at most 1000 values of 16
    // KiB for one directory.
    static constexpr quint32 kMaxEntries = 1000;
    static constexpr quint64 kMaxValueBytes = 16 * 1024;

    static int typeSize(quint32 type)
    {
        switch (type) {
        case EXIF_FORMAT_BYTE: case EXIF_FORMAT_ASCII: case EXIF_FORMAT_SBYTE: case EXIF_FORMAT_UNDEFINED:
            return 1;
        case EXIF_FORMAT_SHORT: case EXIF_FORMAT_SSHORT:
            return 2;
        case EXIF_FORMAT_LONG: case EXIF_FORMAT_SLONG: case EXIF_FORMAT_FLOAT:
            return 4;
        case EXIF_FORMAT_RATIONAL: case EXIF_FORMAT_SRATIONAL: case EXIF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0; // directory pointers (13) are followed, never copied
        }
    }

    // Gives an empty array when the range is not wholly inside the file, and may give fewer bytes
    // if reading fails, so callers compare the size they get with the size they asked for.
    QByteArray readAt(qint64 offset, qint64 length)
    {
        if (offset < 0 || length < 0 || offset + length > m_file.size() || !m_file.seek(offset))
            return {};
        return m_file.read(length);
    }

    quint32 number(const QByteArray &bytes, qsizetype at, int width) const
    {
        quint32 value = 0;
        for (int i = 0; i < width; ++i) {
            // Takes the most significant byte first in either order: for width 2 that is index 0
            // in a big-endian file and index 1 in a little-endian one, so 2A 00 there reads as 42.
            const quint32 byte = static_cast<unsigned char>(bytes[at + (m_bigEndian ? i : width - 1 - i)]);
            value = (value << 8) | byte;
        }
        return value;
    }

    QFile m_file;
    bool m_valid = false;
    bool m_bigEndian = false;
    quint32 m_firstDirectory = 0;
};

// Tags whose values point to other places in the source file, and the maker note, whose content
// commonly depends on its position there. None of them can be copied as plain values into a new
// block.
constexpr quint16 kExifDirectoryTag = 0x8769;
constexpr quint16 kGPSDirectoryTag = 0x8825;
constexpr quint16 kInteroperabilityDirectoryTag = 0xA005;
constexpr quint16 kMakerNoteTag = 0x927C;

// The first directory's tags that describe the picture and its making, not the stored pixels.
bool isDescriptiveTag(quint16 tag)
{
    switch (tag) {
    case 0x010E: // ImageDescription
    case 0x010F: // Make
    case 0x0110: // Model
    case 0x0131: // Software
    case 0x0132: // DateTime
    case 0x013B: // Artist
    case 0x8298: // Copyright
        return true;
    default:
        return false;
    }
}

// Finds the profile's description tag and decodes either form it comes in. The result is empty
// when the tag is absent, reaches beyond the profile or is of another type.
QString iccDescription(const QByteArray &icc)
{
    if (icc.size() < 132)
        return {};
    const quint32 count = bigEndian(icc, 128, 4);
    // The tag table starts at byte 132, after the 128-byte header and the count. The loop also
    // ends with the data, so an exaggerated count does no harm: a profile of 156 bytes is searched
    // for two entries at most.
    for (quint32 i = 0; i < count && 132 + qsizetype(i + 1) * 12 <= icc.size(); ++i) {
        const qsizetype entry = 132 + qsizetype(i) * 12;
        if (icc.mid(entry, 4) != "desc")
            continue;
        const qsizetype offset = bigEndian(icc, entry + 4, 4);
        const qsizetype length = bigEndian(icc, entry + 8, 4);
        if (offset < 0 || length < 12 || offset + length > icc.size())
            return {};
        const QByteArray tag = icc.mid(offset, length);
        // The older text form: type and reserved bytes (8), text length (4), then the text from
        // byte 12. The length is cut to what the tag holds.
        if (tag.startsWith("desc")) {
            const qsizetype textLength = bigEndian(tag, 8, 4);
            return QString::fromLatin1(tag.mid(12, std::min(textLength, tag.size() - 12))).trimmed();
        }
        // The multilingual form. Only its first record is used, whatever its language: text length
        // at byte 20 and offset at 24, counted from the start of the tag, which is why 28 bytes
        // are needed.
        if (tag.startsWith("mluc") && tag.size() >= 28) {
            const qsizetype textLength = bigEndian(tag, 20, 4);
            const qsizetype textOffset = bigEndian(tag, 24, 4);
            if (textOffset + textLength > tag.size())
                return {};
            QString text;
            // The text is UTF-16 in big-endian order, one unit per two bytes; an odd last byte is
            // ignored.
            for (qsizetype c = 0; c + 1 < textLength; c += 2)
                text.append(QChar(char16_t(bigEndian(tag, textOffset + c, 2))));
            return text.trimmed();
        }
    }
    return {};
}

} // namespace

// Accepts both wrappings of IPTC: a Photoshop resource block, known by its signature, or a bare
// IIM stream. The input is returned as it is when it holds no location, and an empty array means
// that nothing is left worth storing.
QByteArray iptcWithoutLocation(const QByteArray &block)
{
    if (block.startsWith(photoshopSignature))
        return filterPhotoshopResources(block);
    bool changed = false;
    QByteArray filtered = filterIIM(block, changed);
    if (!changed)
        return block;
    return hasDataset(filtered) ? filtered : QByteArray();
}

// Copies the packet token by token, leaving out the properties that describe orientation and pixel
// size. Nothing is returned when the packet is not well-formed XML, so a partly written copy never
// gets out.
std::optional<QByteArray> xmpWithoutLayoutTags(const QByteArray &packet)
{
    static const QString tiff = QStringLiteral("http://ns.adobe.com/tiff/1.0/");
    static const QString exif = QStringLiteral("http://ns.adobe.com/exif/1.0/");
    // Compares namespace addresses instead of prefixes, since a packet may bind any prefix to
    // them.
    const auto dropped = [](QStringView ns, QStringView name) {
        if (ns == tiff)
            return name == u"Orientation" || name == u"ImageWidth" || name == u"ImageLength";
        if (ns == exif)
            return name == u"PixelXDimension" || name == u"PixelYDimension";
        return false;
    };

    // Zero bytes after the packet are not XML and would make the reader report an error.
    QByteArray text = packet;
    while (text.endsWith('\0'))
        text.chop(1);
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(true);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    int skipping = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        // Counts the open elements inside a dropped one, itself included. The dropped start sets
        // 1, a nested start makes it 2, and copying resumes after the end tag that brings it back
        // to 0; that end tag is not written either.
        if (skipping > 0) {
            if (reader.isStartElement())
                ++skipping;
            else if (reader.isEndElement())
                --skipping;
            continue;
        }
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartElement:
            if (dropped(reader.namespaceUri(), reader.name())) {
                skipping = 1;
                break;
            }
            // Declared before the element starts, so that the writer attaches them to it and keeps
            // the packet's own prefixes instead of making up new ones.
            for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations())
                writer.writeNamespace(declaration.namespaceUri().toString(), declaration.prefix().toString());
            writer.writeStartElement(reader.namespaceUri().toString(), reader.name().toString());
            // XMP may state a simple property as an attribute rather than as an element, so the
            // same test applies here.
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (!dropped(attribute.namespaceUri(), attribute.name()))
                    writer.writeAttribute(attribute);
            }
            break;
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (reader.isCDATA())
                writer.writeCDATA(reader.text().toString());
            else
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            writer.writeComment(reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            writer.writeProcessingInstruction(reader.processingInstructionTarget().toString(),
                                              reader.processingInstructionData().toString());
            break;
        // Tokens without a case, such as the XML declaration, are not carried over.
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return out;
}

// Replaces the Exif segments of a JPEG with the given block, or just removes them when it is
// empty. The block must start with the "Exif" header, because it is written directly after the
// segment length. The compressed picture data is copied unchanged.
QByteArray jpegWithExif(const QByteArray &jpeg, const QByteArray &exif)
{
    const qsizetype size = jpeg.size();
    if (size < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return jpeg;
    // A segment's length field has 16 bits and counts its own two bytes, so 65,533 bytes of Exif
    // is the most that fits.
    if (exif.size() + 2 > 0xFFFF)
        return jpeg;

    QByteArray segment;
    if (!exif.isEmpty()) {
        segment.append(char(0xFF));
        segment.append(char(0xE1));
        appendBigEndian(segment, quint32(exif.size() + 2), 2);
        segment.append(exif);
    }

    QByteArray out = jpeg.left(2);
    qsizetype pos = 2;
    bool placed = false;
    while (pos + 4 <= size && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
        const int marker = static_cast<unsigned char>(jpeg[pos + 1]);
        // Start of scan or end of image: from here on the bytes are no longer a chain of segments
        // with lengths, so the rest is copied in one piece.
        if (marker == 0xDA || marker == 0xD9)
            break;
        const qsizetype length = bigEndian(jpeg, pos + 2, 2);
        if (length < 2 || pos + 2 + length > size)
            return jpeg;
        const bool isExif = marker == 0xE1 && jpeg.mid(pos + 4, 6) == QByteArray("Exif\0\0", 6);
        // The block goes in front of the first segment that is not APP0, which leaves a leading
        // JFIF header first, or takes the place of an old Exif segment met before that. XMP shares
        // the 0xE1 marker but not the header, so it is kept.
        if (!placed && (isExif || marker != 0xE0)) {
            out.append(segment);
            placed = true;
        }
        if (!isExif)
            out.append(jpeg.mid(pos, 2 + length));
        // The length leaves out the two marker bytes: a length field of 102 moves the position by
        // 104.
        pos += 2 + length;
    }
    // Reached when only APP0 segments, or none, came before the picture data.
    if (!placed)
        out.append(segment);
    out.append(jpeg.mid(pos));
    return out;
}

// Orientation 1 means that the pixels are stored upright and need no turning.
QByteArray orientationOnlyExif()
{
    ExifBuilder builder;
    builder.addShort(EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1);
    return builder.save();
}

// A fact that is empty or not above zero counts as unknown and gets no tag, so no made-up zero is
// written. There is no check for an empty builder here, unlike in exifOfTIFFFile().
QByteArray exifFromCameraFacts(const CameraFacts &facts)
{
    ExifBuilder builder;
    if (!facts.make.isEmpty())
        builder.addAscii(EXIF_IFD_0, EXIF_TAG_MAKE, facts.make);
    if (!facts.model.isEmpty())
        builder.addAscii(EXIF_IFD_0, EXIF_TAG_MODEL, facts.model);
    if (!facts.dateTimeOriginal.isEmpty())
        builder.addAscii(EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, facts.dateTimeOriginal);
    if (facts.exposureSeconds > 0)
        builder.addRationals(EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, {facts.exposureSeconds});
    if (facts.fNumber > 0)
        builder.addRationals(EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, {facts.fNumber});
    // The tag is a 16-bit SHORT, so a higher speed such as 102400 is stored as 65535 rather than
    // wrapping round.
    if (facts.iso > 0)
        builder.addShort(EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, quint16(std::min(facts.iso, 65535)));
    if (facts.focalLength > 0)
        builder.addRationals(EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, {facts.focalLength});
    if (facts.position) {
        const CameraFacts::Position &p = *facts.position;
        // libexif defines the GPS tags as plain numbers, hence the casts to ExifTag.
        builder.addBytes(EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_VERSION_ID), {2, 2, 0, 0});
        builder.addAscii(EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE_REF), QString(QChar(p.latitudeRef)));
        // Exif takes degrees, minutes and seconds as three rationals without a sign; the reference
        // letter written before says which hemisphere is meant.
        builder.addRationals(EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LATITUDE), {p.latitude[0], p.latitude[1], p.latitude[2]});
        builder.addAscii(EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LONGITUDE_REF), QString(QChar(p.longitudeRef)));
        builder.addRationals(EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_LONGITUDE), {p.longitude[0], p.longitude[1], p.longitude[2]});
        if (p.altitude != 0) {
            // The sign goes into the reference, 1 meaning below sea level: -12.5 is stored as
            // reference 1 and 125000/10000.
            builder.addBytes(EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_ALTITUDE_REF), {static_cast<unsigned char>(p.altitude < 0 ? 1 : 0)});
            builder.addRationals(EXIF_IFD_GPS, ExifTag(EXIF_TAG_GPS_ALTITUDE), {std::abs(p.altitude)});
        }
    }
    return builder.save();
}

// Collects the descriptive, Exif and GPS tags of a TIFF file into a new block. The result is empty
// when the file is no readable TIFF or has none of them.
QByteArray exifOfTIFFFile(const QString &path)
{
    TIFFDirectoryReader reader(path);
    if (!reader.isValid())
        return {};
    // Built in the file's byte order, so that addRaw() can copy the values without swapping bytes.
    ExifBuilder builder(reader.byteOrder());
    quint32 exifDirectory = 0;
    quint32 gpsDirectory = 0;
    // This pass also notes where the other two directories are. The pointers themselves are not
    // copied: libexif writes new ones that fit the new block.
    for (const TIFFDirectoryReader::Entry &entry : reader.directory(reader.firstDirectory())) {
        if (entry.tag == kExifDirectoryTag)
            exifDirectory = entry.asOffset;
        else if (entry.tag == kGPSDirectoryTag)
            gpsDirectory = entry.asOffset;
        else if (isDescriptiveTag(entry.tag))
            builder.addRaw(EXIF_IFD_0, ExifTag(entry.tag), entry.format, entry.count, entry.value);
    }
    // If no pointer was found the offset is still 0, and the list is empty.
    for (const TIFFDirectoryReader::Entry &entry : reader.directory(exifDirectory)) {
        if (entry.tag != kInteroperabilityDirectoryTag && entry.tag != kMakerNoteTag && entry.tag != kGPSDirectoryTag)
            builder.addRaw(EXIF_IFD_EXIF, ExifTag(entry.tag), entry.format, entry.count, entry.value);
    }
    for (const TIFFDirectoryReader::Entry &entry : reader.directory(gpsDirectory))
        builder.addRaw(EXIF_IFD_GPS, ExifTag(entry.tag), entry.format, entry.count, entry.value);
    return builder.isEmpty() ? QByteArray() : builder.save();
}

// True as soon as the GPS directory has any entry, even if it is not a coordinate. Data that
// cannot be parsed into such an entry counts as having none.
bool exifHasGPS(const QByteArray &exif)
{
    if (exif.isEmpty())
        return false;
    std::unique_ptr<ExifData, ExifDataDeleter> data(
        exif_data_new_from_data(reinterpret_cast<const unsigned char *>(exif.constData()), unsigned(exif.size())));
    return data && data->ifd[EXIF_IFD_GPS] && data->ifd[EXIF_IFD_GPS]->count > 0;
}

// Goes by the profile's colour space field at byte 16 and by its name, not by its colour values: a
// description such as "sRGB IEC61966-2.1" matches, and a profile without a readable description
// does not.
bool isSRGBProfile(const QByteArray &icc)
{
    if (icc.size() < 132 || icc.mid(16, 4) != "RGB ")
        return false;
    return iccDescription(icc).contains(QLatin1String("sRGB"), Qt::CaseInsensitive);
}

} // namespace Tamble::ImageMetadata
