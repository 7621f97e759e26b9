#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

class FileListModel;

// Keeps the converting row of a run in view: when the set of converting jobs moves it asks the
// list to scroll to the first converting item, at most a few times a second, until the user turns
// the scroll wheel while something converts. The next run follows again. A batch of small files
// moves the converting row many times a second; a scroll for each would build and drop the rows
// it passes faster than the window can let them go.
class RunFollower : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tamble::FileListModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    // The user turned the wheel during this run: the list is theirs until the run ends.
    Q_PROPERTY(bool userTookOver READ userTookOver NOTIFY userTookOverChanged)

public:
    // The least time between two scrolls.
    static constexpr int kFollowIntervalMs = 250;

    explicit RunFollower(QObject *parent = nullptr);
    ~RunFollower() override;

    FileListModel *model() const { return m_model; }
    void setModel(FileListModel *model);
    bool running() const { return m_running; }
    void setRunning(bool running);
    bool userTookOver() const { return m_userTookOver; }

Q_SIGNALS:
    void modelChanged();
    void runningChanged();
    void userTookOverChanged();
    // Scroll the list so that this entry stands in its middle.
    void scrollTo(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();
    void scrollToConvertingRow();
    void setUserTookOver(bool tookOver);

    QPointer<FileListModel> m_model;
    QMetaObject::Connection m_converting;
    QTimer m_nextScroll;
    bool m_running = false;
    bool m_userTookOver = false;
};

} // namespace Tamble
