#include "ui/file_chooser.h"

#include "platform/file_name.h"
#include "platform/home_folder.h"
#include "platform/log.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QWindow>

#include <algorithm>

namespace Tamble {
namespace {

// The size the widget dialog opens at, shrunk to the screen it opens on.
constexpr QSize kPreferredSize(820, 540);
constexpr QSize kMinimumSize(600, 400);
// The list of places takes at most this share of the dialog's width, whatever its names.
constexpr double kMostPlacesShare = 0.4;

// The folder of the last choice made in any chooser: where the next one opens, as the user was
// last there. Main thread.
QString &lastFolder()
{
    static QString folder;
    return folder;
}

// The folder a choice leaves the user in: a chosen folder itself, else the folder of the file.
QString folderOfChoice(const QUrl &chosen, bool choseFolder)
{
    const QFileInfo info(chosen.toLocalFile());
    return choseFolder ? info.absoluteFilePath() : info.absolutePath();
}

// Qt's dialog, which can let its window go while it is closed.
class Dialog final : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;
    void releaseWindow() { destroy(); }
};

} // namespace

FileChooser::FileChooser(QObject *parent) : QObject(parent) {}

FileChooser::~FileChooser()
{
    // Left to the event loop, never deleted here: at quit the choosers go with the windows, and a
    // dialog deleted then left Qt's accessibility cache holding its lists' cells, which touched the
    // dialog's gone models when the application object went, a crash at every quit after a
    // chooser had been used (seen with Qt's own dialog, on desktops without a GTK theme for Qt).
    if (m_dialog)
        m_dialog->deleteLater();
}

void FileChooser::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void FileChooser::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    if (m_dialog)
        m_dialog->setWindowTitle(title);
    Q_EMIT titleChanged();
}

void FileChooser::setAcceptLabel(const QString &label)
{
    if (label == m_acceptLabel)
        return;
    m_acceptLabel = label;
    if (m_dialog && !label.isEmpty())
        m_dialog->setLabelText(QFileDialog::Accept, label);
    Q_EMIT acceptLabelChanged();
}

void FileChooser::setNameFilters(const QStringList &filters)
{
    if (filters == m_nameFilters)
        return;
    m_nameFilters = filters;
    Q_EMIT nameFiltersChanged();
}

void FileChooser::setDefaultSuffix(const QString &suffix)
{
    if (suffix == m_defaultSuffix)
        return;
    m_defaultSuffix = suffix;
    Q_EMIT defaultSuffixChanged();
}

void FileChooser::setCurrentFolder(const QUrl &folder)
{
    if (folder == m_currentFolder)
        return;
    m_currentFolder = folder;
    Q_EMIT currentFolderChanged();
}

void FileChooser::setSelectedFile(const QUrl &file)
{
    const QList<QUrl> selected = file.isEmpty() ? QList<QUrl>() : QList<QUrl>{file};
    if (selected == m_selected)
        return;
    m_selected = selected;
    Q_EMIT selectionChanged();
}

QWindow *FileChooser::hostWindow() const
{
    for (QObject *object = parent(); object; object = object->parent()) {
        if (auto *window = qobject_cast<QWindow *>(object))
            return window;
        if (auto *item = qobject_cast<QQuickItem *>(object); item && item->window())
            return item->window();
    }
    return QGuiApplication::focusWindow();
}

QList<QUrl> FileChooser::places()
{
    QList<QUrl> urls;
    const auto add = [&urls](const QString &path) {
        if (path.isEmpty() || !QFileInfo(path).isDir())
            return;
        const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(path));
        if (!urls.contains(url))
            urls.append(url);
    };
    add(QDir::homePath());
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation,
                                QStandardPaths::DownloadLocation, QStandardPaths::PicturesLocation,
                                QStandardPaths::MoviesLocation, QStandardPaths::MusicLocation})
        add(QStandardPaths::writableLocation(location));
    // Removable media are mounted below these by the desktop's automounter, or by hand below /mnt.
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (volume.isValid() && volume.isReady()
            && (root.startsWith(u"/media/") || root.startsWith(u"/run/media/") || root.startsWith(u"/mnt/")))
            add(root);
    }
    add(QDir::rootPath());
    return urls;
}

