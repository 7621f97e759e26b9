/*
 * Records crashes as JSON files in a queue folder and uploads them on a later flush. Uncaught
 * exceptions go through the terminate handler, which builds a CrashPayload in ordinary code; fatal
 * signals go through a handler that joins text and buffers prepared at installation. Both paths
 * write into a staging folder and rename the finished file into the queue. Installation has a
 * fixed order: launch snapshot, signal state, image list, and only then the signal handlers that
 * read them. The image list is shared with the handler through a generation counter instead of a
 * lock, because the crashed thread might hold that lock.
 */
#include "kit/crash_reporter.h"

#include "kit/crash_context.h"
#include "kit/keychain_box.h"
#include "kit/kit_folder.h"
#include "kit/kit_tasks.h"
#include "platform/loaded_libraries.h"
#include "platform/log.h"
#include "platform/thread_signal_stack.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSysInfo>
#include <QUuid>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace LarkmoorKit {
namespace {

constexpr int kFatalSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};
// Limits the frames written with symbol text; raw return addresses may go deeper, up to 128 for a
// signal.
constexpr int kMaxFrames = 64;
constexpr int kMaxSignalAddresses = 128;
// The loaded images' part of a signal report: 256 entries of some 150 bytes each.
constexpr size_t kImagesCapacity = 65536;

// Reports are written here first and renamed into the queue folder whole, so that a flush never
// reads half a report.
QString stagingFolder(const QString &bundleId)
{
    // Lies beside the queue folder under the same kit folder, since a plain rename can't cross
    // file systems.
    return QDir(kitFolder(bundleId)).filePath(QStringLiteral("crashes-staging"));
}

// Lets Qt do the escaping by wrapping the text in a one-element array and cutting off the
// brackets: a"b becomes ["a\"b"], then "a\"b".
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
}

// ---- The signal path: everything below runs inside a signal handler and may only use
// async-signal-safe calls, on memory prepared at installation.

struct SignalState
{
    char stagingDir[4096];
    char queueDir[4096];
    char prefix[16384]; // {"slug":...,"installId":...,"kind":"signal"
    char launchFields[4096]; // ,"buildUuid":...,"deviceModel":...,"osBuild":...
    // In seconds on the same monotonic clock the handler reads, so that the two can be subtracted.
    double launchUptime = 0;
    // Stays -1 if the scratch file can't be created; the report then has an empty `frames` list.
    int scratchFd = -1;
    // ,"binaryImages":[...], rewritten in ordinary code whenever the program loads or lets go of a
    // library, and read by the handler when the generation it read before is even and unchanged after.
    std::atomic<unsigned> imagesGeneration{0};
    // Has meaning only together with an even, unchanged generation, which is what orders it
    // against the bytes in `images`.
    std::atomic<size_t> imagesLength{0};
    char images[kImagesCapacity];
    // This and the buffers below live here rather than in local variables, because the handler's
    // alternate stack may be small.
    void *addresses[kMaxSignalAddresses];
    char symbols[32768];
    char out[65536 + kImagesCapacity];
    char path[8192];
    char finalPath[8192];
};

// Null until the signal path has been prepared; the state it points to is fully filled before it
// is stored.
std::atomic<SignalState *> g_signalState{nullptr};
// 0 while no signal is being handled. The first crashing thread puts its ID here and it is not
// cleared again, so at most one signal report is written per process.
std::atomic<long> g_handlingThread{0};

// Appends to a fixed buffer without allocating. It adds no terminating NUL, so callers that need
// one reserve a byte for it.
struct Writer
{
    char *buffer;
    size_t capacity;
    size_t length = 0;

