#include "engine/recipe_stamp.h"

#include "platform/bundle_info.h"
#include "platform/file_name.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <QScopeGuard>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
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

std::optional<QString> sourceRecord(const QString &sourcePath)
{
    // Never blocks on a pipe or a device that stands at a source's path: only a file is read.
    const int fd = ::open(FileName::encode(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // The fingerprint reads the first and the last 64 KiB only: planning asks it of every source
    // that has an earlier output, and a header and a tail already tell scans apart.
    constexpr qint64 edge = 64 * 1024;
    const qint64 size = qint64(st.st_size);
    const qint64 headBytes = std::min(size, edge);
    const qint64 tailStart = std::max(headBytes, size - edge);
    const qint64 length = headBytes + size - tailStart;
    const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(size_t(std::max<qint64>(length, 1)));
    const auto readAt = [&](unsigned char *into, qint64 offset, qint64 count) {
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
    };
    if (!readAt(bytes.get(), 0, headBytes) || !readAt(bytes.get() + headBytes, tailStart, size - tailStart))
        return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes.get(), size_t(length), digest, &digestLength, EVP_sha256(), nullptr) != 1
        || digestLength < 8)
        return std::nullopt;
    return QStringLiteral("%1 %2.%3 %4")
        .arg(size)
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 8).toHex()));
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
