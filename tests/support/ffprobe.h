#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Reading media files back with the ffprobe command line, the reference the media tests hold the
// program's outputs against.
namespace Tamble::Testing {

// ffprobe's JSON for a file with the given sections ("-show_streams", ...), or an empty object
// when ffprobe cannot read it.
QJsonObject ffprobe(const QString &path, const QStringList &extra = {});

// A number ffprobe prints as a string or as a number.
double jsonNumber(const QJsonValue &value);
// "30000/1001" as a number; 0 for what is not a fraction.
double rational(const QString &text);

// What the media tests ask of a written file, read by ffprobe.
struct ProbedStream
{
    QString type;  // "video", "audio", "subtitle", "data"
    QString codec; // FFmpeg's codec name
    QString tag;   // the sample entry, "avc1"
    QString profile;
    QString pixelFormat;
    QString colorTransfer;
    QString colorPrimaries;
    int width = 0;
    int height = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0; // raw sample depth of PCM and FLAC
    int frames = 0;        // counted, with "counted" probes only
    double rotation = 0;   // degrees, from the display matrix
    bool attachedPicture = false;
};

struct ProbedFile
{
    bool readable = false;
    QString formatName;
    double durationSeconds = 0;
    QList<ProbedStream> streams;
    QJsonObject tags; // the container's metadata
    int chapters = 0;

    QList<ProbedStream> ofType(const QString &type) const;
};

// Streams, format, chapters and, with `countFrames`, each stream's decoded frame count.
ProbedFile probeFile(const QString &path, bool countFrames = false);

// What the ffmpeg command line says, at its error level, when it decodes every stream of a file
// to its end: empty for a file that decodes whole.
QString decodingErrors(const QString &path);

} // namespace Tamble::Testing
