#include "pipelines/isolated_render.h"

#include "pipelines/work_threads.h"
#include "platform/log.h"
#include "platform/program_location.h"

#include <QColorSpace>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

extern char **environ;

namespace Tamble::IsolatedRender {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kHelperName[] = "tamble-render";
constexpr char kImageMagic[4] = {'T', 'I', 'M', 'G'};
constexpr char kPagesMagic[4] = {'T', 'P', 'G', 'S'};
constexpr char kRequestMagic[4] = {'T', 'R', 'E', 'Q'};
constexpr char kPDFWorkMagic[4] = {'T', 'P', 'D', 'W'};
// A new helper's first words (Wire::readyBytes).
constexpr char kReadyMagic[4] = {'T', 'R', 'D', 'Y'};
// No PDF call's arguments or answer come near this (a merge of some thousand files).
constexpr qint32 kMaxPDFWorkBytes = 1 << 24;
constexpr qint32 kSRGBFlag = 1;
// No picture the program asks for comes near this; a larger header is a broken exchange.
constexpr qint64 kMaxImageBytes = qint64(1) << 31;
constexpr int kMaxPageCount = 1 << 20;
constexpr qint32 kMaxPathBytes = 1 << 16;
// How often a waiting caller looks at its stop token.
constexpr int kPollMs = 50;
// How long a caller waits at most for a helper to be started, and then for it to be ready. Neither
// is the file's work: on a machine busy with other work (a batch's own conversions), loading the
// helper's libraries alone can take several seconds, which must not count against a file's limit.
constexpr auto kStartWait = std::chrono::seconds(60);
// How long a killed helper is waited for before it is left to the keeper to collect.
constexpr auto kReapWait = std::chrono::seconds(2);

bool helperRunsFromTheBuildFolder()
{
    const QString self = QFile::decodeName(ProgramLocation::runningProgram().c_str());
    return self.startsWith(QString::fromUtf8(TAMBLE_BUILD_FOLDER) + u'/');
}

// One helper process: its id, the program's end of its socket (its standard input and output),
// its address-space ceiling, and when it started and last answered.
struct Process
{
    pid_t pid = -1;
    int socket = -1;
    qint64 ceiling = 0;
    Clock::time_point started;
    Clock::time_point lastUsed;
};

// Kills the process and collects it; one that does not go within kReapWait is collected later.
void endProcess(Process &process);

// The helpers of the program. Every helper is started by the keeper, a thread that lives as long as
// the program: a helper dies with the thread that started it (PR_SET_PDEATHSIG), so no helper
// outlives the program, and none is lost when a pool thread that asked for it ends. The keeper also
// ends helpers that waited too long and collects killed ones. The registry is never destroyed: the
// program's threads may still hand helpers back while it exits.
class Registry
{
public:
    static Registry &shared()
    {
        static Registry *registry = new Registry;
        return *registry;
    }

    // A helper under `ceiling`: one that waits for work, or a new one. None when none could be
    // started within kStartWait or `stop` was requested.
    std::optional<Process> take(qint64 ceiling, const QString &program, const std::stop_token &stop, bool &reused)
    {
        std::vector<Process> stale;
        std::optional<Process> found;
        const auto job = std::make_shared<SpawnJob>();
        {
            std::unique_lock lock(m_mutex);
            const auto now = Clock::now();
            // The first that can still serve, under the caller's ceiling from now on; those before
            // it that can serve no one are ended, those that hold more than the ceiling wait on.
            for (auto it = m_waiting.begin(); it != m_waiting.end() && !found;) {
                if (now - it->started >= m_reuse.lifetime || !stillWaiting(*it)) {
                    stale.push_back(*it);
                } else if (setCeiling(*it, ceiling)) {
                    found = *it;
                } else {
                    ++it;
                    continue;
                }
                it = m_waiting.erase(it);
            }
            if (found) {
                ++m_counters.reused;
            } else {
                job->program = program;
                job->ceiling = ceiling;
                m_spawnJobs.push_back(job);
                m_wake.notify_all();
            }
        }
        for (Process &process : stale)
            endProcess(process);
        reused = found.has_value();
        if (found)
            return found;

        std::unique_lock lock(m_mutex);
        const auto deadline = Clock::now() + kStartWait;
        while (!job->done && !stop.stop_requested() && Clock::now() < deadline)
            m_spawned.wait_for(lock, std::chrono::milliseconds(kPollMs));
        if (!job->done) {
            // The keeper ends it when it comes to it.
            job->abandoned = true;
            return std::nullopt;
        }
        if (!job->result)
            return std::nullopt;
        ++m_counters.started;
        return job->result;
    }

