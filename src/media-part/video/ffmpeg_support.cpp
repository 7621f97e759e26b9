#include "media-part/video/ffmpeg_support.h"

#include "pipelines/work_threads.h"
#include "platform/file_name.h"
#include "platform/log.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

extern "C" {
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace Tamble::FFmpeg {
namespace {

// The demuxers of the types intake accepts: MP4 and QuickTime (with M4A, 3GPP), MPEG program and
// transport streams, MP3, AAC, WAV, AIFF, Core Audio, FLAC and Ogg.
constexpr const char *kDemuxers = "mov,mpeg,mpegts,mpegvideo,mp3,aac,wav,aiff,caf,flac,ogg";

struct Gauge
{
    std::atomic<int> live{0};
    std::atomic<int> peak{0};

    void up()
    {
        const int now = ++live;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    void down() { --live; }
};

Gauge &inputs()
{
    static Gauge gauge;
    return gauge;
}

Gauge &frames()
{
    static Gauge gauge;
    return gauge;
}

std::atomic<int> g_openings{0};
std::atomic<int> g_probedOpenings{0};

// Whether the header alone names the codec of every picture and sound stream, and the file's
// length. (Data tracks such as timecodes have no codec FFmpeg knows, however far it reads.)
bool headerDescribes(const AVFormatContext &input)
{
    if ((input.ctx_flags & AVFMTCTX_NOHEADER) || input.nb_streams == 0)
        return false;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVCodecParameters &stream = *input.streams[i]->codecpar;
        const bool media = stream.codec_type == AVMEDIA_TYPE_VIDEO || stream.codec_type == AVMEDIA_TYPE_AUDIO;
        if (media && stream.codec_id == AV_CODEC_ID_NONE)
            return false;
    }
    return durationSeconds(input) > 0;
}

// What tells a file apart from the one an opening was probed from: replaced, grown, or written to.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileIdentity &other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
            && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat st {};
    if (::stat(FileName::encode(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

void closeKept(AVFormatContext *context)
{
    // Kept openings are not counted live (see keepProbed): closed without the deleter's count.
    avformat_close_input(&context);
}

// The probed openings held for the next stage, oldest first, and the thread that closes each when
// its time is up. It lives as long as the process: work still under way when the process ends may
// yet hand it an opening.
class KeptInputs
{
public:
    void keep(AVFormatContext *context, const QString &path, const FileIdentity &identity)
    {
        AVFormatContext *dropped = nullptr;
        {
            std::lock_guard lock(m_lock);
            if (m_entries.size() >= size_t(kKeptInputs)) {
                dropped = m_entries.front().context;
                m_entries.pop_front();
            }
            m_entries.push_back({context, path, identity, Clock::now() + std::chrono::seconds(kKeptSeconds)});
            if (!m_closer.joinable()) {
                m_ending = false;
                m_closer = std::thread([this] { closeWhenDue(); });
            }
        }
        m_wake.notify_all();
        if (dropped)
            closeKept(dropped);
    }

    AVFormatContext *take(const QString &path)
    {
        std::unique_lock lock(m_lock);
        auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.path == path; });
        if (found == m_entries.end())
            return nullptr;
        Entry entry = *found;
        m_entries.erase(found);
        lock.unlock();
        if (identityOf(path) == std::optional<FileIdentity>(entry.identity))
            return entry.context;
        closeKept(entry.context);
        return nullptr;
    }

    // Closes every held opening at once and ends the closing thread, so that no code of this part
    // runs any more: called before the part is unloaded, with no other call in it.
    void closeAll()
    {
        std::deque<Entry> entries;
        {
            std::lock_guard lock(m_lock);
            entries.swap(m_entries);
            m_ending = true;
        }
        m_wake.notify_all();
        if (m_closer.joinable())
            m_closer.join();
        for (Entry &entry : entries)
            closeKept(entry.context);
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry
    {
        AVFormatContext *context = nullptr;
        QString path;
        FileIdentity identity;
        Clock::time_point due;
    };

    void closeWhenDue()
    {
        std::unique_lock lock(m_lock);
        while (!m_ending) {
            if (m_entries.empty()) {
                m_wake.wait(lock);
                continue;
            }
            // A copy: the entry may be taken while this waits.
            if (const Clock::time_point due = m_entries.front().due; due > Clock::now()) {
                m_wake.wait_until(lock, due);
                continue;
            }
            AVFormatContext *due = m_entries.front().context;
            m_entries.pop_front();
            lock.unlock();
            closeKept(due);
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Entry> m_entries;
    std::thread m_closer;
    bool m_ending = false;
};

KeptInputs &keptInputs()
{
    static KeptInputs *const kept = new KeptInputs;
    return *kept;
}

void logLine(void *object, int level, const char *format, va_list arguments)
{
    if (level > AV_LOG_WARNING || !Log::convert().isDebugEnabled())
        return;
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &printPrefix);
    qCDebug(Log::convert).noquote() << QString::fromUtf8(line).trimmed();
}

} // namespace

void InputDeleter::operator()(AVFormatContext *context) const
{
    avformat_close_input(&context);
    inputs().down();
}

void FrameDeleter::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
    frames().down();
}

void routeLogging()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(logLine); });
}

void unrouteLogging()
{
    av_log_set_callback(av_log_default_callback);
}

void closeKeptInputs()
{
    keptInputs().closeAll();
}

const AVInputFormat *evidentDemuxer(const QString &path)
{
    const int fd = ::open(FileName::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    unsigned char head[12] = {};
    const ssize_t read = ::read(fd, head, sizeof head);
    ::close(fd);
    if (read != ssize_t(sizeof head))
        return nullptr;
    const auto at = [&](int offset, const char *tag) { return std::memcmp(head + offset, tag, 4) == 0; };
    if (at(4, "ftyp"))
        return av_find_input_format("mov");
    if (at(0, "RIFF") && at(8, "WAVE"))
        return av_find_input_format("wav");
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")))
        return av_find_input_format("aiff");
    if (at(0, "fLaC"))
        return av_find_input_format("flac");
    return nullptr;
}

Input openInput(const QString &path, Probing probing)
{
    routeLogging();
    if (probing == Probing::streams) {
        if (AVFormatContext *kept = keptInputs().take(path)) {
            inputs().up();
            return Input(kept);
        }
    }
    // The explicit protocol keeps a colon in a file name from being read as another protocol.
    const QByteArray url = "file:" + FileName::encode(path);
    const auto open = [&url](const AVInputFormat *format) {
        AVFormatContext *context = nullptr;
        AVDictionary *options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        av_dict_set(&options, "format_whitelist", kDemuxers, 0);
        // Reading ahead ends once every stream is described, or at these bounds: a stream still
        // undescribed then keeps what its header says.
        av_dict_set_int(&options, "probesize", kProbeBytes, 0);
        av_dict_set_int(&options, "analyzeduration", kProbeSeconds * AV_TIME_BASE, 0);
        const int opened = avformat_open_input(&context, url.constData(), format, &options);
        av_dict_free(&options);
        return opened < 0 ? nullptr : context;
    };
    // FFmpeg's probing hands the first bytes to every demuxer it has, the module-music one among
    // them: its library stays loaded with the code that ran (about 1 MB in the window) after the
    // media part is unloaded, as a library with unique symbols is never unloaded. A file that names
    // its demuxer is opened with it; one that then does not open is probed as any other.
    const AVInputFormat *evident = evidentDemuxer(path);
    AVFormatContext *context = evident ? open(evident) : nullptr;
    if (!context)
        context = open(nullptr);
    if (!context)
        return nullptr;
    inputs().up();
    ++g_openings;
    Input input(context);
    if (probing != Probing::streams && headerDescribes(*input))
        return input;
    if (probing == Probing::headerOnly)
        return nullptr;
    ++g_probedOpenings;

    // Stream information may need a few decoded frames; those decoders get the same limits, and
    // one thread: a frame-threaded decoder starts a context per thread for the one frame it needs.
    std::vector<AVDictionary *> streamOptions(input->nb_streams, nullptr);
    for (AVDictionary *&dictionary : streamOptions) {
        av_dict_set_int(&dictionary, "max_pixels", kMaxPixelsPerFrame, 0);
        av_dict_set_int(&dictionary, "max_samples", kMaxSamplesPerFrame, 0);
        av_dict_set_int(&dictionary, "threads", 1, 0);
    }
    const int found = avformat_find_stream_info(input.get(), streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary *&dictionary : streamOptions)
        av_dict_free(&dictionary);
    if (found < 0)
        return nullptr;
    return input;
}

void keepProbed(Input input, const QString &path)
{
    const std::optional<FileIdentity> identity = input ? identityOf(path) : std::nullopt;
    if (!identity)
        return;
    inputs().down();
    keptInputs().keep(input.release(), path, *identity);
}

CodecContext openDecoder(const AVStream &stream, int threads)
{
    return openDecoder(*stream.codecpar, stream.time_base, threads);
}

CodecContext openDecoder(const AVCodecParameters &parameters, AVRational timeBase, int threads)
{
    routeLogging();
    const AVCodec *codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec)
        return nullptr;
    CodecContext context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), &parameters) < 0)
        return nullptr;
    context->max_pixels = kMaxPixelsPerFrame;
    context->max_samples = kMaxSamplesPerFrame;
    context->thread_count = threads > 0 ? threads : WorkThreads::current();
    context->pkt_timebase = timeBase;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return nullptr;
    return context;
}

