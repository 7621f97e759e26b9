#include "engine/recipe_stamp.h"

#include "platform/bundle_info.h"
#include "platform/file_name.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <QScopeGuard>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Tamble {

namespace {

void writeAttribute(const QString &path, const QByteArray &name, const QString &text)
{
    const QByteArray value = text.toUtf8();
    ::setxattr(FileName::encode(path).constData(), name.constData(), value.constData(), size_t(value.size()), 0);
}

std::optional<QString> readAttribute(const QString &path, const QByteArray &name)
{
    const QByteArray file = FileName::encode(path);
    const ssize_t size = ::getxattr(file.constData(), name.constData(), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    QByteArray buffer(size, '\0');
    const ssize_t read = ::getxattr(file.constData(), name.constData(), buffer.data(), size_t(size));
    if (read != size)
        return std::nullopt;
    return QString::fromUtf8(buffer);
}

} // namespace

QByteArray recipeStampAttributeName()
{
    // The maker's reverse-DNS prefix is the bundle identifier without its last component.
    static const QByteArray name = [] {
        const QString identifier = BundleInfo::bundleIdentifier();
        const QString prefix = identifier.left(identifier.lastIndexOf(u'.'));
        return QByteArrayLiteral("user.") + prefix.toUtf8() + QByteArrayLiteral(".tamble.recipe");
    }();
    return name;
}

QByteArray recipeMarkAttributeName()
{
    static const QByteArray name = recipeStampAttributeName() + QByteArrayLiteral(".made");
    return name;
}

QByteArray sourceRecordAttributeName()
{
    static const QByteArray name = recipeStampAttributeName() + QByteArrayLiteral(".source");
    return name;
}

std::optional<QByteArray> recipeStampJson(const ConvertRecipe &recipe)
{
    auto json = RecipeJson::encode(recipe, Json::Layout::compact);
    if (!json)
        return std::nullopt;
    return std::move(*json);
}

QString recipeStamp(const QByteArray &recipeJson, const std::optional<QString> &sourcePath)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(recipeJson);
    if (sourcePath)
        hash.addData(QFileInfo(*sourcePath).fileName().toLower().toUtf8());
    return QString::fromLatin1(hash.result().left(8).toHex());
}

void writeRecipeStamp(const QString &path, const QString &stamp)
{
    writeAttribute(path, recipeStampAttributeName(), stamp);
}

std::optional<QString> readRecipeStamp(const QString &path)
{
    return readAttribute(path, recipeStampAttributeName());
}

void writeRecipeMark(const QString &path, const QString &mark)
{
    writeAttribute(path, recipeMarkAttributeName(), mark);
}

std::optional<QString> readRecipeMark(const QString &path)
{
    return readAttribute(path, recipeMarkAttributeName());
}

namespace {

// Files up to this size are read whole; beyond it, this many samples of this size are read, spread
// evenly from the first byte to the last. Two scans of one size with the same white margins differ
// only in the middle: a run of differing bytes longer than the gap between two samples is always
// seen, and planning, which asks this of every source that has an earlier output, reads at most
// about a megabyte of any file.
constexpr qint64 kWholeFileBytes = 1024 * 1024;
constexpr qint64 kSamples = 128;
constexpr qint64 kSampleBytes = 8 * 1024;
// What earlier versions read: the first and the last 64 KiB.
constexpr qint64 kEdgeBytes = 64 * 1024;
// The last field of a record made by the spread samples; records of earlier versions end with the
// fingerprint.
constexpr QLatin1StringView kSpreadRule("spread");

// Started once, before its first digest, without the clean-up OpenSSL otherwise runs as the process
// ends: that clean-up frees every thread's state while a thread that took a fingerprint (the record
// writer's, a pool's) may be ending and freeing its own, and the process then aborts on its way out.
// The end of the process gives the memory back anyway.
bool digestLibraryReady()
{
    static const bool ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    return ready;
}

bool readAt(int fd, unsigned char *into, qint64 offset, qint64 count)
{
    while (count > 0) {
        const ssize_t got = ::pread(fd, into, size_t(count), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // unreadable, or shortened while read
        into += got;
        offset += got;
        count -= got;
    }
    return true;
}

// The byte ranges a rule reads of a file of `size` bytes, in file order, without overlaps.
QList<std::pair<qint64, qint64>> fingerprintRanges(qint64 size, SourceFingerprint rule)
{
    QList<std::pair<qint64, qint64>> ranges;
    if (rule == SourceFingerprint::edges) {
        const qint64 headBytes = std::min(size, kEdgeBytes);
        const qint64 tailStart = std::max(headBytes, size - kEdgeBytes);
        ranges.append({0, headBytes});
        ranges.append({tailStart, size - tailStart});
        return ranges;
    }
    if (size <= kWholeFileBytes) {
        ranges.append({0, size});
        return ranges;
    }
    for (qint64 i = 0; i < kSamples; ++i)
        ranges.append({i * (size - kSampleBytes) / (kSamples - 1), kSampleBytes});
    return ranges;
}

} // namespace

std::optional<QString> sourceRecord(const QString &sourcePath, SourceFingerprint rule)
{
    // Never blocks on a pipe or a device that stands at a source's path: only a file is read.
    const int fd = ::open(FileName::encode(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const qint64 size = qint64(st.st_size);
    const auto ranges = fingerprintRanges(size, rule);
    qint64 length = 0;
    for (const auto &[offset, count] : ranges)
        length += count;
    const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(size_t(std::max<qint64>(length, 1)));
    qint64 filled = 0;
    for (const auto &[offset, count] : ranges) {
        if (!readAt(fd, bytes.get() + filled, offset, count))
            return std::nullopt;
        filled += count;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (!digestLibraryReady() || EVP_Digest(bytes.get(), size_t(length), digest, &digestLength, EVP_sha256(), nullptr) != 1
        || digestLength < 8)
        return std::nullopt;
    QString record = QStringLiteral("%1 %2.%3 %4")
                         .arg(size)
                         .arg(qint64(st.st_mtim.tv_sec))
                         .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'))
                         .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 8).toHex()));
    if (rule == SourceFingerprint::spread)
        record += u' ' + kSpreadRule;
    return record;
}

std::optional<SourceFingerprint> recordFingerprint(const QString &recorded)
{
    switch (recorded.count(u' ')) {
    case 1:
        return std::nullopt;
    case 2:
        return SourceFingerprint::edges;
    default:
        return SourceFingerprint::spread;
    }
}

bool sameSourceRecord(const QString &recorded, const QString &current)
{
    if (recorded.count(u' ') == 1)
        return recorded == current.section(u' ', 0, 1);
    return recorded == current;
}

void writeSourceRecord(const QString &path, const QString &record)
{
    writeAttribute(path, sourceRecordAttributeName(), record);
}

std::optional<QString> readSourceRecord(const QString &path)
{
    return readAttribute(path, sourceRecordAttributeName());
}

} // namespace Tamble
