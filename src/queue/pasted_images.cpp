/*
 * Turns clipboard contents into file URLs and hands them to the queue. Copied files are preferred;
 * failing those, image data is brought to PNG, written to the staging folder and passed on as that
 * file's URL. Stale entries in the same folder are cleared by a separate call, and the key handler
 * only decides whether a key press counts as a paste before running the callback it was given.
 */
#include "queue/pasted_images.h"

#include "platform/file_name.h"
#include "platform/localization.h"
#include "platform/log.h"
#include "platform/standard_folders.h"
#include "platform/user_defaults.h"
#include "queue/queue_model.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QSaveFile>
#include <QThread>

#include <algorithm>

namespace Tamble {
namespace {

std::optional<QByteArray> encodePNG(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

void logStagingFailure(const QString &description)
{
    qCCritical(Log::app).noquote() << QStringLiteral("Could not stage a pasted image: %1").arg(description);
}

} // namespace

QList<QUrl> pastedURLs(const QMimeData *clipboard)
{
    if (!clipboard)
        return {};
    if (clipboard->hasUrls()) {
        // Each file as its name's bytes, which need not be UTF-8.
        QList<QUrl> urls;
        for (const QUrl &url : clipboard->urls())
            urls.append(FileName::fileURL(url));
        // One empty URL turns down the whole list, and the paste falls through to image data. The
        // isEmpty() check is needed because all_of() is true for an empty list.
        if (!urls.isEmpty() && std::all_of(urls.cbegin(), urls.cend(), [](const QUrl &u) { return !u.isEmpty(); }))
            return urls;
    }
    if (const auto png = pasteboardImagePNG(clipboard)) {
        if (const auto staged = stagePastedImage(*png))
            return {QUrl::fromLocalFile(*staged)};
    }
    return {};
}

std::optional<QByteArray> pasteboardImagePNG(const QMimeData *clipboard)
{
    if (!clipboard)
        return std::nullopt;
    // PNG bytes are handed on untouched, which spares a decode and a second encoding. The other
    // forms are decoded and written as PNG.
    if (clipboard->hasFormat(QStringLiteral("image/png")))
        return clipboard->data(QStringLiteral("image/png"));
    const QByteArray tiff = clipboard->data(QStringLiteral("image/tiff"));
    if (!tiff.isEmpty())
        return encodePNG(QImage::fromData(tiff));
    if (!clipboard->hasImage())
        return std::nullopt;
    return encodePNG(qvariant_cast<QImage>(clipboard->imageData()));
}

std::optional<QString> stagePastedImage(const QByteArray &png)
{
    const auto folder = pasteStagingFolder();
    if (!folder)
        return std::nullopt;
    if (!QDir().mkpath(*folder)) {
        logStagingFailure(QStringLiteral("cannot create the folder %1").arg(*folder));
        return std::nullopt;
    }
    // A fixed locale keeps the digits and layout the same for every user, with a time such as
    // "09.30.00"; only the name around it is localized.
    const QString date =
        QLocale(QStringLiteral("en_US_POSIX")).toString(QDateTime::currentDateTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    const QString base = localized("paste.image_name %@", date);
    QString candidate = QDir(*folder).filePath(base + QStringLiteral(".png"));
    // A second paste within the same second gets " 2" before ".png", the next " 3". exists()
    // follows links and is false for a dangling one, so isSymLink() is asked as well.
    for (int number = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++number)
        candidate = QDir(*folder).filePath(QStringLiteral("%1 %2.png").arg(base).arg(number));
    QSaveFile file(candidate);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a short write or a
    // full disk leaves no partial image under the final name.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
        logStagingFailure(file.errorString());
        return std::nullopt;
    }
    return candidate;
}

void removeStalePastedImages(const QDateTime &now)
{
    const auto folder = pasteStagingFolder();
    if (!folder)
        return;
    const QDateTime limit = now.addSecs(-kPastedImageLifetimeSeconds);
    // Hidden and System bring in dot files and broken links, which a plain listing would leave
    // behind.
    const QFileInfoList entries =
        QDir(*folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QDateTime modified = entry.lastModified();
        // An entry modified exactly at the limit is kept, as is one whose time cannot be read.
        if (!modified.isValid() || modified >= limit)
            continue;
        // isDir() follows links, so a link to a folder is singled out and removed as a link; the
        // folder it points to keeps its contents.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

bool pasteIntoQueue(QueueModel &queue, const UserDefaults &defaults, const QMimeData *clipboard)
{
    // Checked before the clipboard is read, so that no image is staged while onboarding is
    // unfinished. A missing value counts as unfinished.
    if (!defaults.boolValue(QString::fromLatin1(kOnboardingCompletedKey), false))
        return false;
    const QList<QUrl> urls = pastedURLs(clipboard);
    if (urls.isEmpty())
        return false;
    queue.intake(urls);
    queue.showQueue();
    return true;
}

bool handlePasteKey(const QKeyEvent &event, bool mainWindowIsKey, bool focusTakesText,
                    const std::function<bool()> &paste)
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    constexpr Qt::KeyboardModifiers kChord = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // The mask drops other modifier bits, such as the keypad's, while Ctrl+Shift+V is still
    // refused. Ignoring auto-repeat makes a held key paste once.
    if ((event.modifiers() & kChord) != Qt::ControlModifier || event.isAutoRepeat())
        return false;
    if (event.key() != Qt::Key_V)
        return false;
    if (!mainWindowIsKey || focusTakesText)
        return false;
    // An empty callback gives false here, where calling it would throw.
    return paste && paste();
}

} // namespace Tamble
