#pragma once

#include "drawer/compositing.h"
#include "mainwindow/file_list_model.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QVariantAnimation>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;
class QWindow;

namespace Tamble {

class FolderBarModel;
class MainRouter;
class QueueModel;
class UserDefaults;

// What the main window's view does beyond drawing: whether the queue has work, the window's size
// as work comes and goes (the work size is remembered), drops and pastes into the queue (both
// return to the queue screen), the folder-access notice's grant and the undo notice's dismissal,
// and the models of its file list and folder bar. Main thread.
class MainWindowController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasWork READ hasWork NOTIFY hasWorkChanged)
    // The window's least size: that of the queue with work, else that of the drop well. While the
    // window grows to the work size it stays the smaller one, so that it does not cut the growth short.
    Q_PROPERTY(QSize minimumSize READ minimumSize NOTIFY minimumSizeChanged)
    Q_PROPERTY(bool needsFolderAccess READ needsFolderAccess NOTIFY needsFolderAccessChanged)
    Q_PROPERTY(QString unwritableFolder READ unwritableFolder NOTIFY needsFolderAccessChanged)
    Q_PROPERTY(Tamble::FileListModel *fileList READ fileList CONSTANT)
    Q_PROPERTY(QObject *folderBar READ folderBar CONSTANT)

public:
    static constexpr const char *kWorkSizeKey = "tamble.mainWindow.workSize.v3";
    static constexpr QSize kDefaultWorkSize{1380, 810};
    static constexpr QSize kSmallestWorkSize{780, 388};
    static constexpr QSize kCompactSize{480, 696};
    static constexpr QSize kCompactMinimum{480, 360};
    // How long a plan's thumbnails and size samples wait for a frame that shows it, at most, while
    // the window is on screen (out of sight they go at once). On a busy machine that frame comes
    // late, and work started before it only takes the processors from it.
    static constexpr int kPlanShownBoundMs = 10000;
    // How long the window's frames wait, at most, for the window manager to give the window a size
    // it was asked for (one that refuses sends no new size).
    static constexpr int kSizeAnswerBoundMs = 5000;

    MainWindowController(QueueModel &queue, MainRouter &router, UserDefaults &defaults, QObject *parent = nullptr);
    ~MainWindowController() override;

    // The queue holds items, or folders whose scans gave items.
    bool hasWork() const;
    QSize minimumSize() const { return m_minimumSize; }
    bool needsFolderAccess() const;
    // The folder the folder-access notice names: the first planned output folder that takes no new file.
    QString unwritableFolder() const;
    FileListModel *fileList() const { return m_fileList.get(); }
    QObject *folderBar() const;

    // The window whose size follows the queue and whose Ctrl+V pastes, sized for the queue as it
    // is now; none skips the resizing.
    void adoptWindow(QWindow *window);

    // The stored work size when it is readable and large enough, else the default.
    QSize restoredWorkSize() const;
    void saveWorkSize(QSize size);
    // "{w, h}", the stored form, and back; none when the text is not a size.
    static QString sizeText(QSize size);
    static std::optional<QSize> sizeFromText(const QString &text);

    // The frame for a content of `content` given the window's frame now, the margins its frame adds
    // and the screen's visible area (none without a screen): centred on the current frame, no larger
    // than the visible area and kept inside it. None when the window is within a point of it.
    static std::optional<QRect> fittedFrame(const QRect &frame, QSize content, const QMargins &margins,
                                            const std::optional<QRect> &visible);
    // Resizes and places the window for the content size.
    void fitWindow(QWindow *window, QSize content);
    // The same with the window's spring, one step a frame; at once while reduced motion is asked for.
    // A resize still moving goes on from where it is.
    void fitWindowAnimated(QWindow *window, QSize content);
    // Whether the window is on its way to a new size.
    bool isResizing() const;
    // Whether the user minimised, maximised or put the window in full screen: the queue's size waits
    // until the window is back to normal, for any geometry set meanwhile would take that state from it.
    static bool keepsItsSize(const QWindow *window);

    // Files dropped on the window: into the queue, and back to the queue screen.
    Q_INVOKABLE void drop(const QList<QUrl> &urls);
    // The clipboard into the queue (the paste command); false when it took nothing.
    Q_INVOKABLE bool paste();
    // The folder-access notice's button: the user changed the folder's permissions; look again
    // and take in the files that could not be planned.
    Q_INVOKABLE void retryFolderAccess();
    Q_INVOKABLE void dismissUndoNotice();
    // The file list asked for the comparison of an item.
    Q_INVOKABLE void showComparison(const QString &itemID, const QString &title);
    // Escape: the last screen, else the drawer, else a scan, else the run.
    Q_INVOKABLE void escape();

