#pragma once

#include <QByteArray>
#include <QColor>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

// Reading converted images back with decoders the pipeline does not use for writing them (libvips'
// loaders, Qt's BMP reader, exiftool), so a check does not merely restate the writer.
namespace Tamble::Testing::Images {

// The container the bytes are, by their signature: "jpeg", "png", "gif", "tiff", "webp", "bmp",
// "heic", "avif", or empty.
QString sniffType(const QByteArray &bytes);

struct ReadBack
{
    bool ok = false;
    int width = 0; // of one frame
    int height = 0;
    int frames = 1;
    std::vector<int> delays; // milliseconds, when the format has them
    int loop = -1;           // as libvips reports it, -1 when absent
    QByteArray icc;
    bool eightBit = false;
    bool hasAlpha = false;
};
ReadBack readBack(const QByteArray &bytes);

// The colour of frame 0 at a point given as fractions of its width and height, as 8-bit sRGB.
QColor colourAt(const QByteArray &bytes, double fx, double fy);

// exiftool's reading of the files (tags grouped by location, "-G1"), one object per file in order.
// Empty when exiftool is not installed.
std::vector<QJsonObject> exiftool(const QStringList &files);
bool hasExiftool();

} // namespace Tamble::Testing::Images
