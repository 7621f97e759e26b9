#pragma once

#include <QHash>
#include <QIcon>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <variant>

namespace Tamble {

// What a file-type icon shows: a file or package by its name, or a folder.
struct FileTypeIconKind
{
    struct File
    {
        QString name; // a last path component, not a path
        bool isPackage = false;
        bool operator==(const File &) const = default;
    };
    struct Folder
    {
        bool operator==(const Folder &) const = default;
    };
    std::variant<File, Folder> value;
    bool operator==(const FileTypeIconKind &) const = default;
};

// The desktop's icons by file type, asked once per key for the life of the process. The icon
// follows from the name's extension through the type registry and its MIME type, in the icon
// theme; where the theme has none, one of the program's own fallback glyphs stands in. No file
// is opened. Main thread only.
namespace IconCache {

struct FileExtension
{
    QString extension; // lower case, not empty
    bool operator==(const FileExtension &) const = default;
};
struct Unknown
{
    bool isPackage = false;
    bool operator==(const Unknown &) const = default;
};
struct Folder
{
    bool operator==(const Folder &) const = default;
};
using Key = std::variant<FileExtension, Unknown, Folder>;

Key key(const FileTypeIconKind &kind);
// The icon of a key, asked of the icon theme (not cached).
QIcon icon(const Key &key);
// The icon of a kind through the process-wide cache.
QIcon cachedIcon(const FileTypeIconKind &kind);
// The program's own glyph for files of no known icon, packages and folders.
QIcon fallbackIcon(const Key &key);

} // namespace IconCache

// The icon of a kind of file at `side` by `side`, hidden from accessibility. Icons of the same kind
// and size in a window show one texture between them (a queue shows the same icon on most rows).
class FileTypeIcon : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY kindChanged)
    Q_PROPERTY(bool isPackage READ isPackage WRITE setIsPackage NOTIFY kindChanged)
    Q_PROPERTY(bool folder READ folder WRITE setFolder NOTIFY kindChanged)
    Q_PROPERTY(qreal side READ side WRITE setSide NOTIFY sideChanged)

public:
    explicit FileTypeIcon(QQuickItem *parent = nullptr);

    FileTypeIconKind kind() const;
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name);
    bool isPackage() const { return m_isPackage; }
    void setIsPackage(bool isPackage);
    bool folder() const { return m_folder; }
    void setFolder(bool folder);
    qreal side() const { return m_side; }
    void setSide(qreal side);

Q_SIGNALS:
    void kindChanged();
    void sideChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    QString m_fileName;
    bool m_isPackage = false;
    bool m_folder = false;
    qreal m_side = 32;
};

} // namespace Tamble