bool isPicture(const AVStream &stream)
{
    return stream.disposition & (AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_TIMED_THUMBNAILS);
}

int primaryVideoStream(const AVFormatContext &input)
{
    int first = -1;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream &stream = *input.streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_VIDEO || isPicture(stream))
            continue;
        // FFmpeg marks the enabled track default.
        if (stream.disposition & AV_DISPOSITION_DEFAULT)
            return int(i);
        if (first < 0)
            first = int(i);
    }
    return first;
}

QList<int> audioStreams(const AVFormatContext &input)
{
    QList<int> streams;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVCodecParameters &parameters = *input.streams[i]->codecpar;
        if (parameters.codec_type == AVMEDIA_TYPE_AUDIO && parameters.codec_id != AV_CODEC_ID_NONE)
            streams.append(int(i));
    }
    return streams;
}

double durationSeconds(const AVFormatContext &input)
{
    if (input.duration != AV_NOPTS_VALUE && input.duration > 0)
        return double(input.duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        const AVStream *stream = input.streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest, double(stream->duration) * av_q2d(stream->time_base));
    }
    return longest;
}

int64_t startOffset(const AVFormatContext &input, const AVStream &stream)
{
    if (input.start_time == AV_NOPTS_VALUE)
        return 0;
    return av_rescale_q(input.start_time, AVRational{1, AV_TIME_BASE}, stream.time_base);
}

