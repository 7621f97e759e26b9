/*
 * Makes short clips with ffmpeg and reads them back as timed pictures that tests can look up and
 * compare. Every tool run is a `Command` that `runAll` carries out, reporting failures by the
 * command's index, which callers map back to clips or paths. Decoding joins two runs by position:
 * ffprobe's times and ffmpeg's raw pictures. Both are written beside the decoded file under names
 * made from its path and removed once read, so the folder must be writable and a path must not be
 * decoded twice at the same time, nor stand twice in one list.
 */
#include "support/video_clips.h"

#include "support/ffprobe.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <cstring>
#include <deque>
#include <memory>

namespace Tamble::Testing {
namespace {

// One run of a command-line tool; its standard output goes to `output` when one is named.
struct Command
{
    QString program;
    QStringList arguments;
    // Empty throws the standard output away.
    QString output;
    // Empty keeps this process's own directory.
    QString workingDirectory;
};

// Runs the commands a few at a time, each awaited to its end with no bound: a tool that takes long
// on a busy machine is slow, not wrong. What each failed command said, by its index.
QMap<qsizetype, QString> runAll(const QList<Command> &commands)
{
    constexpr size_t kAtOnce = 4;
    QMap<qsizetype, QString> failures;
    // In order of starting. Each process carries its command's index, since the failures are keyed
    // by it.
    std::deque<std::pair<qsizetype, std::unique_ptr<QProcess>>> running;
    const auto awaitOldest = [&] {
        auto [index, process] = std::move(running.front());
        running.pop_front();
        process->waitForFinished(-1);
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            failures.insert(index, QString::fromUtf8(process->readAllStandardError()).trimmed() + process->errorString());
    };
    for (qsizetype i = 0; i < commands.size(); ++i) {
        // Waits for the oldest process, not for whichever ends first: a later one that is already
        // done keeps its place until its turn comes.
        if (running.size() == kAtOnce)
            awaitOldest();
        const Command &command = commands[i];
        auto process = std::make_unique<QProcess>();
        if (!command.workingDirectory.isEmpty())
            process->setWorkingDirectory(command.workingDirectory);
        // Goes to a file or the null device, not through a pipe: nobody reads from a process that
        // waits its turn here, and a full pipe would stop it.
        process->setStandardOutputFile(command.output.isEmpty() ? QProcess::nullDevice() : command.output);
        process->start(command.program, command.arguments);
        running.emplace_back(i, std::move(process));
    }
    while (!running.empty())
        awaitOldest();
    return failures;
}

QStringList lavfi(const QString &source)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
}

} // namespace

QStringList makeClips(const QString &folder, const QList<ClipRecipe> &clips)
{
    // Starting ffmpeg costs more than encoding a short clip.
    constexpr qsizetype kOutputsAtOnce = 8;
    QList<Command> commands;
    // `names[k]` lists the clips that `commands[k]` makes, so that a failure's index leads to
    // them.
    QList<QStringList> names;
    // No step in the loop's head: the inner loop always takes clip `i` itself, so `i` grows by at
    // least one. Ten clips with equal inputs become commands of 8 and 2.
    for (qsizetype i = 0; i < clips.size();) {
        QStringList arguments =
            QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y")}
            + clips[i].inputs;
        QStringList made;
        // Only neighbours share a command: a recipe with other inputs ends the group, even if
        // later ones match again.
        for (qsizetype j = i; j < clips.size() && made.size() < kOutputsAtOnce && clips[j].inputs == clips[i].inputs; ++j) {
            // ffmpeg applies options to the output named after them, so each clip's options must
            // come right before its name.
            arguments += clips[j].options + QStringList{clips[j].name};
            made.append(clips[j].name);
        }
        // Run inside `folder`, so that the bare clip names end up there.
        commands.append({QStringLiteral("ffmpeg"), arguments, {}, folder});
        names.append(made);
        i += made.size();
    }
    QStringList failures;
    // A failed command is reported with all its clips, as its error text does not tell reliably
    // which output was at fault.
    const QMap<qsizetype, QString> failed = runAll(commands);
    for (auto it = failed.cbegin(); it != failed.cend(); ++it)
        failures.append(names[it.key()].join(u", ") + QStringLiteral(": ") + it.value());
    return failures;
}

