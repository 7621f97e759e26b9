#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Small editors of the metadata blocks an image file carries (EXIF, IPTC, XMP, ICC), for the edits
// the image library cannot make itself. Each works on bytes and never fails: a block it cannot
// understand is passed back as it came, or dropped where the caller asks for a result or nothing.
namespace Tamble::ImageMetadata {

// The IPTC block without the five location datasets of the application record (city 2:90,
// sub-location 2:92, province or state 2:95, country code 2:100, country name 2:101). Accepts a
// bare IIM stream or a Photoshop resource block ("Photoshop 3.0"), whose IPTC digest is dropped
// when the IPTC changed. Empty when no dataset is left.
QByteArray iptcWithoutLocation(const QByteArray &block);

// The XMP packet without the properties that describe the stored pixels rather than the picture
// (tiff:Orientation, exif:PixelXDimension, exif:PixelYDimension, tiff:ImageWidth,
// tiff:ImageLength), which a converted image would otherwise contradict. None when the packet is
// not well-formed XML.
std::optional<QByteArray> xmpWithoutLayoutTags(const QByteArray &packet);

// The JPEG file with its EXIF segment replaced by `exif` ("Exif\0\0" and a TIFF structure), or
// removed when `exif` is empty. A file without an EXIF segment gets one after its JFIF header.
// Bytes that are not a JPEG file come back unchanged.
QByteArray jpegWithExif(const QByteArray &jpeg, const QByteArray &exif);

// An EXIF block that holds only the orientation tag, with value 1.
QByteArray orientationOnlyExif();

// What a camera raw file tells about its shot, carried into the EXIF of its conversions.
struct CameraFacts
{
    QString make;
    QString model;
    QString dateTimeOriginal; // "YYYY:MM:DD HH:MM:SS"
    int iso = 0;
    double exposureSeconds = 0;
    double fNumber = 0;
    double focalLength = 0;
    struct Position
    {
        double latitude[3] = {0, 0, 0}; // degrees, minutes, seconds
        char latitudeRef = 'N';
        double longitude[3] = {0, 0, 0};
        char longitudeRef = 'E';
        double altitude = 0;
    };
    std::optional<Position> position;
};

// An EXIF block with the facts that are known (a zero or empty fact is left out).
QByteArray exifFromCameraFacts(const CameraFacts &facts);

// The EXIF a TIFF file keeps in its own directories, which the image library does not read: the
// descriptive tags of its first directory (description, make, model, software, date, artist,
// copyright) with its Exif and GPS directories, in the file's byte order. The maker's note is left
// out: its offsets point into the TIFF file and would point nowhere in another. Empty when the file
// is not a TIFF or holds none of these.
QByteArray exifOfTIFFFile(const QString &path);

// Whether an EXIF block holds a GPS directory with tags in it.
bool exifHasGPS(const QByteArray &exif);

// Whether an ICC profile describes sRGB (an RGB profile whose description names sRGB).
bool isSRGBProfile(const QByteArray &icc);

} // namespace Tamble::ImageMetadata
