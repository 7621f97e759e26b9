#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace Tamble {

class FileListModel;

// Keeps the converting row of a run in view: each time the set of converting jobs moves it asks
// the list to scroll to the first converting item, until the user turns the scroll wheel while
// something converts. The next run follows again.
class RunFollower : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tamble::FileListModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool userTookOver READ userTookOver NOTIFY userTookOverChanged)

public:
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
    void setUserTookOver(bool took);

    QPointer<FileListModel> m_model;
    QMetaObject::Connection m_converting;
    bool m_running = false;
    bool m_userTookOver = false;
};

} // namespace Tamble
