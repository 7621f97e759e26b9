#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QFileDialog;
class QFontMetrics;
class QWindow;

namespace Tamble {

// A file or folder chooser for QML, in its own window over the window it belongs to. It is the
// desktop's own chooser where the platform theme has one (GTK), and Qt's widget dialog elsewhere
// (a plain X session, KDE without a Qt 6 theme): both take many files with Ctrl- and Shift-click
// and Ctrl+A, are driven by keyboard, list the places and filter by type. Qt Quick's in-window
// chooser does none of that and is squeezed into the window it opens in.
//
// The program must run a QApplication: without one, open() refuses (a warning and `rejected`).
class FileChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString acceptLabel READ acceptLabel WRITE setAcceptLabel NOTIFY acceptLabelChanged)
    // "Label (*.a *.b)" entries; the first is chosen.
    Q_PROPERTY(QStringList nameFilters READ nameFilters WRITE setNameFilters NOTIFY nameFiltersChanged)
    Q_PROPERTY(QString defaultSuffix READ defaultSuffix WRITE setDefaultSuffix NOTIFY defaultSuffixChanged)
    // Where the chooser opens; when empty, the folder of the last choice made in any chooser of the
    // program, else the home folder of the user's account.
    Q_PROPERTY(QUrl currentFolder READ currentFolder WRITE setCurrentFolder NOTIFY currentFolderChanged)
    // Before opening, what is proposed (a save chooser's name, a folder chooser's folder); after
    // `accepted`, the first choice.
    Q_PROPERTY(QUrl selectedFile READ selectedFile WRITE setSelectedFile NOTIFY selectionChanged)
    Q_PROPERTY(QList<QUrl> selectedFiles READ selectedFiles NOTIFY selectionChanged)
    Q_PROPERTY(QUrl selectedFolder READ selectedFile WRITE setSelectedFile NOTIFY selectionChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
public:
    enum Mode { OpenFile, OpenFiles, SaveFile, OpenFolder };
    Q_ENUM(Mode)

    explicit FileChooser(QObject *parent = nullptr);
    ~FileChooser() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString acceptLabel() const { return m_acceptLabel; }
    void setAcceptLabel(const QString &label);
    QStringList nameFilters() const { return m_nameFilters; }
    void setNameFilters(const QStringList &filters);
    QString defaultSuffix() const { return m_defaultSuffix; }
    void setDefaultSuffix(const QString &suffix);
    QUrl currentFolder() const { return m_currentFolder; }
    void setCurrentFolder(const QUrl &folder);
    QUrl selectedFile() const { return m_selected.value(0); }
    void setSelectedFile(const QUrl &file);
    QList<QUrl> selectedFiles() const { return m_selected; }
    bool isVisible() const;

    // Shows the chooser, modal to the window this object belongs to; a chooser already open comes forward.
    Q_INVOKABLE void open();
    // Closes an open chooser as a cancel would.
    Q_INVOKABLE void close();

    // The places the widget dialog lists: home, the home's standard folders that exist, mounted
    // removable media and the file system's root.
    static QList<QUrl> places();
    // The folder the chooser opens in (see currentFolder).
    QString startFolder() const;
    // How wide the widget dialog's list of places is drawn, in its font: its longest name whole.
    static int placesWidth(const QFontMetrics &metrics, int iconSize, const QList<QUrl> &places);

Q_SIGNALS:
    void modeChanged();
    void titleChanged();
    void acceptLabelChanged();
    void nameFiltersChanged();
    void defaultSuffixChanged();
    void currentFolderChanged();
    void selectionChanged();
    void visibleChanged();
    void accepted();
    void rejected();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow *hostWindow() const;
    // Closes the name field's list of completions, which is a window of its own.
    void hideCompletions();
    // Closes a list of completions shown without its dialog, or for anything but what the name field
    // holds; soon, when asked for later.
    void hideStrayCompletions();
    void hideStrayCompletionsLater();
    void configure(QFileDialog &dialog) const;

    Mode m_mode = OpenFile;
    QString m_title;
    QString m_acceptLabel;
    QStringList m_nameFilters;
    QString m_defaultSuffix;
    QUrl m_currentFolder;
    QList<QUrl> m_selected;
    QPointer<QFileDialog> m_dialog;
};

} // namespace Tamble
