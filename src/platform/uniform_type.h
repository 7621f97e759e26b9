#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Tamble {

// The program's registry of uniform type identifiers ("public.jpeg", "com.adobe.pdf", ...): each
// known type has its filename extensions (the first is the preferred one), MIME types and parents,
// so conformance ("is an image", "is audio-visual") is a table lookup. A file whose extension the
// registry does not know gets a dynamic type ("dyn.ext.<extension>") that conforms to public.data.
class UTType
{
public:
    // A known type by its identifier; dynamic identifiers made by this registry are accepted too.
    static std::optional<UTType> fromIdentifier(QStringView identifier);
    // The known type that claims the extension (case-insensitive) and conforms to `conformingTo`;
    // else a dynamic type for the extension when `conformingTo` is public.data or an ancestor of it;
    // else none. An empty extension gives none.
    static std::optional<UTType> fromFilenameExtension(QStringView extension, const UTType &conformingTo);
    static std::optional<UTType> fromFilenameExtension(QStringView extension);
    static std::optional<UTType> fromMimeType(QStringView mimeType);
    // The content type of a file on disk, without following a symbolic link: a folder, a symbolic
    // link, the type of its extension, else what the file's first bytes say, else public.data.
    // A path that does not exist gives none.
    static std::optional<UTType> forFile(const QString &path);
    // The same for a path known to be a regular file (not a link): by its extension, else its
    // first bytes.
    static std::optional<UTType> forRegularFile(const QString &path);

    QString identifier() const { return m_identifier; }
    QString preferredFilenameExtension() const;
    QStringList filenameExtensions() const;
    QStringList mimeTypes() const;
    QString localizedDescription() const;
    bool isDynamic() const;
    // Whether this type is `other` or descends from it.
    bool conforms(const UTType &other) const;

    bool operator==(const UTType &other) const { return m_identifier == other.m_identifier; }

    static UTType data();
    static UTType directory();
    static UTType folder();
    static UTType symbolicLink();
    static UTType image();
    static UTType jpeg();
    static UTType png();
    static UTType tiff();
    static UTType gif();
    static UTType bmp();
    static UTType webP();
    static UTType heic();
    static UTType avif();
    static UTType rawImage();
    static UTType pdf();
    static UTType audiovisualContent();
    static UTType movie();
    static UTType video();
    static UTType audio();

    // Every known (non-dynamic) identifier, in registry order.
    static QStringList knownIdentifiers();

private:
    explicit UTType(QString identifier, int index) : m_identifier(std::move(identifier)), m_index(index) {}
    static UTType known(const char *identifier);

    QString m_identifier;
    int m_index = -1; // row of the registry, -1 for a dynamic type
};

} // namespace Tamble
