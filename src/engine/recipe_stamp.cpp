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

std::optional<QString> recipeStamp(const ConvertRecipe &recipe, const std::optional<QString> &sourcePath)
{
    auto json = RecipeJson::encode(recipe, Json::Layout::compact);
    if (!json)
        return std::nullopt;
    QByteArray bytes = std::move(*json);
    if (sourcePath)
        bytes += QFileInfo(*sourcePath).fileName().toLower().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(8).toHex());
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