    size_t room() const { return capacity - length; }
    void raw(const char *text, size_t size)
    {
        // Text that doesn't fit is clipped, which keeps `length` within `capacity`.
        if (size > room())
            size = room();
        std::memcpy(buffer + length, text, size);
        length += size;
    }
    void raw(const char *text) { raw(text, std::strlen(text)); }
    void number(unsigned long long value)
    {
        // The largest 64-bit value has 20 digits, so 24 bytes are enough. Digits are filled in
        // from the end: 305 stores 5, then 0, then 3.
        char digits[24];
        int i = sizeof digits;
        do {
            digits[--i] = char('0' + value % 10);
            value /= 10;
        } while (value);
        raw(digits + i, sizeof digits - size_t(i));
    }
    void number(long long value)
    {
        if (value < 0) {
            raw("-", 1);
            // Negating in unsigned arithmetic also works for the smallest value, whose positive
            // counterpart doesn't fit in a long long.
            number(0ULL - static_cast<unsigned long long>(value));
        } else {
            number(static_cast<unsigned long long>(value));
        }
    }
    // Symbol lines are ASCII in practice; any other byte is written as "?" so the report stays
    // valid UTF-8.
    void string(const char *text, size_t size)
    {
        raw("\"", 1);
        for (size_t i = 0; i < size; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == '"')
                raw("\\\"", 2);
            else if (c == '\\')
                raw("\\\\", 2);
            else if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                raw(escaped, 6);
            } else if (c >= 0x80)
                raw("?", 1);
            else
                raw(text + i, 1);
        }
        raw("\"", 1);
    }
};

// Kernel thread IDs are never 0, so 0 can stand for "no thread" in g_handlingThread.
long currentThreadId()
{
    return syscall(SYS_gettid);
}

void appendUuid(Writer &writer)
{
    unsigned char bytes[16] = {};
    // Non-blocking, so a crash early in boot can't hang waiting for the random pool. Otherwise the
    // bytes come from the clock and the process ID, which is enough to tell file names apart.
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        timespec ts = {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        unsigned long long seed = static_cast<unsigned long long>(ts.tv_nsec) ^ (static_cast<unsigned long long>(getpid()) << 32);
        for (unsigned char &b : bytes) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<unsigned char>(seed >> 56);
        }
    }
    // These two lines set the version 4 and variant bits of a random UUID: a byte 6 of 0xa7
    // becomes 0x47, and a byte 8 of 0xf3 becomes 0xb3.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            writer.raw("-", 1);
        const char pair[2] = {hex[bytes[i] >> 4], hex[bytes[i] & 15]};
        writer.raw(pair, 2);
    }
}

// A write may take fewer bytes than it was given, so the loop moves on by what was accepted; an
// interrupted call is repeated.
void writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= size_t(written);
    }
}

// The loaded images as last listed; left out when the list is being rewritten for longer than a
// moment (also when this very thread crashed while rewriting it).
void writeImages(Writer &out, SignalState &state)
{
    // One millisecond; with 100 attempts the handler waits about a tenth of a second before it
    // goes on without the list.
    const timespec pauseTime = {0, 1000 * 1000};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned before = state.imagesGeneration.load(std::memory_order_acquire);
        // An odd generation means a rewrite is under way.
        if (before & 1U) {
            nanosleep(&pauseTime, nullptr);
            continue;
        }
        // Remembered so that a copy that raced with a rewrite can be taken back out of the report.
        const size_t mark = out.length;
        const size_t length = state.imagesLength.load(std::memory_order_relaxed);
        out.raw(state.images, length < sizeof state.images ? length : sizeof state.images);
        // Keeps the reads of the copy ahead of the second look at the generation; without it a
        // change during the copy could go unnoticed.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (state.imagesGeneration.load(std::memory_order_relaxed) == before)
            return;
        out.length = mark;
    }
}