Q_SIGNALS:
    void hasWorkChanged();
    void minimumSizeChanged();
    void needsFolderAccessChanged();

protected:
    // Ctrl+V in the window pastes into the queue unless a text field has the focus.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A batch taken in is planned first: the row thumbnails and the plan's size samples wait until
    // the window has drawn the plan (or, with no frame to come, a while), then start.
    void watchPlanShown(QWindow *window);
    void queueBusyChanged();
    // Asks the window for the frame that shows the queue at rest, or, out of sight, lets what waits
    // for it go.
    void awaitShownFrame();
    void letWaitingWorkGo();
    void framesShown(quint64 generation);
    void updateHasWork();
    void fitToQueue(bool hasWork);
    void setMinimumSize(QSize size);
    void resizeStep(const QRect &frame);
    void stepDrawn();
    // Gives the window this frame. The window manager gives the window its new size when it gets
    // to it, and the program learns of it later still: a frame drawn meanwhile, at the old size,
    // would land in the corner of the resized window. So from the request until the new size comes
    // the window shows no new frame: the screen keeps the last one, or the window's background once
    // the window has its new size, and the next frame is drawn at that size.
    void setWindowFrame(QWindow *window, const QRect &frame);
    void windowResized(QSize given);
    void windowManagerTold(QSize size, bool sent);
    // Runs `settle` once the window has the size asked for, or at once when none is awaited.
    void settleWhenSized(std::function<void()> settle);
    void showFramesAgain();
    void showWholeFrame();

    QueueModel *m_queue;
    MainRouter *m_router;
    UserDefaults *m_defaults;
    std::unique_ptr<FileListModel> m_fileList;
    std::unique_ptr<FolderBarModel> m_folderBar;
    QPointer<QWindow> m_window;
    std::unique_ptr<QVariantAnimation> m_resize;
    // A step of the window's resize: asked for and not yet drawn, and the size that waits for it.
    struct ResizeStep
    {
        bool waiting = false;
        bool resized = false;
        std::optional<QRect> pending;
    };
    ResizeStep m_step;
    // The content size to fit once the window is back to normal (minimised, maximised or full screen
    // meanwhile).
    std::optional<QSize> m_fitWhenBack;
    void fitWhenBack(QSize content);
    // Counts the window's returns to normal; what waits for the window manager's answer after one.
    quint64 m_backGeneration = 0;
    std::function<void()> m_whenAnswered;
    // The sizes asked for and not yet given, oldest first (none while frames are shown), and every
    // size asked for since the frames stopped; whether a frame, or an exposure that draws the window
    // whole, was asked for meanwhile; and what waits for the size.
    struct SizeAwaited
    {
        std::vector<QSize> sizes;
        std::vector<QSize> asked;
        bool update = false;
        bool expose = false;
        std::function<void()> whenSized;
    };
    SizeAwaited m_sizeAwaited;
    QTimer m_sizeAnswerBound;
    Compositing::GeometryAnswers m_geometryAnswers;
    bool m_hasWork = false;
    QSize m_minimumSize = kCompactMinimum;

    // Counts the queue's returns to rest (neither scanning nor planning): a frame synchronised after
    // one has shown it.
    std::shared_ptr<std::atomic<quint64>> m_restGeneration = std::make_shared<std::atomic<quint64>>(0);
    // Whether the window is to move, or moves, to a new size: its frames meanwhile show nothing that
    // stays.
    std::shared_ptr<std::atomic<bool>> m_changingSize = std::make_shared<std::atomic<bool>>(false);
    // Whether the controls that the latest rest changed (Convert enabled) have faded to their new
    // look: timed by a fade of the same length on the same clock as theirs, which a busy machine
    // slows alike.
    std::shared_ptr<std::atomic<bool>> m_restSettled = std::make_shared<std::atomic<bool>>(true);
    QVariantAnimation m_restFade;
    bool m_queueBusy = false;
    bool m_holdsThumbnails = false;
    std::vector<std::pair<quint64, std::function<void()>>> m_awaitingShown;
    QTimer m_shownBound;
};

} // namespace Tamble