QList<ClipRecipe> everyVideoShape()
{
    const QString seconds = QString::number(kClipSeconds);
    // Every recipe gets these same inputs, which is what lets `makeClips` put several into one
    // command.
    const QStringList sources =
        lavfi(QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                  .arg(kClipSize.width())
                  .arg(kClipSize.height())
                  .arg(kClipPicturesPerSecond)
                  .arg(seconds))
        + lavfi(QStringLiteral("sine=frequency=440:duration=") + seconds);
    const QString keys = QString::number(kClipKeyInterval);
    // A name without a branch of its own falls through to the AV1 arguments, so a codec added to
    // the loop below needs a branch here too.
    const auto codecArguments = [&](const QString &codec, bool open) -> QStringList {
        // Equal longest and shortest key intervals, with scene detection off, put the key frames
        // at even distances. The B-frames matter as well: without them an open group would be no
        // different from a closed one.
        if (codec == u"h264")
            return {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                    QStringLiteral("-g"), keys, QStringLiteral("-keyint_min"), keys, QStringLiteral("-sc_threshold"),
                    QStringLiteral("0"), QStringLiteral("-bf"), QStringLiteral("2"), QStringLiteral("-x264-params"),
                    open ? QStringLiteral("open-gop=1") : QStringLiteral("open-gop=0")};
        // x265 logs on its own account, whatever ffmpeg's `-v` says, so its level is set here too.
        // Both places of `%1` take the same interval.
        if (codec == u"hevc")
            return {QStringLiteral("-c:v"), QStringLiteral("libx265"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                    QStringLiteral("-tag:v"), QStringLiteral("hvc1"), QStringLiteral("-x265-params"),
                    QStringLiteral("log-level=error:keyint=%1:min-keyint=%1:scenecut=0:bframes=2:open-gop=%2")
                        .arg(keys, open ? QStringLiteral("1") : QStringLiteral("0"))};
        if (codec == u"mpeg2") {
            QStringList arguments{QStringLiteral("-c:v"), QStringLiteral("mpeg2video"), QStringLiteral("-g"), keys,
                                  QStringLiteral("-bf"), QStringLiteral("2"), QStringLiteral("-q:v"), QStringLiteral("3")};
            // The encoder closes its groups only with its scene detection off.
            if (!open)
                arguments += {QStringLiteral("-flags"), QStringLiteral("+cgop"), QStringLiteral("-sc_threshold"),
                              QStringLiteral("1000000000")};
            return arguments;
        }
        // `open` plays no part here, as the loop below asks for closed groups only. The realtime
        // settings give up quality for speed.
        if (codec == u"vp9")
            return {QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"), QStringLiteral("-g"), keys,
                    QStringLiteral("-deadline"), QStringLiteral("realtime"), QStringLiteral("-cpu-used"), QStringLiteral("8")};
        // AV1's open groups start at forward key frames, which MP4 does not mark as sync samples.
        return {QStringLiteral("-c:v"), QStringLiteral("libsvtav1"), QStringLiteral("-g"), keys, QStringLiteral("-preset"),
                QStringLiteral("12"), QStringLiteral("-svtav1-params"),
                open ? QStringLiteral("irefresh-type=1") : QStringLiteral("irefresh-type=2")};
    };
    const auto containerArguments = [](const QString &extension) -> QStringList {
        // Transport streams in 188-byte packets (broadcast) and in the 192-byte packets with a time in
        // front that Blu-ray and camcorders write, with the sound each usually carries.
        if (extension == u"ts")
            return {QStringLiteral("-c:a"), QStringLiteral("mp2"), QStringLiteral("-f"), QStringLiteral("mpegts"),
                    QStringLiteral("-mpegts_m2ts_mode"), QStringLiteral("0")};
        if (extension == u"m2ts" || extension == u"mts")
            return {QStringLiteral("-c:a"), QStringLiteral("ac3"), QStringLiteral("-f"), QStringLiteral("mpegts"),
                    QStringLiteral("-mpegts_m2ts_mode"), QStringLiteral("1")};
        // Every extension not handled above, except "mov", is written as MP4.
        return {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-f"),
                extension == u"mov" ? QStringLiteral("mov") : QStringLiteral("mp4")};
    };

    // Left out: Matroska, which the program does not take; VP9 and AV1 in transport streams, which
    // FFmpeg writes as data streams nothing reads as video, and in QuickTime movies, which FFmpeg
    // refuses to write; VP9 with open groups, which it does not have (each key frame starts afresh).
    QList<ClipRecipe> clips;
    // H.264, HEVC and MPEG-2 give 3 x 5 extensions x 2 kinds of groups = 30 clips, VP9 adds 1 and
    // AV1 adds 2. `makeClips` turns these 33 into five commands.
    for (const char *codec : {"h264", "hevc", "mpeg2", "vp9", "av1"}) {
        const QString name = QString::fromLatin1(codec);
        const bool modern = name == u"vp9" || name == u"av1";
        for (const char *extension : {"ts", "m2ts", "mts", "mp4", "mov"}) {
            if (modern && QByteArrayView(extension) != "mp4")
                continue;
            for (const bool open : {false, true}) {
                if (name == u"vp9" && open)
                    continue;
                // Gives names such as "h264_open.ts"; the extension also chose the container and
                // sound arguments.
                clips.append({QStringLiteral("%1_%2.%3").arg(name, open ? u"open" : u"closed", QString::fromLatin1(extension)),
                              sources, codecArguments(name, open) + containerArguments(QString::fromLatin1(extension))});
            }
        }
    }
    return clips;
}

QList<QList<QImage>> decodedImages(const QStringList &paths, QSize size)
{
    // Several files to one ffmpeg, whose start costs more than decoding a short clip; the pictures go
    // to files beside the decoded ones, so that any number of decoders run at once without waiting to
    // be read. A batch that fails is decoded again file by file, to tell which file failed.
    const auto batch = [&](qsizetype from, qsizetype count) {
        QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y")};
        for (qsizetype i = from; i < from + count; ++i)
            arguments += {QStringLiteral("-i"), paths[i]};
        // Output `i` maps input `i` of this command, not of the whole list: path 8 is input 0 of
        // the second batch. Passthrough writes each decoded picture once, without repeating or
        // dropping any to even out the rate, which keeps the count equal to ffprobe's.
        for (qsizetype i = 0; i < count; ++i) {
            arguments += {QStringLiteral("-map"), QStringLiteral("%1:v:0").arg(i), QStringLiteral("-fps_mode"),
                          QStringLiteral("passthrough"), QStringLiteral("-vf"),
                          QStringLiteral("scale=%1:%2:flags=bicubic").arg(size.width()).arg(size.height()),
                          QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                          paths[from + i] + QStringLiteral(".frames.rgb")};
        }
        return Command{QStringLiteral("ffmpeg"), arguments, {}, {}};
    };
    constexpr qsizetype kFilesAtOnce = 8;
    QList<Command> commands;
    QList<std::pair<qsizetype, qsizetype>> batches;
    for (qsizetype from = 0; from < paths.size(); from += kFilesAtOnce) {
        // The last batch may be shorter: 10 paths give {0, 8} and {8, 2}.
        batches.append({from, std::min(kFilesAtOnce, paths.size() - from)});
        commands.append(batch(batches.last().first, batches.last().second));
    }
    const QMap<qsizetype, QString> failed = runAll(commands);
    QList<Command> again;
    for (auto it = failed.cbegin(); it != failed.cend(); ++it) {
        // The single runs write to the same names as the failed batch and replace what it left
        // there.
        for (qsizetype i = batches[it.key()].first; i < batches[it.key()].first + batches[it.key()].second; ++i)
            again.append(batch(i, 1));
    }
    // The result is not looked at: a file that fails again shows by having no pictures or fewer of
    // them.
    runAll(again);

    // Three bytes a pixel without padding: 320 x 180 makes 172800 bytes a picture.
    const qsizetype bytes = qsizetype(size.width()) * size.height() * 3;
    QList<QList<QImage>> decoded;
    for (const QString &path : paths) {
        const QString rgb = path + QStringLiteral(".frames.rgb");
        const QByteArray raw = readFile(rgb);
        QFile::remove(rgb);
        QList<QImage> images;
        // A cut-off last picture is dropped. An empty size makes `bytes` 0, with which the loop
        // would never advance, so it is not entered.
        for (qsizetype at = 0; bytes > 0 && at + bytes <= raw.size(); at += bytes) {
            QImage image(size, QImage::Format_RGB888);
            // Copied line by line because QImage pads its lines to 4 bytes: at a width of 322 a
            // raw line has 966 bytes, the image's 968.
            for (int y = 0; y < size.height(); ++y)
                std::memcpy(image.scanLine(y), raw.constData() + at + qsizetype(y) * size.width() * 3, size_t(size.width()) * 3);
            images.append(std::move(image));
        }
        decoded.append(std::move(images));
    }
    return decoded;
}

QList<QList<DecodedPicture>> decodedPictures(const QStringList &paths, QSize size)
{
    // ffprobe gives each picture's time; it decodes the file from its start as ffmpeg does and
    // hands out the same pictures in the same order.
    QList<Command> commands;
    for (const QString &path : paths) {
        commands.append({QStringLiteral("ffprobe"),
                         {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-of"), QStringLiteral("json"),
                          QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_frames"),
                          QStringLiteral("-show_entries"), QStringLiteral("frame=best_effort_timestamp_time:format=start_time"),
                          path},
                         path + QStringLiteral(".frames.json"), {}});
    }
    // One command for each path, so a failure's index is the path's index.
    const QMap<qsizetype, QString> failed = runAll(commands);
    const QList<QList<QImage>> images = decodedImages(paths, size);

    QList<QList<DecodedPicture>> decoded;
    for (qsizetype p = 0; p < paths.size(); ++p) {
        const QString json = paths[p] + QStringLiteral(".frames.json");
        const QJsonObject probed = QJsonDocument::fromJson(readFile(json)).object();
        QFile::remove(json);
        const QJsonArray frames = probed[u"frames"].toArray();
        QList<DecodedPicture> pictures;
        // Times and pictures belong together only by position. If their counts differ, the path
        // gets an empty list rather than pictures with wrong times.
        if (!failed.contains(p) && frames.size() == images[p].size()) {
            const QJsonValue start = probed[u"format"][u"start_time"];
            // Times are made relative to the container's start, as transport streams seldom begin
            // at 0: with a start of 1.4, a picture stamped 1.44 gets 0.04.
            const double startSeconds = start.isUndefined() ? 0 : jsonNumber(start);
            for (qsizetype i = 0; i < frames.size(); ++i)
                pictures.append({jsonNumber(frames[i][u"best_effort_timestamp_time"]) - startSeconds, images[p][i]});
        }
        decoded.append(std::move(pictures));
    }
    return decoded;
}

QList<DecodedPicture> decodedPictures(const QString &path, QSize size)
{
    return decodedPictures(QStringList{path}, size).value(0);
}

qsizetype pictureFrom(const QList<DecodedPicture> &pictures, double seconds)
{
    // The first picture at or after the time, with a millisecond's grace for rounding: with
    // pictures at 0, 0.04 and 0.08, a time of 0.0405 still gives index 1, and 0.05 gives 2.
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        if (pictures[i].seconds >= seconds - 1e-3)
            return i;
    }
    // Past the end this is the last picture, and for an empty list -1.
    return pictures.size() - 1;
}

