/*
 * Turns the drag and drop calls of a window into a drag state and a `dropped` signal. dropEntered,
 * dropExited and performDrop all go through setDragState, so the two change signals are sent from
 * one place. Addresses pass through fileItems before they are tallied or handed over.
 */
#include "mainwindow/file_drop_delegate.h"

#include "platform/file_name.h"
#include "platform/localization.h"
#include "platform/localized_count.h"

#include <QPointer>
#include <QTimer>

namespace Tamble {

void FileDropDelegate::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Q_EMIT isEnabledChanged();
}

QList<QUrl> FileDropDelegate::fileItems(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        // The name's bytes, as the drag source escaped them: they need not be UTF-8.
        if (const QUrl file = FileName::fileURL(url); !file.isEmpty())
            files.append(file);
    }
    return files;
}

bool FileDropDelegate::validateDrop(const QList<QUrl> &urls) const
{
    return m_enabled && !fileItems(urls).isEmpty();
}

void FileDropDelegate::dropEntered(const QList<QUrl> &urls)
{
    setDragState(true, DropSummary::of(fileItems(urls)));
}

void FileDropDelegate::dropExited()
{
    setDragState(false, DropSummary::empty());
}

bool FileDropDelegate::performDrop(const QList<QUrl> &urls)
{
    // Cleared before the checks, so that a refused drop also ends the highlight.
    setDragState(false, DropSummary::empty());
    if (!m_enabled)
        return false;
    const QList<QUrl> files = fileItems(urls);
    if (files.isEmpty())
        return false;
    // The drop is answered before the queue takes the files in, as the drag source expects.
    QPointer<FileDropDelegate> self(this);
    QTimer::singleShot(0, this, [self, files] {
        if (self)
            Q_EMIT self->dropped(files);
    });
    return true;
}

void FileDropDelegate::setDragState(bool targeted, const DropSummary &summary)
{
    // The two parts signal separately, the target flag first: a handler of isTargetedChanged still
    // reads the previous summary.
    if (m_targeted != targeted) {
        m_targeted = targeted;
        Q_EMIT isTargetedChanged();
    }
    if (m_summary != summary) {
        m_summary = summary;
        Q_EMIT summaryChanged();
    }
}

QString FileDropDelegate::sentence(const DropSummary &summary)
{
    // Past this point at least one count is above zero.
    if (summary.total() == 0)
        return localized("main.drop.hint");
    QStringList parts;
    const std::pair<InputKind, const char *> kinds[] = {{InputKind::image, "main.drop.images %lld"},
                                                        {InputKind::pdf, "main.drop.pdfs %lld"},
                                                        {InputKind::video, "main.drop.videos %lld"},
                                                        {InputKind::audio, "main.drop.audios %lld"}};
    for (const auto &[kind, key] : kinds) {
        if (const int count = summary.count(kind); count > 0)
            parts.append(localizedCount(key, count, count));
    }
    if (summary.folders > 0)
        parts.append(localizedCount("main.drop.folders %lld", summary.folders, summary.folders));
    // With a total above zero and no kinds or folders, only unsupported items can be left.
    if (parts.isEmpty())
        return localizedCount("main.drop.unsupported_only %lld", summary.unsupported, summary.unsupported);
    QString text = parts.join(localized("common.list_separator"));
    // Appended directly, not joined with the list separator: two images, a folder and three
    // unsupported items give two joined parts, then the text for the three.
    if (summary.unsupported > 0)
        text += localizedCount("main.drop.and_unsupported %lld", summary.unsupported, summary.unsupported);
    return text;
}

} // namespace Tamble
