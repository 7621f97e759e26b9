#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Short clips made by the ffmpeg command line, and the pictures in them as ffmpeg decodes them: the
// reference against which the media tests hold every picture the program places in an output.
namespace Tamble::Testing {

// One clip: its file name, ffmpeg's inputs and the options of its output.
struct ClipRecipe
{
    QString name;
    QStringList inputs;  // "-f", "lavfi", "-i", "testsrc2=..."
    QStringList options; // codecs and container
};

// Makes the clips in `folder`: those with the same inputs several to one ffmpeg, a few ffmpeg
// processes at a time, each awaited to its end however long a busy machine takes. What ffmpeg said
// of each batch it could not make, with the clips' names; empty when all were made.
QStringList makeClips(const QString &folder, const QList<ClipRecipe> &clips);

// The pictures of every clip of everyVideoShape(): 30 of this size, 25 a second, a key picture every
// 10th, two B pictures between references.
inline constexpr int kClipPictures = 30;
inline constexpr int kClipPicturesPerSecond = 25;
inline constexpr double kClipSeconds = double(kClipPictures) / kClipPicturesPerSecond;
inline constexpr int kClipKeyInterval = 10;
inline constexpr QSize kClipSize{128, 96};

// Moving test pictures (a clock, a count, shapes that travel) with a tone, in each codec, container and
// group-of-pictures shape that cameras, broadcast recorders, phones and the web write and that the
// program takes: H.264, HEVC and MPEG-2 in .ts, .m2ts, .mts, .mp4 and .mov, each with open and closed
// groups of pictures; VP9 in .mp4; AV1 in .mp4 with key frames and with forward key frames (AV1's open
// groups). Named "<codec>_<open|closed>.<extension>".
QList<ClipRecipe> everyVideoShape();

// One decoded picture and where it stands on its file's timeline (the file's start time taken off).
struct DecodedPicture
{
    double seconds = 0;
    QImage image; // RGB888
};

// Every picture of the first video track of each file (a movie, a GIF or a single image), decoded
// by the ffmpeg command line from the file's start without a seek and scaled to `size`, a few files
// at a time; in the order of `paths`. Empty for a file ffmpeg cannot read.
QList<QList<QImage>> decodedImages(const QStringList &paths, QSize size);
// The same with each picture's time on its file's timeline (the file's start time taken off); empty
// for a file whose times cannot be read.
QList<QList<DecodedPicture>> decodedPictures(const QStringList &paths, QSize size);
QList<DecodedPicture> decodedPictures(const QString &path, QSize size);

// The index of the picture a player shows from `seconds` on: the first at or after it, else the
// last; -1 for no pictures.
qsizetype pictureFrom(const QList<DecodedPicture> &pictures, double seconds);
// The index of the picture on screen at `seconds`: the last that starts no later than it, else the
// first; -1 for no pictures.
qsizetype pictureShownAt(const QList<DecodedPicture> &pictures, double seconds);

// The peak signal-to-noise ratio of two pictures of the same size over their red, green and blue, in
// dB: some 12 for unrelated pictures, 35 and more for a picture and a good lossy copy of it; 99 for
// identical pictures and 0 for pictures of different sizes.
double psnr(const QImage &a, const QImage &b);

// The index of the picture most like `image`, and how alike they are (PSNR); -1 for no pictures.
std::pair<qsizetype, double> closestPicture(const QList<DecodedPicture> &pictures, const QImage &image);

} // namespace Tamble::Testing