// Puts the JSON together by hand in the order of its pieces: the prepared prefix supplies the
// opening brace, and each later piece brings its own leading comma. Runs on one thread at a time,
// guarded by g_handlingThread, because it uses the shared buffers in `state`.
void writeSignalReport(SignalState &state, int signalNumber)
{
    Writer out{state.out, sizeof state.out};
    out.raw(state.prefix);
    out.raw(",\"signal\":");
    out.number(static_cast<long long>(signalNumber));
    writeImages(out, state);

    const int count = backtrace(state.addresses, kMaxSignalAddresses);
    out.raw(",\"frames\":[");
    if (state.scratchFd >= 0 && count > 0) {
        // The symbol lines go through a scratch file: backtrace_symbols_fd writes without allocating.
        if (ftruncate(state.scratchFd, 0) == 0 && lseek(state.scratchFd, 0, SEEK_SET) == 0) {
            backtrace_symbols_fd(state.addresses, count < kMaxFrames ? count : kMaxFrames, state.scratchFd);
            // Writing left the file position at the end, so it is moved back before the lines are
            // read.
            lseek(state.scratchFd, 0, SEEK_SET);
            size_t filled = 0;
            for (;;) {
                const ssize_t got = read(state.scratchFd, state.symbols + filled, sizeof state.symbols - filled);
                if (got <= 0)
                    break;
                filled += size_t(got);
                if (filled == sizeof state.symbols)
                    break;
            }
            // Only lines ended by a newline are written, so a last line cut off by the full buffer
            // is dropped.
            size_t start = 0;
            bool first = true;
            for (size_t i = 0; i < filled; ++i) {
                if (state.symbols[i] != '\n')
                    continue;
                // Keep room for the rest of the report.
                if (out.room() < 8192)
                    break;
                if (!first)
                    out.raw(",", 1);
                out.string(state.symbols + start, i - start);
                first = false;
                start = i + 1;
            }
        }
    }
    out.raw("]");

    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // Milliseconds since the epoch: 1,700,000,000 s and 123,456,789 ns give 1700000000123.
    const long long occurredAt = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    out.raw(",\"occurredAt\":");
    out.number(occurredAt);

    out.raw(",\"returnAddresses\":[");
    // Needed because null addresses are skipped, so the first one written need not be at index 0.
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (!state.addresses[i])
            continue;
        if (!first)
            out.raw(",", 1);
        out.number(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(state.addresses[i])));
        first = false;
    }
    out.raw("]");
    out.raw(state.launchFields);

    timespec uptime = {};
    clock_gettime(CLOCK_MONOTONIC, &uptime);
    const double elapsed = double(uptime.tv_sec) + double(uptime.tv_nsec) / 1e9 - state.launchUptime;
    out.raw(",\"appUptimeMs\":");
    out.number(static_cast<long long>(elapsed > 0 ? elapsed * 1000.0 : 0.0));
    out.raw("}");

    // "<staging>/<occurredAt>-<UUID>.json", then renamed into the queue folder.
    Writer name{state.path, sizeof state.path - 1};
    name.raw(state.stagingDir);
    name.raw("/");
    // Marks where the bare file name begins, so the queue path reuses the same time and UUID.
    const size_t nameStart = name.length;
    name.number(occurredAt);
    name.raw("-");
    appendUuid(name);
    name.raw(".json");
    state.path[name.length] = '\0';
    Writer target{state.finalPath, sizeof state.finalPath - 1};
    target.raw(state.queueDir);
    target.raw("/");
    target.raw(state.path + nameStart, name.length - nameStart);
    state.finalPath[target.length] = '\0';

    // O_EXCL refuses to write over an existing file, and the mode lets only the user read the
    // report.
    const int fd = open(state.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    writeAll(fd, state.out, out.length);
    // Pushes the content to disk before the rename makes the report visible to a flush.
    fsync(fd);
    close(fd);
    rename(state.path, state.finalPath);
}

void restoreDefault(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// The first thread to get here writes the report. A thread that crashes again inside its own
// report gives up at once, and other threads wait first. Each path then restores the default
// action and raises the signal again. That signal is blocked while its handler runs, so it takes
// effect on return and the process ends with the original signal.
void handleSignal(int signalNumber)
{
    const int savedErrno = errno;
    const long self = currentThreadId();
    long expected = 0;
    // On failure the exchange puts the holder's ID into `expected`, which tells a crash within the
    // handler from one on another thread.
    if (!g_handlingThread.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is writing its report; it ends the process when done.
            const timespec pauseTime = {0, 50 * 1000 * 1000};
            // 40 pauses of 50 ms, so this thread holds off for about 2 seconds before it ends the
            // process itself.
            for (int i = 0; i < 40; ++i)
                nanosleep(&pauseTime, nullptr);
        }
        restoreDefault(signalNumber);
        raise(signalNumber);
        return;
    }
    if (SignalState *state = g_signalState.load())
        writeSignalReport(*state, signalNumber);
    restoreDefault(signalNumber);
    raise(signalNumber);
    errno = savedErrno;
}