    // A helper whose last answer was complete: kept for the next request while it follows the
    // reuse rules, ended otherwise.
    void giveBack(Process process)
    {
        process.lastUsed = Clock::now();
        {
            std::lock_guard lock(m_mutex);
            const bool young = process.lastUsed - process.started < m_reuse.lifetime;
            if (young && qsizetype(m_waiting.size()) < m_reuse.kept
                && processBytes(process.pid, 1) <= m_reuse.residentBytes) {
                // The one used last serves next; the others wait out their time.
                m_waiting.insert(m_waiting.begin(), process);
                m_wake.notify_all();
                return;
            }
        }
        endProcess(process);
    }

    void leaveToKeeper(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        m_unreaped.push_back(pid);
        m_wake.notify_all();
    }

    void setReuse(Reuse reuse)
    {
        std::lock_guard lock(m_mutex);
        m_reuse = reuse;
        m_wake.notify_all();
    }

    void endWaiting()
    {
        std::vector<Process> waiting;
        {
            std::lock_guard lock(m_mutex);
            waiting.swap(m_waiting);
        }
        for (Process &process : waiting)
            endProcess(process);
    }

    Counters counters()
    {
        std::lock_guard lock(m_mutex);
        return m_counters;
    }

private:
    struct SpawnJob
    {
        QString program;
        qint64 ceiling = 0;
        bool done = false;
        bool abandoned = false;
        std::optional<Process> result;
    };

    Registry()
    {
        std::thread([this] { keep(); }).detach();
    }

    // A waiting helper has nothing to say: anything to read means it ended (or misbehaves).
    static bool stillWaiting(const Process &process)
    {
        pollfd watch{process.socket, POLLIN, 0};
        return ::poll(&watch, 1, 0) == 0;
    }

    // A helper's address-space ceiling, changed for its next caller (lowering it below what the
    // helper holds only fails its further allocations).
    static bool setCeiling(Process &process, qint64 ceiling)
    {
        if (process.ceiling == ceiling)
            return true;
        // One that already holds more than the new ceiling would keep it: it does not serve.
        if (processBytes(process.pid, 0) > ceiling)
            return false;
        const rlimit limit{rlim_t(ceiling), rlim_t(ceiling)};
        rlimit old{};
        // A hard limit is only raised by a privileged process: the soft one alone moves below it.
        if (::prlimit(process.pid, RLIMIT_AS, nullptr, &old) != 0)
            return false;
        const rlimit wanted{std::min(limit.rlim_cur, old.rlim_max), old.rlim_max};
        if (wanted.rlim_cur != limit.rlim_cur || ::prlimit(process.pid, RLIMIT_AS, &wanted, nullptr) != 0)
            return false;
        process.ceiling = ceiling;
        return true;
    }

    // A field of /proc/PID/statm in bytes: 0 the address space, 1 the resident memory.
    static qint64 processBytes(pid_t pid, int field)
    {
        QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
        if (!statm.open(QIODevice::ReadOnly))
            return std::numeric_limits<qint64>::max();
        const QList<QByteArray> fields = statm.readAll().split(' ');
        bool ok = false;
        const qint64 pages = fields.size() > field ? fields.at(field).toLongLong(&ok) : 0;
        return ok ? pages * ::sysconf(_SC_PAGESIZE) : std::numeric_limits<qint64>::max();
    }

