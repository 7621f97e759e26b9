#include "engine/recipe_stamp.h"

#include "platform/bundle_info.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sys/xattr.h>

namespace Tamble {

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

std::optional<QString> recipeStamp(const ConvertRecipe &recipe, const std::optional<QString> &sourcePath)
{
    const auto json = recipeStampJson(recipe);
    if (!json)
        return std::nullopt;
    return recipeStamp(*json, sourcePath);
}

void writeRecipeStamp(const QString &path, const QString &stamp)
{
    const QByteArray value = stamp.toUtf8();
    ::setxattr(QFile::encodeName(path).constData(), recipeStampAttributeName().constData(), value.constData(),
               size_t(value.size()), 0);
}

std::optional<QString> readRecipeStamp(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray name = recipeStampAttributeName();
    const ssize_t size = ::getxattr(file.constData(), name.constData(), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    QByteArray buffer(size, '\0');
    const ssize_t read = ::getxattr(file.constData(), name.constData(), buffer.data(), size_t(size));
    if (read != size)
        return std::nullopt;
    return QString::fromUtf8(buffer);
}

} // namespace Tamble
