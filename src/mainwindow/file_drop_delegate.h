#pragma once

#include "mainwindow/drop_summary.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

// The drop side of the main window: while files are dragged over it, whether a drag is there and
// the summary of what is dragged (for the window's drop highlight); on a drop, the dragged files'
// addresses in drag order. Only file addresses count: other items of a drag are left out.
// Main thread.
class FileDropDelegate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isTargeted READ isTargeted NOTIFY isTargetedChanged)
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(int images READ images NOTIFY summaryChanged)
    Q_PROPERTY(int pdfs READ pdfs NOTIFY summaryChanged)
    Q_PROPERTY(int videos READ videos NOTIFY summaryChanged)
    Q_PROPERTY(int audio READ audio NOTIFY summaryChanged)
    Q_PROPERTY(int folders READ folders NOTIFY summaryChanged)
    Q_PROPERTY(int unsupported READ unsupported NOTIFY summaryChanged)
    Q_PROPERTY(int total READ total NOTIFY summaryChanged)
    Q_PROPERTY(QString sentence READ sentence NOTIFY summaryChanged)
public:
    using QObject::QObject;

    bool isTargeted() const { return m_targeted; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    const DropSummary &summary() const { return m_summary; }
    int images() const { return m_summary.count(InputKind::image); }
    int pdfs() const { return m_summary.count(InputKind::pdf); }
    int videos() const { return m_summary.count(InputKind::video); }
    int audio() const { return m_summary.count(InputKind::audio); }
    int folders() const { return m_summary.folders; }
    int unsupported() const { return m_summary.unsupported; }
    int total() const { return m_summary.total(); }
    // What the window's drop highlight says of the drag.
    QString sentence() const { return sentence(m_summary); }
    // The kinds that are there in the order image,
    // PDF, video, audio, then the folders, joined by the list separator, then the unsupported
    // files; only those when nothing else is dragged; the hint when nothing is.
    static QString sentence(const DropSummary &summary);

    // The dragged items a drop can take: the file addresses, in order.
    static QList<QUrl> fileItems(const QList<QUrl> &urls);

    // Whether a drag of these addresses may be dropped: enabled, and some address is a file.
    Q_INVOKABLE bool validateDrop(const QList<QUrl> &urls) const;
    Q_INVOKABLE void dropEntered(const QList<QUrl> &urls);
    Q_INVOKABLE void dropExited();
    // Clears the drag state and, when the drag holds files, answers true at once and hands their
    // addresses over with `dropped` on the next turn of the event loop.
    Q_INVOKABLE bool performDrop(const QList<QUrl> &urls);

Q_SIGNALS:
    void isTargetedChanged();
    void isEnabledChanged();
    void summaryChanged();
    void dropped(const QList<QUrl> &urls);

private:
    void setDragState(bool targeted, const DropSummary &summary);

    bool m_targeted = false;
    bool m_enabled = true;
    DropSummary m_summary;
};

} // namespace Tamble