    static std::optional<Process> spawn(const QString &program, qint64 ceiling)
    {
        // Everything the child needs is made before it exists: between fork and exec it may only
        // make calls that are safe in a copy of a threaded process.
        const QByteArray path = QFile::encodeName(program);
        const QByteArray mode = QByteArrayLiteral("serve");
        std::vector<QByteArray> environment;
        for (char **entry = environ; entry && *entry; ++entry) {
            if (std::strncmp(*entry, "MALLOC_ARENA_MAX=", 17) != 0)
                environment.emplace_back(*entry);
        }
        // Every malloc arena reserves 64 MB of address space; a few keep the ceiling for real use.
        environment.emplace_back("MALLOC_ARENA_MAX=2");
        std::vector<char *> envp;
        for (QByteArray &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        char *argv[] = {const_cast<char *>(path.constData()), const_cast<char *>(mode.constData()), nullptr};
        const rlim_t limit = rlim_t(std::max<qint64>(ceiling, 64 << 20));
        const rlim_t hardLimit = rlim_t(std::max(thumbnailLimits().memoryBytes, pageLimits().memoryBytes));
        const pid_t parent = ::getpid();

        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            return std::nullopt;
        const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The hard limit leaves room for the largest ceiling a later caller sets.
            const rlimit addressSpace{limit, std::max(limit, hardLimit)};
            ::setrlimit(RLIMIT_AS, &addressSpace);
            // A helper killed at its limits leaves no core file behind.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // Nor does it outlive the program: the keeper that starts it lives as long as the program.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // The program ignores SIGPIPE; the helper ends by it when the program is gone.
            ::signal(SIGPIPE, SIG_DFL);
            ::dup2(sockets[1], STDIN_FILENO);
            ::dup2(sockets[1], STDOUT_FILENO);
            if (nothing >= 0)
                ::dup2(nothing, STDERR_FILENO);
            ::close_range(3, ~0U, 0);
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::close(sockets[1]);
        if (nothing >= 0)
            ::close(nothing);
        if (pid < 0) {
            ::close(sockets[0]);
            return std::nullopt;
        }
        const auto now = Clock::now();
        return Process{pid, sockets[0], ceiling, now, now};
    }

    void keep()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            auto wake = Clock::now() + std::chrono::hours(1);
            for (const Process &process : m_waiting)
                wake = std::min(wake, process.lastUsed + m_reuse.idle);
            if (!m_unreaped.empty())
                wake = std::min(wake, Clock::now() + std::chrono::milliseconds(500));
            if (m_spawnJobs.empty())
                m_wake.wait_until(lock, wake);

            std::vector<std::shared_ptr<SpawnJob>> jobs;
            jobs.swap(m_spawnJobs);
            std::vector<Process> idle;
            const auto now = Clock::now();
            for (auto it = m_waiting.begin(); it != m_waiting.end();) {
                if (now - it->lastUsed >= m_reuse.idle) {
                    idle.push_back(*it);
                    it = m_waiting.erase(it);
                } else {
                    ++it;
                }
            }
            std::vector<pid_t> unreaped;
            unreaped.swap(m_unreaped);
            lock.unlock();

            std::vector<Process> unwanted;
            for (const auto &job : jobs) {
                auto process = spawn(job->program, job->ceiling);
                lock.lock();
                job->done = true;
                if (job->abandoned && process)
                    unwanted.push_back(*process);
                else
                    job->result = process;
                lock.unlock();
            }
            m_spawned.notify_all();
            for (Process &process : unwanted)
                endProcess(process);
            for (Process &process : idle)
                endProcess(process);
            std::vector<pid_t> still;
            for (const pid_t pid : unreaped) {
                if (::waitpid(pid, nullptr, WNOHANG) == 0)
                    still.push_back(pid);
            }
            lock.lock();
            m_unreaped.insert(m_unreaped.end(), still.begin(), still.end());
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_spawned;
    std::vector<std::shared_ptr<SpawnJob>> m_spawnJobs;
    std::vector<Process> m_waiting;
    std::vector<pid_t> m_unreaped;
    Reuse m_reuse = defaultReuse();
    Counters m_counters;
};

void endProcess(Process &process)
{
    if (process.socket >= 0) {
        ::close(process.socket);
        process.socket = -1;
    }
    if (process.pid <= 0)
        return;
    ::kill(process.pid, SIGKILL);
    const auto deadline = Clock::now() + kReapWait;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        const pid_t reaped = ::waitpid(process.pid, nullptr, WNOHANG);
        if (reaped == process.pid || (reaped < 0 && errno != EINTR))
            break;
        if (Clock::now() >= deadline) {
            Registry::shared().leaveToKeeper(process.pid);
            break;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    process.pid = -1;
}

// One caller's use of a helper: taken from the waiting ones or started with its limits, killed
// (and collected) on any failure, handed back when every answer was read whole.
class Helper
{
public:
    Helper(Limits limits, std::stop_token stop) : m_limits(limits), m_stop(std::move(stop))
    {
        const QString program = helperPath();
        if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
            qCWarning(Log::convert).noquote() << QStringLiteral("The render helper %1 is missing").arg(program);
            return;
        }
        const qint64 ceiling = std::max<qint64>(limits.memoryBytes, 64 << 20);
        if (auto process = Registry::shared().take(ceiling, program, m_stop, m_reused))
            m_process = *process;
        else if (m_stop.stop_requested())
            m_failure = Outcome::stopped;
        // A new helper is waited for until it says it is ready: the limit of an answer counts only
        // the helper's work on the request.
        if (m_process.pid > 0 && !m_reused) {
            m_deadline = Clock::now() + kStartWait;
            m_starting = true;
            readMagic(kReadyMagic);
            m_starting = false;
        }
    }

    ~Helper()
    {
        if (m_process.pid > 0 && m_failure == Outcome::done && m_keep)
            Registry::shared().giveBack(m_process);
        else
            endProcess(m_process);
    }

    bool running() const { return m_process.pid > 0; }
    Outcome failure() const { return m_failure; }
    // Whether it may serve another caller once this one lets it go.
    void keepAfterwards(bool keep) { m_keep = keep; }

    // Reads exactly `size` bytes within the time limit of the current answer; false (and the
    // helper killed) when it ends, fails, outlives the limit or the caller stops.
    bool read(char *into, qint64 size)
    {
        if (m_process.pid <= 0)
            return fail(m_failure == Outcome::done ? Outcome::nothing : m_failure);
        while (size > 0) {
            if (m_stop.stop_requested())
                return fail(Outcome::stopped);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
            if (left <= 0)
                return fail(Outcome::tookTooLong);
            pollfd watch{m_process.socket, POLLIN, 0};
            const int ready = ::poll(&watch, 1, int(std::min<qint64>(left, kPollMs)));
            if (ready < 0 && errno != EINTR)
                return fail(Outcome::nothing);
            if (ready <= 0)
                continue;
            const ssize_t got = ::recv(m_process.socket, into, std::size_t(std::min<qint64>(size, 1 << 20)), 0);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Ended: killed by its memory ceiling, crashed, or done without (more of) an answer.
            if (got <= 0)
                return fail(Outcome::nothing);
            into += got;
            size -= got;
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
        if (!read(got, 4))
            return false;
        return std::memcmp(got, magic, 4) == 0 || fail(Outcome::nothing);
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

    // Sends a request and starts the clock of its answer.
    bool send(const Wire::Request &request)
    {
        m_deadline = Clock::now() + m_limits.time;
        if (m_process.pid <= 0)
            return fail(m_failure == Outcome::done ? Outcome::unavailable : m_failure);
        const QByteArray bytes = Wire::requestBytes(request);
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t wrote = ::send(m_process.socket, bytes.constData() + sent, std::size_t(bytes.size() - sent),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote > 0) {
                sent += wrote;
                continue;
            }
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote < 0 && errno == EAGAIN && Clock::now() < m_deadline && !m_stop.stop_requested()) {
                pollfd watch{m_process.socket, POLLOUT, 0};
                ::poll(&watch, 1, kPollMs);
                continue;
            }
            return fail(m_stop.stop_requested() ? Outcome::stopped : Outcome::nothing);
        }
        return true;
    }

private:
    bool fail(Outcome outcome)
    {
        if (m_failure == Outcome::done)
            m_failure = outcome;
        if (outcome == Outcome::tookTooLong && m_starting)
            qCWarning(Log::convert) << "The render helper was not ready in time and was ended";
        else if (outcome == Outcome::tookTooLong)
            qCWarning(Log::convert) << "The render helper outlived its time limit and was ended";
        endProcess(m_process);
        return false;
    }

    Process m_process;
    Limits m_limits;
    std::stop_token m_stop;
    bool m_reused = false;
    bool m_starting = false;
    bool m_keep = true;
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

    ~IsolatedPageRenderer() override
    {
        // The document is let go in the helper before it serves anyone else.
        if (m_helper->running())
            m_helper->send({Wire::Request::Kind::closePages, 0, 0, {}});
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
        if (!m_helper->send({Wire::Request::Kind::page, qint32(index), qint32(maxLongEdge.value_or(-1)), {}}))
            return std::nullopt;
        auto image = m_helper->readImage();
        // A page that gave nothing may have left poppler in any state: the helper serves no one else.
        if (!image)
            m_helper->keepAfterwards(false);
        return image;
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

Reuse defaultReuse()
{
    return {std::chrono::seconds(15), std::chrono::minutes(5), qint64(384) << 20, 3};
}

void setReuse(Reuse reuse)
{
    Registry::shared().setReuse(reuse);
}

void endWaitingHelpers()
{
    Registry::shared().endWaiting();
}

Counters counters()
{
    return Registry::shared().counters();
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
    Helper helper(limits, stop);
    if (!helper.running())
        return answer(helper.failure() == Outcome::done ? Outcome::unavailable : helper.failure());
    const auto request = kind == InputKind::pdf ? Wire::Request::Kind::pdfThumbnail : Wire::Request::Kind::videoThumbnail;
    std::optional<QImage> image;
    if (helper.send({request, qint32(maxPixel), 0, url.toLocalFile()}))
        image = helper.readImage();
    // A file that gave no picture may have left poppler or FFmpeg in any state: the helper serves
    // no one else.
    helper.keepAfterwards(image.has_value());
    return answer(image ? Outcome::done : helper.failure() == Outcome::done ? Outcome::nothing : helper.failure(),
                  std::move(image));
}

PDFPipeline::Result<std::unique_ptr<PDFPipeline::PageRenderer>> openPages(const QString &path, std::stop_token stop,
                                                                          Limits limits)
{
    if (stop.stop_requested())
        return std::unexpected(PDFPipeline::Failure::cancelled);
    auto helper = std::make_unique<Helper>(limits, stop);
    if (helper->failure() == Outcome::stopped)
        return std::unexpected(PDFPipeline::Failure::cancelled);
    if (!helper->running())
        return std::unexpected(PDFPipeline::Failure::unreadable);
    qint32 status = 0;
    qint32 count = 0;
    if (!helper->send({Wire::Request::Kind::openPages, 0, 0, path}) || !helper->readMagic(kPagesMagic)
        || !helper->readValue(status) || !helper->readValue(count)) {
        if (helper->failure() == Outcome::stopped)
            return std::unexpected(PDFPipeline::Failure::cancelled);
        if (helper->failure() == Outcome::tookTooLong)
            return std::unexpected(PDFPipeline::Failure::tookTooLong);
        return std::unexpected(PDFPipeline::Failure::unreadable);
    }
    // A document that needs a password is an ordinary answer; one that could not be read may have
    // left poppler in any state, and its helper serves no one else.
    if (status == 2)
        return std::unexpected(PDFPipeline::Failure::locked);
    if (status != 0 || count < 1 || count > kMaxPageCount) {
        helper->keepAfterwards(false);
        return std::unexpected(PDFPipeline::Failure::unreadable);
    }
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

namespace {

std::atomic<bool> g_pdfWorkInHelpers{false};

enum class PDFCall : qint32 { documentAccess = 1, pageCount, preflight, rewrite, merge };

// Opening a document for its facts, and a rewrite or a merge, which may take long on a large file:
// the run's Stop ends it at once either way.
Limits pdfFactLimits()
{
    return {std::chrono::seconds(120), qint64(4) << 30};
}

Limits pdfConversionLimits()
{
    return {std::chrono::hours(2), qint64(16) << 30};
}

// 0 for no failure.
qint32 failureCode(PDFPipeline::Failure failure)
{
    return qint32(failure) + 1;
}

std::optional<PDFPipeline::Failure> failureOf(qint32 code)
{
    if (code - 1 < qint32(PDFPipeline::Failure::unreadable) || code - 1 > qint32(PDFPipeline::Failure::diskFull))
        return std::nullopt;
    return PDFPipeline::Failure(code - 1);
}

PDFPipeline::Failure failureOfOutcome(Outcome outcome)
{
    switch (outcome) {
    case Outcome::stopped: return PDFPipeline::Failure::cancelled;
    case Outcome::tookTooLong: return PDFPipeline::Failure::tookTooLong;
    default: return PDFPipeline::Failure::unreadable;
    }
}

// A call's answer from a helper; none when no helper could be started (`outcome` unavailable) or
// the helper gave no whole answer (`outcome` says why).
std::optional<QByteArray> callHelper(PDFCall call, const QByteArray &arguments, Limits limits, std::stop_token stop,
                                     Outcome &outcome)
{
    outcome = Outcome::done;
    if (stop.stop_requested()) {
        outcome = Outcome::stopped;
        return std::nullopt;
    }
    Helper helper(limits, stop);
    if (!helper.running()) {
        // Not started, or ended before it was ready (as an answer cut short would be).
        outcome = helper.failure() == Outcome::done ? Outcome::unavailable : helper.failure();
        return std::nullopt;
    }
    Wire::Request request;
    request.kind = Wire::Request::Kind::pdfWork;
    request.number = qint32(call);
    request.maxLongEdge = qint32(WorkThreads::current());
    request.arguments = arguments;
    qint32 size = 0;
    if (!helper.send(request) || !helper.readMagic(kPDFWorkMagic) || !helper.readValue(size)) {
        outcome = helper.failure() == Outcome::done ? Outcome::nothing : helper.failure();
        return std::nullopt;
    }
    if (size < 0 || size > kMaxPDFWorkBytes) {
        helper.keepAfterwards(false);
        outcome = Outcome::nothing;
        return std::nullopt;
    }
    QByteArray answer(size, Qt::Uninitialized);
    if (size > 0 && !helper.read(answer.data(), size)) {
        outcome = helper.failure() == Outcome::done ? Outcome::nothing : helper.failure();
        return std::nullopt;
    }
    // A call that failed may have left poppler or qpdf in any state: the helper serves no one else.
    QDataStream in(answer);
    qint32 failed = 0;
    in >> failed;
    helper.keepAfterwards(failed == 0);
    return answer;
}

template <typename... Values>
QByteArray packed(const Values &...values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    (out << ... << values);
    return bytes;
}

// The answer of a call: whether it failed (0: no), then what it gave.
template <typename... Values>
bool writeAnswer(QIODevice &out, qint32 failed, const Values &...values)
{
    const QByteArray bytes = packed(failed, values...);
    const qint32 size = qint32(bytes.size());
    return out.write(kPDFWorkMagic, 4) == 4
        && out.write(reinterpret_cast<const char *>(&size), sizeof size) == sizeof size && out.write(bytes) == size;
}

} // namespace

void setPDFWorkInHelpers(bool inHelpers)
{
    g_pdfWorkInHelpers = inHelpers;
}

bool pdfWorkInHelpers()
{
    return g_pdfWorkInHelpers;
}

namespace PDFWork {

std::optional<PDFPipeline::DocumentAccess> documentAccess(const QUrl &url)
{
    Outcome outcome;
    const auto answer = callHelper(PDFCall::documentAccess, packed(url), pdfFactLimits(), {}, outcome);
    if (outcome == Outcome::unavailable)
        return std::nullopt;
    qint32 failed = 1;
    qint32 access = 0;
    if (answer) {
        QDataStream in(*answer);
        in >> failed >> access;
    }
    if (failed || access < qint32(PDFPipeline::DocumentAccess::unreadable) || access > qint32(PDFPipeline::DocumentAccess::open))
        return PDFPipeline::DocumentAccess::unreadable;
    return PDFPipeline::DocumentAccess(access);
}

std::optional<std::optional<int>> pageCount(const QUrl &url)
{
    Outcome outcome;
    const auto answer = callHelper(PDFCall::pageCount, packed(url), pdfFactLimits(), {}, outcome);
    if (outcome == Outcome::unavailable)
        return std::nullopt;
    qint32 failed = 1;
    bool has = false;
    qint32 pages = 0;
    if (answer) {
        QDataStream in(*answer);
        in >> failed >> has >> pages;
    }
    return failed || !has ? std::optional<int>() : std::optional<int>(pages);
}

std::optional<std::optional<SkipReason>> preflight(const QUrl &url)
{
    Outcome outcome;
    const auto answer = callHelper(PDFCall::preflight, packed(url), pdfFactLimits(), {}, outcome);
    if (outcome == Outcome::unavailable)
        return std::nullopt;
    qint32 failed = 1;
    qint32 reason = 0;
    if (answer) {
        QDataStream in(*answer);
        in >> failed >> reason;
    }
    if (failed)
        return std::optional<SkipReason>();
    if (reason == qint32(SkipReason::Case::signedPDF))
        return std::optional(SkipReason::signedPDF());
    if (reason == qint32(SkipReason::Case::pdfAttachments))
        return std::optional(SkipReason::pdfAttachments());
    return std::optional<SkipReason>();
}

std::optional<PDFPipeline::Result<qint64>> rewrite(const QString &source, const QString &destination,
                                                   const std::optional<PDFPipeline::CompressionFilter> &filter,
                                                   ConvertRecipe::Metadata metadata, std::stop_token stop)
{
    const PDFPipeline::CompressionFilter values = filter.value_or(PDFPipeline::CompressionFilter{});
    Outcome outcome;
    const auto answer = callHelper(PDFCall::rewrite,
                                   packed(source, destination, filter.has_value(), qint32(values.dpi), values.quality,
                                          qint32(values.imageSizeMax), values.grayscale, qint32(metadata)),
                                   pdfConversionLimits(), std::move(stop), outcome);
    if (outcome == Outcome::unavailable)
        return std::nullopt;
    if (!answer)
        return PDFPipeline::Result<qint64>(std::unexpected(failureOfOutcome(outcome)));
    QDataStream in(*answer);
    qint32 failed = 0;
    qint64 bytes = 0;
    in >> failed >> bytes;
    if (failed)
        return PDFPipeline::Result<qint64>(std::unexpected(failureOf(failed).value_or(PDFPipeline::Failure::unreadable)));
    return PDFPipeline::Result<qint64>(bytes);
}

std::optional<PDFPipeline::Result<PDFPipeline::MergeResult>>
mergeIntoOnePDF(const QList<QUrl> &inputs, const QString &destination, const std::optional<PDFProfile> &profile,
                const PDFPipeline::ImageLongEdge &imageLongEdge, std::stop_token stop)
{
    // The long edge of every image input is found here, where the recipe is: the merge takes every
    // input not named .pdf for an image.
    QList<qint32> longEdges;
    for (const QUrl &input : inputs) {
        const bool pdf = QFileInfo(input.toLocalFile()).suffix().compare(u"pdf", Qt::CaseInsensitive) == 0;
        const std::optional<int> edge = !pdf && imageLongEdge ? imageLongEdge(input) : std::nullopt;
        longEdges.append(edge ? qint32(*edge) : qint32(-1));
    }
    const PDFProfile values = profile.value_or(PDFProfile{});
    Outcome outcome;
    const auto answer = callHelper(PDFCall::merge,
                                   packed(inputs, destination, profile.has_value(), qint32(values.dpi), values.quality,
                                          qint32(values.imageSizeMax), values.grayscale, longEdges),
                                   pdfConversionLimits(), std::move(stop), outcome);
    using Merged = PDFPipeline::Result<PDFPipeline::MergeResult>;
    if (outcome == Outcome::unavailable)
        return std::nullopt;
    if (!answer)
        return Merged(std::unexpected(failureOfOutcome(outcome)));
    QDataStream in(*answer);
    qint32 failed = 0;
    PDFPipeline::MergeResult merged;
    qint32 pages = 0;
    in >> failed >> merged.bytes >> pages >> merged.skipped;
    merged.pages = pages;
    if (failed)
        return Merged(std::unexpected(failureOf(failed).value_or(PDFPipeline::Failure::unreadable)));
    return Merged(merged);
}

bool answer(int call, const QByteArray &arguments, QIODevice &out)
{
    QDataStream in(arguments);
    switch (PDFCall(call)) {
    case PDFCall::documentAccess: {
        QUrl url;
        in >> url;
        const PDFPipeline::DocumentAccess access = PDFPipeline::documentAccess(url);
        // A document that does not open counts as a failed call: its helper serves no one else.
        return writeAnswer(out, access == PDFPipeline::DocumentAccess::unreadable ? 1 : 0, qint32(access));
    }
    case PDFCall::pageCount: {
        QUrl url;
        in >> url;
        const std::optional<int> pages = PDFPipeline::pageCount(url);
        return writeAnswer(out, pages ? 0 : 1, pages.has_value(), qint32(pages.value_or(0)));
    }
    case PDFCall::preflight: {
        QUrl url;
        in >> url;
        const std::optional<SkipReason> reason = PDFPipeline::preflight(url);
        return writeAnswer(out, 0, reason ? qint32(reason->kind()) : qint32(-1));
    }
    case PDFCall::rewrite: {
        QString source;
        QString destination;
        bool filtered = false;
        PDFPipeline::CompressionFilter filter;
        qint32 dpi = 0;
        qint32 imageSizeMax = 0;
        qint32 metadata = 0;
        in >> source >> destination >> filtered >> dpi >> filter.quality >> imageSizeMax >> filter.grayscale >> metadata;
        filter.dpi = dpi;
        filter.imageSizeMax = imageSizeMax;
        const auto written = PDFPipeline::rewrite(source, destination, filtered ? std::optional(filter) : std::nullopt,
                                                  ConvertRecipe::Metadata(metadata));
        return writeAnswer(out, written ? 0 : failureCode(written.error()), written.value_or(0));
    }
    case PDFCall::merge: {
        QList<QUrl> inputs;
        QString destination;
        bool withProfile = false;
        PDFProfile profile;
        qint32 dpi = 0;
        qint32 imageSizeMax = 0;
        QList<qint32> longEdges;
        in >> inputs >> destination >> withProfile >> dpi >> profile.quality >> imageSizeMax >> profile.grayscale
            >> longEdges;
        profile.dpi = dpi;
        profile.imageSizeMax = imageSizeMax;
        const auto edgeOf = [&inputs, &longEdges](const QUrl &image) -> std::optional<int> {
            const qsizetype index = inputs.indexOf(image);
            if (index < 0 || index >= longEdges.size() || longEdges.at(index) < 0)
                return std::nullopt;
            return int(longEdges.at(index));
        };
        const auto merged = PDFPipeline::mergeIntoOnePDF(inputs, destination,
                                                         withProfile ? std::optional(profile) : std::nullopt, edgeOf);
        const PDFPipeline::MergeResult result = merged.value_or(PDFPipeline::MergeResult{});
        return writeAnswer(out, merged ? 0 : failureCode(merged.error()), result.bytes, qint32(result.pages),
                           result.skipped);
    }
    }
    return false;
}

} // namespace PDFWork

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

namespace {

bool readExactly(int fd, char *into, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read = ::read(fd, into + got, size - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        got += std::size_t(read);
    }
    return true;
}

} // namespace

bool readRequest(int fd, Request &request)
{
    char magic[4];
    qint32 fields[5] = {};
    if (!readExactly(fd, magic, 4) || std::memcmp(magic, kRequestMagic, 4) != 0
        || !readExactly(fd, reinterpret_cast<char *>(fields), sizeof fields))
        return false;
    const auto [kind, number, maxLongEdge, pathBytes, argumentBytes] = fields;
    if (kind < qint32(Request::Kind::pdfThumbnail) || kind > qint32(Request::Kind::pdfWork) || pathBytes < 0
        || pathBytes > kMaxPathBytes || argumentBytes < 0 || argumentBytes > kMaxPDFWorkBytes)
        return false;
    QByteArray path(pathBytes, Qt::Uninitialized);
    if (pathBytes > 0 && !readExactly(fd, path.data(), std::size_t(pathBytes)))
        return false;
    QByteArray arguments(argumentBytes, Qt::Uninitialized);
    if (argumentBytes > 0 && !readExactly(fd, arguments.data(), std::size_t(argumentBytes)))
        return false;
    request.kind = Request::Kind(kind);
    request.number = number;
    request.maxLongEdge = maxLongEdge;
    request.path = QFile::decodeName(path);
    request.arguments = arguments;
    return true;
}

QByteArray readyBytes()
{
    return QByteArray(kReadyMagic, sizeof kReadyMagic);
}

QByteArray requestBytes(const Request &request)
{
    const QByteArray path = QFile::encodeName(request.path);
    const qint32 fields[5] = {qint32(request.kind), request.number, request.maxLongEdge, qint32(path.size()),
                              qint32(request.arguments.size())};
    QByteArray bytes(kRequestMagic, 4);
    bytes.append(reinterpret_cast<const char *>(fields), sizeof fields);
    bytes.append(path);
    bytes.append(request.arguments);
    return bytes;
}

} // namespace Wire

} // namespace Tamble::IsolatedRender