// ---- The exception path: std::terminate runs in ordinary code, so allocation is allowed.

struct InstalledSlot
{
    // Guards the pointer only; users copy it and keep the reporter alive on their own.
    QMutex lock;
    std::shared_ptr<CrashReporter> reporter;
};

InstalledSlot &installedSlot()
{
    static InstalledSlot slot;
    return slot;
}

std::pair<QString, QString> currentExceptionText()
{
    std::type_info *type = abi::__cxa_current_exception_type();
    // Terminate can also be reached with no exception in flight, for instance by a direct call.
    if (!type)
        return {QStringLiteral("std::terminate"), QString()};
    int status = 0;
    // Turns a mangled name such as St13runtime_error into std::runtime_error; if that fails, the
    // raw name is used.
    char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
    std::free(demangled);
    QString reason;
    try {
        // Rethrowing is how the current exception becomes reachable as an object. The catch-all
        // keeps types outside std::exception from escaping; their reason stays empty.
        throw;
    } catch (const std::exception &error) {
        reason = QString::fromUtf8(error.what());
    } catch (...) {
    }
    return {name, reason};
}

[[noreturn]] void handleTerminate()
{
    static std::atomic<bool> entered = false;
    // Only the first entry files a report; a second thread, or a failure while the report is
    // built, goes straight to the abort.
    if (!entered.exchange(true)) {
        if (const auto reporter = CrashReporter::installed()) {
            const auto [name, reason] = currentExceptionText();
            void *buffer[1024];
            const int count = backtrace(buffer, 1024);
            QStringList frames;
            if (char **symbols = backtrace_symbols(buffer, std::min(count, kMaxFrames))) {
                for (int i = 0; i < std::min(count, kMaxFrames); ++i)
                    frames.append(QString::fromUtf8(symbols[i]));
                // backtrace_symbols returns a single allocation holding both the array and its
                // strings, so one free releases everything.
                std::free(symbols);
            }
            QList<quint64> addresses;
            for (int i = 0; i < count; ++i)
                addresses.append(quint64(reinterpret_cast<quintptr>(buffer[i])));
            reporter->uploader().persist(reporter->exceptionReport(name, reason, frames, addresses));
        }
    }
    // One crash, one report: the abort that follows must not file a second one as a signal.
    restoreDefault(SIGABRT);
    // Prints the exception to standard error and aborts.
    __gnu_cxx::__verbose_terminate_handler();
    std::abort();
}

// Clips to the capacity less one byte and always terminates, so the handler can use strlen on the
// result.
void copyInto(char *target, size_t capacity, const QByteArray &bytes)
{
    const size_t size = std::min(capacity - 1, size_t(bytes.size()));
    std::memcpy(target, bytes.constData(), size);
    target[size] = '\0';
}

// Does ahead of time what the handler can't: JSON escaping, path encoding and allocation. Must
// follow captureLaunch, whose snapshot supplies the launch fields.
void prepareSignalPath(const CrashReporter &reporter, const QString &installId)
{
    auto *state = new SignalState;
    const AppConfig &config = reporter.config();
    copyInto(state->stagingDir, sizeof state->stagingDir, QFile::encodeName(stagingFolder(config.bundleId)));
    copyInto(state->queueDir, sizeof state->queueDir, QFile::encodeName(reporter.uploader().queueDir()));
    // The object is left open and without a trailing comma, because the handler appends the rest.
    const QByteArray prefix = "{\"slug\":" + jsonString(config.slug) + ",\"version\":" + jsonString(config.version)
        + ",\"build\":" + jsonString(config.build) + ",\"osVersion\":" + jsonString(QSysInfo::prettyProductName())
        + ",\"installId\":" + jsonString(installId) + ",\"kind\":\"signal\"";
    copyInto(state->prefix, sizeof state->prefix, prefix);
    const CrashContext::LaunchSnapshot snapshot = CrashContext::launchSnapshot();
    QByteArray launch;
    if (snapshot.mainExecutableUUID)
        launch += ",\"buildUuid\":" + jsonString(*snapshot.mainExecutableUUID);
    if (snapshot.deviceModel)
        launch += ",\"deviceModel\":" + jsonString(*snapshot.deviceModel);
    if (snapshot.osBuild)
        launch += ",\"osBuild\":" + jsonString(*snapshot.osBuild);
    copyInto(state->launchFields, sizeof state->launchFields, launch);
    state->launchUptime = snapshot.launchUptime;
    // An anonymous file in memory, so collecting symbol lines needs no disk; it is closed on exec.
    state->scratchFd = memfd_create("larkmoorkit-crash", MFD_CLOEXEC);

    // The first backtrace loads the unwinder, which allocates: do it now, not in a handler.
    void *warm[4];
    const int count = backtrace(warm, 4);
    // The lines written here don't reach a report, since the handler empties the file before using
    // it.
    if (state->scratchFd >= 0)
        backtrace_symbols_fd(warm, count, state->scratchFd);

    // An earlier state stays allocated: a handler on another thread may still be reading it.
    g_signalState.store(state);
}