QString FileChooser::startFolder() const
{
    if (m_currentFolder.isLocalFile())
        return m_currentFolder.toLocalFile();
    if (const QString &last = lastFolder(); !last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return realHomeFolder();
}

int FileChooser::placesWidth(const QFontMetrics &metrics, int iconSize, const QList<QUrl> &places)
{
    int widest = 0;
    for (const QUrl &place : places) {
        // The list names a place as the file system does: its folder's name, "/" for the root.
        const QString name = QFileInfo(place.toLocalFile()).fileName();
        widest = std::max(widest, metrics.horizontalAdvance(name.isEmpty() ? place.toLocalFile() : name));
    }
    // The icon, the gaps around it and the item's padding, the frame and a scroll bar's room.
    return widest + iconSize + 4 * metrics.averageCharWidth() + 24;
}

void FileChooser::configure(QFileDialog &dialog) const
{
    switch (m_mode) {
    case OpenFile:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case OpenFiles:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case SaveFile:
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        break;
    case OpenFolder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    if (!m_acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, m_acceptLabel);
    if (!m_nameFilters.isEmpty() && m_mode != OpenFolder) {
        // The filter's name, not its long list of patterns.
        dialog.setOption(QFileDialog::HideNameFilterDetails);
        dialog.setNameFilters(m_nameFilters);
    }
    if (!m_defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(m_defaultSuffix);
    const QList<QUrl> shownPlaces = places();
    dialog.setSidebarUrls(shownPlaces);
    // The list of names: the detail view's table places its cells a header's height too high for
    // assistive technologies, which then click the header instead of the file.
    dialog.setViewMode(QFileDialog::List);
    // Never the working folder: a program started from a file manager or a menu has one the user
    // did not choose.
    dialog.setDirectory(startFolder());
    // The dialog is kept from one opening to the next, and with it what its name field held: an
    // opening names no file but the one it proposes, and a proposed name is selected, so that a
    // path typed over it replaces it rather than being added to it.
    auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (field)
        field->clear();
    for (auto *view : dialog.findChildren<QAbstractItemView *>()) {
        if ((view->objectName() == u"listView" || view->objectName() == u"treeView") && view->selectionModel())
            view->selectionModel()->clearSelection();
    }
    // A save proposes its name; a folder chooser marks the folder proposed (or chosen last).
    if ((m_mode == SaveFile || m_mode == OpenFolder) && m_selected.value(0).isLocalFile())
        dialog.selectFile(m_selected.value(0).toLocalFile());
    if (field)
        field->selectAll();
}

void FileChooser::open()
{
    if (isVisible()) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(Log::app) << "A file chooser needs a QApplication; none runs.";
        Q_EMIT rejected();
        return;
    }
    // One dialog for the chooser's life: it keeps its folder, its places and its size from one
    // opening to the next (its window is made again each time).
    if (!m_dialog) {
        m_dialog = new Dialog(nullptr, m_title);
        m_dialog->setObjectName(objectName());
        // Modal to the window it belongs to, and placed over it by the window manager and the dialog.
        m_dialog->setWindowModality(Qt::WindowModal);
        // A path typed into the name field opens a list of completions, a window of its own that
        // Qt leaves on screen when the dialog closes, and shows again when the folder it reads
        // answers late: it stayed over the program's window and took the next click there.
        // A folder taken from that list (Down, Return) is gone into, and Qt then completes the
        // folder's whole content in a list over the dialog's own, with nothing typed, that took the
        // next click: a list is left showing only while it completes what the name field holds.
        for (QCompleter *completer : m_dialog->findChildren<QCompleter *>()) {
            if (QAbstractItemView *popup = completer->popup())
                popup->installEventFilter(this);
            if (auto *field = qobject_cast<QLineEdit *>(completer->widget()))
                connect(field, &QLineEdit::textChanged, this, &FileChooser::hideStrayCompletionsLater);
        }
        connect(m_dialog.data(), &QFileDialog::directoryEntered, this, &FileChooser::hideStrayCompletionsLater);
        connect(m_dialog.data(), &QDialog::finished, this, [this](int result) {
            hideCompletions();
            // Closed, the dialog lets its window go until it opens again: Qt keeps a hidden window
            // in the accessibility tree, with its lists' cells read as showing and its name field as
            // focused, and a screen reader read a chooser that was gone. Later, not now: the window
            // may be in the middle of the key press that closed it.
            QMetaObject::invokeMethod(m_dialog.data(), [dialog = m_dialog.data()] {
                if (!dialog->isVisible())
                    static_cast<Dialog *>(dialog)->releaseWindow();
            }, Qt::QueuedConnection);
            QList<QUrl> chosen;
            if (result == QDialog::Accepted) {
                for (const QUrl &url : m_dialog->selectedUrls()) {
                    // Qt's listing shows a name that is not UTF-8 with U+FFFD in place of its
                    // bytes; the choice names the file on disk.
                    if (const QUrl file = FileName::fileURL(url); !file.isEmpty())
                        chosen.append(QUrl::fromLocalFile(FileName::shownByQt(file.toLocalFile())));
                }
            }
            Q_EMIT visibleChanged();
            if (chosen.isEmpty()) {
                Q_EMIT rejected();
                return;
            }
            m_selected = chosen;
            lastFolder() = folderOfChoice(chosen.first(), m_mode == OpenFolder);
            Q_EMIT selectionChanged();
            Q_EMIT accepted();
        });
    }
    QFileDialog *dialog = m_dialog.data();
    dialog->setWindowTitle(m_title);
    configure(*dialog);
    QWindow *host = hostWindow();
    dialog->winId();
    if (host && dialog->windowHandle())
        dialog->windowHandle()->setTransientParent(host);
    const QScreen *screen = host ? host->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QSize room = screen->availableGeometry().size() * 0.9;
        // Qt's own minimum squeezes the places, the names and the type filter to a few letters.
        dialog->setMinimumSize(kMinimumSize.boundedTo(room));
        dialog->resize(kPreferredSize.boundedTo(room));
    }
    // Qt's dialog gives its places a narrow column that cuts longer names (a German "Schreibtisch",
    // a drive's label): the column is made as wide as its longest name, within reason.
    auto *splitter = dialog->findChild<QSplitter *>(QStringLiteral("splitter"));
    auto *sidebar = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
    if (splitter && sidebar && splitter->count() == 2) {
        // Laid out at its size now, not when shown, so that the column is measured against it.
        if (QLayout *layout = dialog->layout())
            layout->activate();
        const int total = splitter->width();
        const int wanted = placesWidth(sidebar->fontMetrics(), std::max(16, sidebar->iconSize().width()),
                                       dialog->sidebarUrls());
        const int side = std::min(wanted, int(total * kMostPlacesShare));
        splitter->setSizes({side, std::max(1, total - side)});
    }
    dialog->open();
    Q_EMIT visibleChanged();
}

void FileChooser::hideCompletions()
{
    if (!m_dialog)
        return;
    for (QCompleter *completer : m_dialog->findChildren<QCompleter *>()) {
        if (QAbstractItemView *popup = completer->popup(); popup && popup->isVisible())
            popup->hide();
    }
}

void FileChooser::hideStrayCompletionsLater()
{
    // Once the dialog has done with the key or the folder: it changes the field and the list's
    // prefix one after the other.
    QMetaObject::invokeMethod(this, &FileChooser::hideStrayCompletions, Qt::QueuedConnection);
}

void FileChooser::hideStrayCompletions()
{
    if (!m_dialog)
        return;
    for (QCompleter *completer : m_dialog->findChildren<QCompleter *>()) {
        QAbstractItemView *popup = completer->popup();
        if (!popup || !popup->isVisible())
            continue;
        const auto *field = qobject_cast<QLineEdit *>(completer->widget());
        if (!m_dialog->isVisible() || !field || field->text().isEmpty()
            || completer->completionPrefix() != field->text())
            popup->hide();
    }
}

bool FileChooser::eventFilter(QObject *watched, QEvent *event)
{
    // Only the dialog's lists of completions are watched: one never shows without its dialog, nor
    // for anything but what its name field holds.
    if (event->type() == QEvent::Show)
        hideStrayCompletionsLater();
    return QObject::eventFilter(watched, event);
}

bool FileChooser::isVisible() const
{
    return m_dialog && m_dialog->isVisible();
}

void FileChooser::close()
{
    if (m_dialog)
        m_dialog->reject();
}

} // namespace Tamble
