#pragma once

#include <QByteArray>

namespace Tamble::Testing {

// A camera raw made in code: a Bayer DNG (RGGB, a soft gradient) with the tags a raw decoder
// needs, in strips or tiles, uncompressed or as lossless JPEG (as most cameras' DNG files are).
// Damage comes from where the pieces' offsets point, or from cutting the file short.
struct CameraRawShape
{
    // Strips, or tiles where the shape has them.
    enum class Strips {
        inFile,       // every strip where its offset says
        firstOutside, // the first strip's offset points past the end of the file
        laterOutside, // the first strip is in place; every later one points past the end
        allOutside,   // every strip points past the end
    };
    enum class Compression { none, losslessJPEG };

    int width = 96;
    int height = 64;
    int bitsPerSample = 16; // 16, or 8 (one byte a sample)
    int rowsPerStrip = 8;
    Strips strips = Strips::inFile;
    // The data of strips that point outside is left out of the file.
    bool dropOutsideData = true;
    // IFD 0 a small RGB preview and the mosaic in a sub-IFD, as cameras write DNG files.
    bool previewFirst = false;
    // Bytes of other data after everything else (a large preview, maker notes, padding).
    int trailingBytes = 0;
    // Tiles of this size in place of strips (0: strips).
    int tileSize = 0;
    Compression compression = Compression::none; // lossless JPEG takes 16-bit samples only
};

QByteArray cameraRaw(const CameraRawShape &shape = {});
// Where the sensor data of cameraRaw(shape) begins: what comes before it is header and preview.
qsizetype cameraRawDataStart(const CameraRawShape &shape = {});

} // namespace Tamble::Testing