// Adds whole entries until the next one would not fit, so the text stays complete JSON and never
// exceeds `capacity`. No images give ,"binaryImages":[].
QByteArray imagesField(const QList<BinaryImage> &images, qsizetype capacity)
{
    QByteArray text = ",\"binaryImages\":[";
    bool first = true;
    for (const BinaryImage &image : images) {
        const QByteArray entry = image.toJson();
        // The 2 extra bytes are for the separating comma and the closing bracket.
        if (text.size() + entry.size() + 2 > capacity)
            break;
        if (!first)
            text += ',';
        text += entry;
        first = false;
    }
    return text + ']';
}

// The generation scheme allows only one writer at a time, and this lock ensures that. The signal
// handler doesn't take it.
QMutex &imagesLock()
{
    static QMutex lock;
    return lock;
}

void installSignalHandlers()
{
    // A stack of its own for the handler, so that a stack overflow can still be reported. This is
    // the installing thread's; the program's executables give every other thread one as it starts
    // (platform/every_thread_signal_stack.cpp).
    Tamble::ThreadSignalStack::ensure();
    for (int signalNumber : kFatalSignals) {
        struct sigaction action = {};
        action.sa_handler = handleSignal;
        action.sa_flags = SA_ONSTACK;
        // Nothing extra is blocked, so a different fatal signal can still interrupt the handler;
        // handleSignal recognises that by the thread ID.
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace

QString CrashUploader::queueFolder(const QString &bundleId)
{
    return QDir(kitFolder(bundleId)).filePath(QStringLiteral("crashes"));
}

CrashUploader::CrashUploader(const AppConfig &config)
    : m_queueDir(queueFolder(config.bundleId)), m_stagingDir(stagingFolder(config.bundleId)), m_http(config)
{
    // Without a base URL the endpoint stays empty, and flushNow uses that to leave the queue
    // alone.
    if (!config.backendBaseURL.isEmpty()) {
        m_endpoint = config.backendBaseURL;
        m_endpoint.setPath(QStringLiteral("/api/crashes"));
    }
    // Both folders are made now because the signal handler only opens and renames files and
    // creates no folders.
    QDir().mkpath(m_queueDir);
    QDir().mkpath(m_stagingDir);
}

// Gives up quietly on failure: a report that was not fully written, or could not be moved, is
// removed from staging. NewOnly refuses a name that already exists.
void CrashUploader::persist(const CrashPayload &payload) const
{
    const QString name = QString::number(payload.occurredAt) + u'-' + QString::fromLatin1(upperUuid())
        + QStringLiteral(".json");
    const QString staging = QDir(m_stagingDir).filePath(name);
    QFile file(staging);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    const QByteArray bytes = payload.toJson();
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || !QFile::rename(staging, QDir(m_queueDir).filePath(name)))
        QFile::remove(staging);
}

QFuture<void> CrashUploader::flush() const
{
    // The task works on its own copy, so it doesn't depend on this uploader still being alive.
    const CrashUploader copy = *this;
    return startTask([copy] { copy.flushNow(); });
}

void CrashUploader::flushNow() const
{
    const QDir dir(m_queueDir);
    // Without a service the reports stay where they are.
    if (m_endpoint.isEmpty() || !dir.exists())
        return;
    // Hidden and special entries are listed too; whatever can't be opened for reading, such as a
    // folder, is skipped below.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &entry : entries) {
        const QString path = dir.filePath(entry);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        HTTPRequest request;
        request.url = m_endpoint;
        request.method = "POST";
        request.setHeader("Content-Type", "application/json");
        request.body = file.readAll();
        file.close();
        const HTTPResult result = resultOf(m_http.send(request));
        if (!result) {
            qCInfo(Tamble::Log::crash, "crash upload deferred: %s", qPrintable(Tamble::name(result.error())));
            // The file stays in the queue for a later flush, and the remaining reports are still
            // tried.
            continue;
        }
        // A 400 means the service rejected the report itself, so sending the same bytes again
        // would not help. Other failure codes keep the file.
        if (result->isSuccess() || result->statusCode == 400)
            QFile::remove(path);
    }
}

