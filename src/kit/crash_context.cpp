/*
 * Collects the facts about the process and the machine that go into a crash report. A launch
 * snapshot is taken once into a mutex-guarded slot, and later reports copy it out, so the start
 * time, firmware model, kernel release and program build ID are not read again at the moment of a
 * crash. The remaining facts are read live from the dynamic loader, /proc and pthreads. Image data
 * flows from the loader's list through the ELF notes into BinaryImage entries. These functions
 * allocate and take locks, so they belong in ordinary code and not inside a signal handler.
 */
#include "kit/crash_context.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QStringDecoder>
#include <QUuid>

#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace LarkmoorKit::CrashContext {
namespace {

// Readers copy the snapshot out under the lock, so a capture on another thread can't hand them a
// half-replaced one.
struct SnapshotSlot
{
    QMutex lock;
    LaunchSnapshot snapshot;
};

// The function-local static is built on first use, so a capture early in start-up doesn't depend
// on the order of static initialisation.
SnapshotSlot &slot()
{
    static SnapshotSlot instance;
    return instance;
}

// Invalid UTF-8 becomes replacement characters instead of failing the read, so an odd firmware
// string still gives some text.
QString lossyUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

std::optional<QString> readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Device-tree strings end in a NUL byte, which trimming would not remove, so the text is cut
    // at the first one.
    QByteArray bytes = file.readAll();
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0)
        bytes.truncate(nul);
    const QString text = lossyUtf8(bytes).trimmed();
    // A file that is empty or holds only white space counts as absent, which lets callers fall
    // back or leave the field out.
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// A build ID in the 8-4-4-4-12 form of a UUID, upper case: its first 16 bytes, a shorter one
// followed by zero bytes. The program's own parts carry IDs of exactly 16 bytes (they are linked with
// --build-id=md5), which the form holds whole; the 20 bytes of a SHA-1 ID (the system's libraries)
// give their first 16, the first 32 hexadecimal digits `readelf -n` prints.
QString uuidForm(const unsigned char *bytes, size_t size)
{
    unsigned char id[16] = {};
    std::memcpy(id, bytes, std::min(size, sizeof id));
    return QUuid::fromRfc4122(QByteArrayView(id, sizeof id)).toString(QUuid::WithoutBraces).toUpper();
}

// Works only for an alignment that is a power of two: 5 aligned to 4 gives (5 + 3) & ~3 = 8, while
// 8 stays 8.
size_t alignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// The GNU build ID among the note segments of a loaded 64-bit image.
std::optional<QString> buildIdFromNotes(const Elf64_Phdr *phdrs, int count, quintptr bias)
{
    for (int i = 0; i < count; ++i) {
        const Elf64_Phdr &ph = phdrs[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const size_t alignment = ph.p_align == 8 ? 8 : 4;
        // Segment addresses in the program headers are relative to the load bias, not to the
        // address of the ELF header.
        const auto *begin = reinterpret_cast<const unsigned char *>(bias + ph.p_vaddr);
        size_t offset = 0;
        while (offset + sizeof(Elf64_Nhdr) <= ph.p_memsz) {
            Elf64_Nhdr note;
            // Copied out rather than read through a cast pointer, so the note's position needs no
            // particular alignment.
            std::memcpy(&note, begin + offset, sizeof note);
            const size_t nameAt = offset + sizeof note;
            const size_t descAt = nameAt + alignUp(note.n_namesz, alignment);
            const size_t next = descAt + alignUp(note.n_descsz, alignment);
            // Checked before the name or descriptor is touched: a note that runs past its segment,
            // or doesn't move the walk forward, ends this segment and the search goes on with the
            // next one.
            if (next > ph.p_memsz || next <= offset)
                break;
            // The name length of 4 counts the terminating NUL, and the comparison covers it too.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4
                && std::memcmp(begin + nameAt, "GNU", 4) == 0 && note.n_descsz > 0)
                return uuidForm(begin + descAt, note.n_descsz);
            offset = next;
        }
    }
    return std::nullopt;
}

struct LoadedImage
{
    QString path;
    quintptr header = 0; // 0 when no segment maps the start of the file
    quintptr bias = 0;
};

// Visits at most `limit` images in loader order; a nonzero return from the callback stops
// dl_iterate_phdr. Images without a mapped header are kept here and count towards the limit.
QList<LoadedImage> loadedImages(int limit)
{
    struct Walk
    {
        QList<LoadedImage> images;
        int index = 0;
        int limit = 0;
    } walk;
    walk.limit = limit;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) -> int {
            auto *walk = static_cast<Walk *>(data);
            if (walk->index++ >= walk->limit)
                return 1;
            LoadedImage image;
            // The program itself comes first, without a name of its own.
            image.path = walk->index == 1 && (!info->dlpi_name || !*info->dlpi_name)
                ? QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))
                : QFile::decodeName(info->dlpi_name ? info->dlpi_name : "");
            image.bias = info->dlpi_addr;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                // The segment that maps file offset 0 holds the ELF header. For a program linked
                // at a fixed 0x400000 the bias is 0 and the header is 0x400000, which is why both
                // values are kept.
                if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_offset == 0) {
                    image.header = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                    break;
                }
            }
            walk->images.append(image);
            return 0;
        },
        &walk);
    return walk.images;
}

} // namespace

