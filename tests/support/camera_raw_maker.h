#pragma once

#include <QByteArray>

namespace Tamble::Testing {

// A camera raw made in code: an uncompressed Bayer DNG (RGGB, a soft gradient) with the tags a
// raw decoder needs, in strips. Damage comes from where the strips' offsets point.
struct CameraRawShape
{
    enum class Strips {
        inFile,       // every strip where its offset says
        firstOutside, // the first strip's offset points past the end of the file
        laterOutside, // the first strip is in place; every later one points past the end
        allOutside,   // every strip points past the end
    };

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
};

QByteArray cameraRaw(const CameraRawShape &shape = {});

} // namespace Tamble::Testing