qsizetype pictureShownAt(const QList<DecodedPicture> &pictures, double seconds)
{
    if (pictures.isEmpty())
        return -1;
    // A time before the first picture gives the first one.
    qsizetype shown = 0;
    // The last picture that has begun by then: with pictures at 0, 0.04 and 0.08, a time of 0.05
    // gives index 1, where `pictureFrom` gives 2.
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        // Times come to the microsecond.
        if (pictures[i].seconds <= seconds + 1e-6)
            shown = i;
    }
    return shown;
}

double psnr(const QImage &a, const QImage &b)
{
    // Pictures that cannot be compared count as entirely unlike, not as an error.
    if (a.size() != b.size() || a.isNull())
        return 0;
    const auto rgb = [](const QImage &image) {
        return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    };
    const QImage left = rgb(a);
    const QImage right = rgb(b);
    // Colour values in a line, without the padding, whose bytes must not enter the sum.
    const int row = left.width() * 3;
    // 64 bits, since a large picture's sum outgrows an int: 1920 x 1080 x 3 values can reach about
    // 4 x 10^11.
    qint64 squares = 0;
    for (int y = 0; y < left.height(); ++y) {
        const uchar *p = left.constScanLine(y);
        const uchar *q = right.constScanLine(y);
        for (int x = 0; x < row; ++x) {
            const int d = int(p[x]) - int(q[x]);
            squares += d * d;
        }
    }
    // Equal pictures have no error to divide by; 99 stands in for infinity.
    if (squares == 0)
        return 99;
    const double mean = double(squares) / (double(row) * left.height());
    // In decibels: if every value is off by 1 the mean is 1 and the result about 48.1; black
    // against white gives 0.
    return 10 * std::log10(255.0 * 255.0 / mean);
}

std::pair<qsizetype, double> closestPicture(const QList<DecodedPicture> &pictures, const QImage &image)
{
    // Converted once here, so that `psnr` need not do it again for each picture.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // Starts below `psnr`'s lowest value, 0, so the first picture is always taken and index -1
    // means an empty list. On a tie the earlier picture stays.
    std::pair<qsizetype, double> best{-1, -1};
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const double alike = psnr(pictures[i].image, rgb);
        if (alike > best.second)
            best = {i, alike};
    }
    return best;
}

} // namespace Tamble::Testing
