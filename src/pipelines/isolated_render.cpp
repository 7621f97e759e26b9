#include "pipelines/isolated_render.h"

#include "platform/log.h"
#include "platform/program_location.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstring>

namespace Tamble::IsolatedRender {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kHelperName[] = "tamble-render";
constexpr char kImageMagic[4] = {'T', 'I', 'M', 'G'};
constexpr char kPagesMagic[4] = {'T', 'P', 'G', 'S'};
constexpr qint32 kSRGBFlag = 1;
// No picture the program asks for comes near this; a larger header is a broken exchange.
constexpr qint64 kMaxImageBytes = qint64(1) << 31;
constexpr int kMaxPageCount = 1 << 20;
// How often a waiting caller looks at its stop token.
constexpr int kPollMs = 50;

bool helperRunsFromTheBuildFolder()
{
    const QString self = QFile::decodeName(ProgramLocation::runningProgram().c_str());
    return self.startsWith(QString::fromUtf8(TAMBLE_BUILD_FOLDER) + u'/');
}

// One run of the helper: started with its limits, killed (and reaped) when it is let go.
class Helper
{
public:
    Helper(const QStringList &arguments, Limits limits, std::stop_token stop) : m_limits(limits), m_stop(std::move(stop))
    {
        const QString program = helperPath();
        if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
            qCWarning(Log::convert).noquote() << QStringLiteral("The render helper %1 is missing").arg(program);
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Every malloc arena reserves 64 MB of address space; a few keep the ceiling for real use.
        environment.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("2"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        const rlim_t ceiling = rlim_t(std::max<qint64>(limits.memoryBytes, 64 << 20));
        m_process.setChildProcessModifier([ceiling] {
            const rlimit limit{ceiling, ceiling};
            setrlimit(RLIMIT_AS, &limit);
            // A helper killed at its limits leaves no core file behind.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // Nor does it outlive the program (the thread that started it waits for it throughout).
            prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        m_process.start(program, arguments, QIODevice::ReadWrite | QIODevice::Unbuffered);
        m_started = m_process.waitForStarted(5000);
    }

    ~Helper() { end(); }

    bool started() const { return m_started; }
    Outcome failure() const { return m_failure; }

    void end()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        m_process.kill();
        m_process.waitForFinished(2000);
    }

    // Reads exactly `size` bytes within the time limit of the current answer; false (and the
    // helper killed) when it ends, fails, outlives the limit or the caller stops.
    bool read(char *into, qint64 size)
    {
        while (size > 0) {
            if (m_process.bytesAvailable() > 0) {
                const qint64 got = m_process.read(into, size);
                if (got < 0)
                    return fail(Outcome::nothing);
                into += got;
                size -= got;
                continue;
            }
            if (m_stop.stop_requested())
                return fail(Outcome::stopped);
            if (Clock::now() >= m_deadline)
                return fail(Outcome::tookTooLong);
            if (m_process.state() == QProcess::NotRunning) {
                // Ended: killed by its memory ceiling, crashed, or done without (more of) an answer.
                return fail(Outcome::nothing);
            }
            m_process.waitForReadyRead(kPollMs);
        }
        return true;
    }

    template <typename T>
    bool readValue(T &value)
    {
        return read(reinterpret_cast<char *>(&value), sizeof value);
    }

    bool readMagic(const char (&magic)[4])
    {
        char got[4];
        return read(got, 4) && std::memcmp(got, magic, 4) == 0;
    }

    std::optional<QImage> readImage()
    {
        qint32 header[5] = {};
        if (!readMagic(kImageMagic) || !read(reinterpret_cast<char *>(header), sizeof header))
            return std::nullopt;
        const auto [width, height, format, bytesPerLine, flags] = header;
        if (width == 0 && height == 0)
            return std::nullopt;
        if (width < 1 || height < 1 || format <= QImage::Format_Invalid || format >= QImage::NImageFormats
            || bytesPerLine < width || qint64(bytesPerLine) * height > kMaxImageBytes) {
            fail(Outcome::nothing);
            return std::nullopt;
        }
        QImage image(width, height, QImage::Format(format));
        if (image.isNull() || image.bytesPerLine() != bytesPerLine) {
            fail(Outcome::nothing);
            return std::nullopt;
        }
        if (!read(reinterpret_cast<char *>(image.bits()), qint64(bytesPerLine) * height))
            return std::nullopt;
        if (flags & kSRGBFlag)
            image.setColorSpace(QColorSpace::SRgb);
        return image;
    }

    bool write(const QByteArray &bytes)
    {
        return m_process.write(bytes) == bytes.size() && m_process.waitForBytesWritten(1000);
    }

    // Starts the clock of the next answer.
    void beginAnswer() { m_deadline = Clock::now() + m_limits.time; }

private:
    bool fail(Outcome outcome)
    {
        if (m_failure == Outcome::done)
            m_failure = outcome;
        if (outcome == Outcome::tookTooLong)
            qCWarning(Log::convert) << "The render helper outlived its time limit and was ended";
        end();
        return false;
    }

    QProcess m_process;
    Limits m_limits;
    std::stop_token m_stop;
    bool m_started = false;
    Outcome m_failure = Outcome::done;
    Clock::time_point m_deadline = Clock::now();
};

class IsolatedPageRenderer final : public PDFPipeline::PageRenderer
{
public:
    IsolatedPageRenderer(std::unique_ptr<Helper> helper, QList<std::optional<QSizeF>> sizes)
        : m_helper(std::move(helper)), m_sizes(std::move(sizes))
    {
    }

    int pageCount() const override { return int(m_sizes.size()); }

    std::optional<QSizeF> pageSize(int index) const override
    {
        if (index < 0 || index >= m_sizes.size())
            return std::nullopt;
        return m_sizes.at(index);
    }

    std::optional<QImage> renderPage(int index, std::optional<int> maxLongEdge) const override
    {
        if (!pageSize(index) || m_helper->failure() != Outcome::done)
            return std::nullopt;
        const qint32 request[2] = {qint32(index), qint32(maxLongEdge.value_or(-1))};
        m_helper->beginAnswer();
        if (!m_helper->write(QByteArray(reinterpret_cast<const char *>(request), sizeof request)))
            return std::nullopt;
        return m_helper->readImage();
    }

    bool outlivedItsLimit() const override { return m_helper->failure() == Outcome::tookTooLong; }

private:
    std::unique_ptr<Helper> m_helper;
    QList<std::optional<QSizeF>> m_sizes;
};

} // namespace

Limits thumbnailLimits()
{
    return {std::chrono::seconds(10), qint64(2) << 30};
}

Limits pageLimits()
{
    return {std::chrono::seconds(120), qint64(4) << 30};
}

double videoThumbnailTime(std::optional<double> durationSeconds)
{
    if (!durationSeconds || !std::isfinite(*durationSeconds) || *durationSeconds <= 0)
        return 0.5;
    return std::min(*durationSeconds / 2, 0.5);
}

QString helperPath()
{
    const std::filesystem::path folder = ProgramLocation::partsFolder();
    const QString beside = folder.empty() ? QString()
                                          : QFile::decodeName((folder / kHelperName).lexically_normal().c_str());
    if (!QFileInfo::exists(beside) && helperRunsFromTheBuildFolder())
        return QStringLiteral(TAMBLE_RENDER_HELPER_BUILD_PATH);
    return beside;
}

std::optional<QImage> thumbnail(const QUrl &url, InputKind kind, int maxPixel, std::stop_token stop, Limits limits,
                                Outcome *outcome)
{
    const auto answer = [outcome](Outcome how, std::optional<QImage> image = std::nullopt) {
        if (outcome)
            *outcome = how;
        return image;
    };
    if (!url.isLocalFile() || maxPixel < 1 || (kind != InputKind::pdf && kind != InputKind::video))
        return answer(Outcome::nothing);
    if (stop.stop_requested())
        return answer(Outcome::stopped);
    Helper helper({QStringLiteral("thumbnail"), name(kind), QString::number(maxPixel), url.toLocalFile()}, limits, stop);
    if (!helper.started())
        return answer(Outcome::unavailable);
    helper.beginAnswer();
    std::optional<QImage> image = helper.readImage();
    return answer(image ? Outcome::done : helper.failure() == Outcome::done ? Outcome::nothing : helper.failure(),
                  std::move(image));
}

PDFPipeline::Result<std::unique_ptr<PDFPipeline::PageRenderer>> openPages(const QString &path, std::stop_token stop,
                                                                          Limits limits)
{
    if (stop.stop_requested())
        return std::unexpected(PDFPipeline::Failure::cancelled);
    auto helper = std::make_unique<Helper>(QStringList{QStringLiteral("pages"), path}, limits, stop);
    if (!helper->started())
        return std::unexpected(PDFPipeline::Failure::unreadable);
    helper->beginAnswer();
    qint32 status = 0;
    qint32 count = 0;
    if (!helper->readMagic(kPagesMagic) || !helper->readValue(status) || !helper->readValue(count)) {
        if (helper->failure() == Outcome::stopped)
            return std::unexpected(PDFPipeline::Failure::cancelled);
        if (helper->failure() == Outcome::tookTooLong)
            return std::unexpected(PDFPipeline::Failure::tookTooLong);
        return std::unexpected(PDFPipeline::Failure::unreadable);
    }
    if (status == 2)
        return std::unexpected(PDFPipeline::Failure::locked);
    if (status != 0 || count < 1 || count > kMaxPageCount)
        return std::unexpected(PDFPipeline::Failure::unreadable);
    QList<std::optional<QSizeF>> sizes;
    sizes.reserve(count);
    for (qint32 index = 0; index < count; ++index) {
        double size[2] = {};
        if (!helper->read(reinterpret_cast<char *>(size), sizeof size))
            return std::unexpected(PDFPipeline::Failure::unreadable);
        if (size[0] > 0 && size[1] > 0 && std::isfinite(size[0]) && std::isfinite(size[1]))
            sizes.append(QSizeF(size[0], size[1]));
        else
            sizes.append(std::nullopt);
    }
    return std::unique_ptr<PDFPipeline::PageRenderer>(new IsolatedPageRenderer(std::move(helper), std::move(sizes)));
}

namespace Wire {

bool writeImage(QIODevice &out, const std::optional<QImage> &image)
{
    qint32 header[5] = {};
    if (image && !image->isNull()) {
        header[0] = image->width();
        header[1] = image->height();
        header[2] = qint32(image->format());
        header[3] = qint32(image->bytesPerLine());
        header[4] = image->colorSpace() == QColorSpace(QColorSpace::SRgb) ? kSRGBFlag : 0;
    }
    if (out.write(kImageMagic, 4) != 4 || out.write(reinterpret_cast<const char *>(header), sizeof header) != sizeof header)
        return false;
    if (header[0] == 0)
        return true;
    const qint64 size = qint64(header[3]) * header[1];
    return out.write(reinterpret_cast<const char *>(image->constBits()), size) == size;
}

bool writePages(QIODevice &out, PDFPipeline::Result<QList<std::optional<QSizeF>>> pages)
{
    const qint32 status = pages ? 0 : pages.error() == PDFPipeline::Failure::locked ? 2 : 1;
    const qint32 count = pages ? qint32(pages->size()) : 0;
    QByteArray bytes(kPagesMagic, 4);
    bytes.append(reinterpret_cast<const char *>(&status), sizeof status);
    bytes.append(reinterpret_cast<const char *>(&count), sizeof count);
    for (qint32 index = 0; index < count; ++index) {
        const std::optional<QSizeF> &size = pages->at(index);
        const double values[2] = {size ? size->width() : -1.0, size ? size->height() : -1.0};
        bytes.append(reinterpret_cast<const char *>(values), sizeof values);
    }
    return out.write(bytes) == bytes.size();
}

bool readPageRequest(int fd, int &index, std::optional<int> &maxLongEdge)
{
    qint32 request[2] = {};
    std::size_t got = 0;
    while (got < sizeof request) {
        const ssize_t read = ::read(fd, reinterpret_cast<char *>(request) + got, sizeof request - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        got += std::size_t(read);
    }
    index = request[0];
    maxLongEdge = request[1] > 0 ? std::optional<int>(request[1]) : std::nullopt;
    return true;
}

} // namespace Wire

} // namespace Tamble::IsolatedRender