CrashReporter::CrashReporter(const AppConfig &config)
    : m_config(config), m_uploader(config), m_installId(InstallID::get(config.bundleId))
{
}

// Rebuilds the list in ordinary code and publishes it to the handler. The generation goes from
// even to odd before the bytes change and back to even afterwards, for example 4, 5, 6, so a
// reader can detect an overlap. Does nothing before the signal state exists.
void CrashReporter::refreshLoadedImages()
{
    SignalState *state = g_signalState.load();
    if (!state)
        return;
    const QByteArray text = imagesField(CrashContext::binaryImages(), qsizetype(sizeof state->images));
    QMutexLocker locker(&imagesLock());
    state->imagesGeneration.fetch_add(1, std::memory_order_relaxed);
    // Keeps the new bytes from becoming visible ahead of the odd generation.
    std::atomic_thread_fence(std::memory_order_release);
    // Fits because imagesField was given the size of this buffer as its limit.
    std::memcpy(state->images, text.constData(), size_t(text.size()));
    state->imagesLength.store(size_t(text.size()), std::memory_order_relaxed);
    state->imagesGeneration.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<CrashReporter> CrashReporter::installed()
{
    QMutexLocker locker(&installedSlot().lock);
    return installedSlot().reporter;
}

// The order matters: the snapshot feeds the prepared launch fields, the image list needs the
// signal state to be in place, and the handlers come after both so that the first signal finds
// everything ready.
void CrashReporter::install(const AppConfig &config)
{
    auto reporter = std::make_shared<CrashReporter>(config);
    {
        QMutexLocker locker(&installedSlot().lock);
        installedSlot().reporter = reporter;
    }
    CrashContext::captureLaunch();
    std::set_terminate(handleTerminate);
    prepareSignalPath(*reporter, reporter->m_installId);
    refreshLoadedImages();
    Tamble::LoadedLibraries::setListener(&CrashReporter::refreshLoadedImages);
    installSignalHandlers();
    // Reports of earlier launches go up on the kit's threads; nothing waits for them.
    reporter->flushPending();
}

// Must run on the failing thread, because the extended fields include the name of the calling
// thread. Frames are cut to 64, while the return addresses are kept in full.
CrashPayload CrashReporter::exceptionReport(const QString &name, const QString &reason, const QStringList &frames,
                                           const QList<quint64> &returnAddresses) const
{
    CrashPayload payload;
    payload.frames = frames.mid(0, kMaxFrames);
    payload.slug = m_config.slug;
    payload.version = m_config.version;
    payload.build = m_config.build;
    payload.osVersion = QSysInfo::prettyProductName();
    payload.installId = m_installId;
    // For example "std::runtime_error: boom"; with an empty reason the colon and space remain.
    payload.exception = name + QStringLiteral(": ") + reason;
    payload.occurredAt = QDateTime::currentMSecsSinceEpoch();
    payload.kind = CrashPayload::Kind::exception;
    CrashContext::fill(payload);
    CrashContext::fillExtended(payload);
    payload.returnAddresses = returnAddresses;
    return payload;
}

} // namespace LarkmoorKit
