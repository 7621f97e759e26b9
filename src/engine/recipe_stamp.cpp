#include "engine/recipe_stamp.h"

#include "platform/bundle_info.h"
#include "platform/file_name.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/xattr.h>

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
    struct stat st {};
    if (::stat(FileName::encode(sourcePath).constData(), &st) != 0)
        return std::nullopt;
    return QStringLiteral("%1 %2.%3")
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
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