// On Linux this clock stands still during suspend, so differences between two readings leave out
// time spent asleep.
double systemUptime()
{
    timespec ts = {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void captureLaunch()
{
    LaunchSnapshot snapshot;
    snapshot.launchUptime = systemUptime();
    snapshot.deviceModel = deviceModel();
    snapshot.osBuild = sysctlString(QStringLiteral("kernel.osrelease"));
    // A limit of 1 yields just the program itself, which the loader reports first.
    const QList<LoadedImage> images = loadedImages(1);
    if (!images.isEmpty() && images.first().header)
        snapshot.mainExecutableUUID = imageUUID(reinterpret_cast<const void *>(images.first().header), images.first().bias);
    // Taken only after the slow reads are done, so the lock covers no more than the assignment.
    QMutexLocker locker(&slot().lock);
    slot().snapshot = snapshot;
}

LaunchSnapshot launchSnapshot()
{
    QMutexLocker locker(&slot().lock);
    return slot().snapshot;
}

// Without an earlier captureLaunch the optional fields stay absent and the launch time is 0, so
// `appUptimeMs` would be the whole system uptime.
void fill(CrashPayload &payload)
{
    const LaunchSnapshot snapshot = launchSnapshot();
    payload.buildUuid = snapshot.mainExecutableUUID;
    payload.deviceModel = snapshot.deviceModel;
    payload.osBuild = snapshot.osBuild;
    payload.appUptimeMs = uptimeMs(systemUptime(), snapshot.launchUptime);
}

void fillExtended(CrashPayload &payload)
{
    payload.binaryImages = binaryImages();
    if (const auto memory = memoryMB()) {
        payload.usedMemoryMB = memory->first;
        payload.freeMemoryMB = memory->second;
    }
    // Linux publishes no thermal state for a process to read.
    payload.thermalState = thermalStateName(-1);
    // The name is that of the calling thread, so this has to run on the thread that failed.
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name[0] != '\0')
        payload.threadName = QString::fromUtf8(name);
    payload.locale = QLocale::system().name();
}

QList<BinaryImage> binaryImages()
{
    return binaryImages(256);
}

QList<BinaryImage> binaryImages(int limit)
{
    QList<BinaryImage> out;
    for (const LoadedImage &image : loadedImages(limit)) {
        // Skipped images still used up part of `limit`, so the result can be shorter than it.
        if (image.path.isEmpty() || !image.header)
            continue;
        BinaryImage entry;
        entry.name = QFileInfo(image.path).fileName();
        entry.uuid = imageUUID(reinterpret_cast<const void *>(image.header), image.bias).value_or(QString());
        entry.loadAddress = image.header;
        entry.arch = archName(reinterpret_cast<const ElfW(Ehdr) *>(image.header)->e_machine);
        out.append(entry);
    }
    return out;
}

std::optional<QString> sysctlString(const QString &name)
{
    // Dots are the only separators accepted; an empty name, a slash or two adjacent dots is
    // refused before a path is built.
    if (name.isEmpty() || name.contains(u'/') || name.contains(QStringLiteral("..")))
        return std::nullopt;
    return readTrimmed(QStringLiteral("/proc/sys/") + QString(name).replace(u'.', u'/'));
}

std::optional<QString> deviceModel()
{
    // PC firmware publishes its model through DMI; boards described by a device tree are covered
    // by the fallback.
    if (auto model = readTrimmed(QStringLiteral("/sys/class/dmi/id/product_name")))
        return model;
    return readTrimmed(QStringLiteral("/sys/firmware/devicetree/base/model"));
}

std::optional<std::pair<double, double>> memoryMB()
{
    const auto statm = readTrimmed(QStringLiteral("/proc/self/statm"));
    if (!statm)
        return std::nullopt;
    const QStringList fields = statm->split(u' ', Qt::SkipEmptyParts);
    bool ok = false;
    // The second field of statm is the resident set in pages. If it is missing, value(1) gives an
    // empty string, the conversion fails and there is no result.
    const qint64 residentPages = fields.value(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const double megabyte = 1048576.0;
    // With 4096-byte pages, 25,600 resident pages give 25,600 * 4096 / 1,048,576 = 100 MB.
    const double used = double(residentPages) * double(sysconf(_SC_PAGESIZE)) / megabyte;
    double free = 0;
    struct sysinfo info = {};
    if (sysinfo(&info) == 0)
        free = double(info.freeram) * double(info.mem_unit) / megabyte;
    return std::pair{used, free};
}

std::optional<QString> imageUUID(const void *header, quintptr loadBias)
{
    const auto *ident = static_cast<const unsigned char *>(header);
    // The magic and class are checked first because the structures read below have the 64-bit
    // layout.
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    Elf64_Ehdr ehdr;
    std::memcpy(&ehdr, header, sizeof ehdr);
    // Needs the program header table to be mapped along with the ELF header, at the same distance
    // as in the file.
    const auto *phdrs = reinterpret_cast<const Elf64_Phdr *>(static_cast<const char *>(header) + ehdr.e_phoff);
    return buildIdFromNotes(phdrs, ehdr.e_phnum, loadBias);
}

std::optional<QString> archName(quint16 machine)
{
    switch (machine) {
    case EM_386: return QStringLiteral("i386");
    case EM_ARM: return QStringLiteral("arm");
    case EM_X86_64: return QStringLiteral("x86_64");
    case EM_AARCH64: return QStringLiteral("arm64");
    default: return std::nullopt;
    }
}

QString thermalStateName(int state)
{
    switch (state) {
    case 0: return QStringLiteral("nominal");
    case 1: return QStringLiteral("fair");
    case 2: return QStringLiteral("serious");
    case 3: return QStringLiteral("critical");
    default: return QStringLiteral("unknown");
    }
}

// Readings of 12.3456 and 10.0 give 2345, as the fraction is cut off; a launch later than `now`
// gives 0.
qint64 uptimeMs(double now, double launch)
{
    return qint64(std::trunc(std::max(0.0, now - launch) * 1000.0));
}

} // namespace LarkmoorKit::CrashContext
