/*
 * Runs ffprobe and ffmpeg as separate programs and turns their output into values tests can
 * compare. probeFile asks for streams, format and chapters and fills its result from the JSON; a
 * failed probe arrives as an empty object and ends there. Answers about fixtures are shared across
 * the process behind a mutex. decodingErrors has ffmpeg decode the file and returns what it
 * complains about.
 */
#include "support/ffprobe.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QProcess>

namespace Tamble::Testing {

QJsonObject ffprobe(const QString &path, const QStringList &extra)
{
    // Starting ffprobe costs far more than its reading (it loads some 250 libraries). The fixtures
    // never change during a run, so what it says of one is kept for the next question.
    static QMutex lock;
    static QHash<QStringList, QJsonObject> fixtures;
    // The extra arguments are part of the key, as the same file gives a different answer with
    // `-count_frames` than without.
    const QStringList key = QStringList{path} + extra;
    // The closing slash keeps out a sibling folder whose name merely begins the same way.
    const bool fixture = QFileInfo(path).absoluteFilePath().startsWith(QStringLiteral(TAMBLE_FIXTURES_DIR "/"));
    if (fixture) {
        // Held for the lookup only, not while ffprobe runs. Two threads may therefore probe the
        // same fixture at once, and the later insert just replaces an equal answer.
        const QMutexLocker locker(&lock);
        if (const auto found = fixtures.constFind(key); found != fixtures.cend())
            return *found;
    }
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  QStringList{QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-of"), QStringLiteral("json")}
                      + extra + QStringList{path});
    // Waits without a time limit; the wait also fails when the program could not be started.
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return {};
    const QJsonObject json = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // Failures are not kept, so the next call tries again.
    if (fixture && !json.isEmpty()) {
        const QMutexLocker locker(&lock);
        fixtures.insert(key, json);
    }
    return json;
}

double jsonNumber(const QJsonValue &value)
{
    // ffprobe writes some numbers as JSON strings, such as a duration of "12.5", and others as
    // plain numbers. A missing value gives 0.
    return value.isString() ? value.toString().toDouble() : value.toDouble();
}

double rational(const QString &text)
{
    const QStringList parts = text.split(u'/');
    // 30000/1001 gives about 29.97; 0/0, or text without a slash, gives 0.
    if (parts.size() != 2 || parts[1].toDouble() == 0)
        return 0;
    return parts[0].toDouble() / parts[1].toDouble();
}

QList<ProbedStream> ProbedFile::ofType(const QString &type) const
{
    QList<ProbedStream> found;
    for (const ProbedStream &stream : streams) {
        // ffprobe reports cover art as a video stream, so without this check a song with a cover
        // would seem to have video.
        if (stream.type == type && !stream.attachedPicture)
            found.append(stream);
    }
    return found;
}

ProbedFile probeFile(const QString &path, bool countFrames)
{
    QStringList arguments{QStringLiteral("-show_streams"), QStringLiteral("-show_format"), QStringLiteral("-show_chapters")};
    // Makes ffprobe read through the streams to count frames; without it nb_read_frames is missing
    // and `frames` is 0.
    if (countFrames)
        arguments.append(QStringLiteral("-count_frames"));
    const QJsonObject json = ffprobe(path, arguments);
    ProbedFile file;
    if (json.isEmpty())
        return file;
    file.readable = true;
    const QJsonObject format = json[u"format"].toObject();
    file.formatName = format[u"format_name"].toString();
    file.durationSeconds = jsonNumber(format[u"duration"]);
    file.tags = format[u"tags"].toObject();
    file.chapters = int(json[u"chapters"].toArray().size());
    for (const QJsonValue &value : json[u"streams"].toArray()) {
        const QJsonObject s = value.toObject();
        ProbedStream stream;
        stream.type = s[u"codec_type"].toString();
        stream.codec = s[u"codec_name"].toString();
        stream.tag = s[u"codec_tag_string"].toString();
        stream.profile = s[u"profile"].toString();
        stream.pixelFormat = s[u"pix_fmt"].toString();
        stream.colorTransfer = s[u"color_transfer"].toString();
        stream.colorPrimaries = s[u"color_primaries"].toString();
        stream.width = s[u"width"].toInt();
        stream.height = s[u"height"].toInt();
        stream.channels = s[u"channels"].toInt();
        stream.sampleRate = int(jsonNumber(s[u"sample_rate"]));
        stream.bitsPerSample = int(jsonNumber(s[u"bits_per_raw_sample"]));
        // Not every codec reports raw sample bits, so the container-level figure fills in when
        // they are missing or 0.
        if (stream.bitsPerSample == 0)
            stream.bitsPerSample = s[u"bits_per_sample"].toInt();
        stream.frames = int(jsonNumber(s[u"nb_read_frames"]));
        stream.attachedPicture = s[u"disposition"].toObject()[u"attached_pic"].toInt() != 0;
        for (const QJsonValue &entry : s[u"side_data_list"].toArray()) {
            if (entry.toObject().contains(u"rotation"))
                stream.rotation = jsonNumber(entry.toObject()[u"rotation"]);
        }
        file.streams.append(stream);
    }
    return file;
}

QString decodingErrors(const QString &path)
{
    QProcess process;
    // The null output discards the decoded frames, and `-nostdin` keeps ffmpeg from waiting on the
    // terminal.
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                        QStringLiteral("error"), QStringLiteral("-i"), path,
                                                        QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!process.waitForFinished(-1))
        return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromUtf8(process.readAllStandardError()).trimmed();
    // Empty text means the file decoded without errors, so a failure that printed nothing needs a
    // message of its own.
    if (process.exitCode() != 0 && errors.isEmpty())
        return QStringLiteral("ffmpeg exited with %1").arg(process.exitCode());
    return errors;
}

} // namespace Tamble::Testing