AffineTransform displayTransform(const AVStream &stream)
{
    size_t size = 0;
    const auto *matrix =
        reinterpret_cast<const int32_t *>(av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(int32_t))
        return AffineTransform::identity();
    // The display matrix holds a, b, u / c, d, v / tx, ty, w with all but u, v, w in 16.16.
    constexpr double unit = 65536.0;
    return {matrix[0] / unit, matrix[1] / unit, matrix[3] / unit, matrix[4] / unit, matrix[6] / unit, matrix[7] / unit};
}

namespace {

// Common encryption and the older protected sample entries of MP4 files, by the first sample
// entry of every track (moov/trak/mdia/minf/stbl/stsd).
bool hasEncryptedSampleEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const auto moov = MediaFacts::findBox("moov", file, 0, file.size());
    if (!moov)
        return false;
    for (auto trak = MediaFacts::findBox("trak", file, moov->start, moov->end); trak;
         trak = MediaFacts::findBox("trak", file, trak->end, moov->end)) {
        std::optional<MediaFacts::BoxRange> range = trak;
        for (const char *type : {"mdia", "minf", "stbl", "stsd"}) {
            range = MediaFacts::findBox(type, file, range->start, range->end);
            if (!range)
                break;
        }
        // The sample entries follow version, flags and the entry count.
        if (!range || range->end - range->start < 16)
            continue;
        file.seek(range->start + 8);
        const QByteArray entry = file.read(8).mid(4);
        if (entry == "encv" || entry == "enca" || entry == "drmi" || entry == "drms")
            return true;
    }
    return false;
}

} // namespace

bool hasProtectedContent(const AVFormatContext &input, const QString &path)
{
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        if (av_stream_get_side_data(input.streams[i], AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr))
            return true;
    }
    return hasEncryptedSampleEntry(path);
}

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

Packet makePacket()
{
    return Packet(av_packet_alloc());
}

Frame makeFrame()
{
    AVFrame *frame = av_frame_alloc();
    if (frame)
        frames().up();
    return Frame(frame);
}

Census census()
{
    return {inputs().live.load(), inputs().peak.load(), frames().live.load(), frames().peak.load(),
            g_openings.load(), g_probedOpenings.load()};
}

void resetCensusPeaks()
{
    inputs().peak = inputs().live.load();
    frames().peak = frames().live.load();
    g_openings = 0;
    g_probedOpenings = 0;
}

} // namespace Tamble::FFmpeg
