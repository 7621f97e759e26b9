/*
 * These tests drive FileChooser through the real QFileDialog it shows, checking where the dialog
 * opens, which places it lists and what its name field holds on reopening. Each test names its
 * chooser, opens it, and lets shownDialog find the visible dialog of the same name among the
 * application's top-level widgets. From there the test acts on the dialog as a user would and
 * reads the result from the dialog or from the chooser's signal and selected files. The folder of
 * the last choice outlives the chooser that made it, so a test that accepts a dialog also affects
 * where later choosers open.
 */
#include "platform/home_folder.h"
#include "support/test_support.h"
#include "ui/file_chooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QSaveFile>

#include <gtest/gtest.h>

using namespace Tamble;
using Tamble::Testing::waitUntil;

namespace {

// The chooser's dialog, once it is on screen.
QFileDialog *shownDialog(const FileChooser &chooser)
{
    // Stays null when no match appears before the wait ends, so callers assert the result before
    // using it. The match is by object name, which is why every chooser here gets its own.
    QFileDialog *found = nullptr;
    waitUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            if (dialog && dialog->isVisible() && dialog->objectName() == chooser.objectName())
                found = dialog;
        }
        return found != nullptr;
    });
    return found;
}

QString makeFile(const QString &path)
{
    // QSaveFile writes to a temporary file, and the target path exists only after commit().
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    file.commit();
    return path;
}

} // namespace

TEST(FileChooser, OpensInTheAccountsHomeThenWhereTheLastChoiceWasMade)
{
    // The working folder a program started from a file manager has is never where a chooser opens.
    QTemporaryDir working;
    // The working folder belongs to the whole process, so it is kept here and put back at the end.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    FileChooser files;
    files.setObjectName(QStringLiteral("files"));
    files.setMode(FileChooser::OpenFiles);
    files.open();
    QFileDialog *dialog = shownDialog(files);
    ASSERT_TRUE(dialog);
    // Canonical paths resolve symbolic links, so two spellings of one folder compare equal.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(realHomeFolder()).canonicalPath());

    QTemporaryDir picked;
    const QString photo = makeFile(picked.filePath(QStringLiteral("photo.jpg")));
    QSignalSpy accepted(&files, &FileChooser::accepted);
    dialog->setDirectory(picked.path());
    dialog->selectFile(photo);
    // accept() is protected in QFileDialog, so it is called by name. The call is direct, and the
    // signal count can be checked right after it.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_EQ(accepted.count(), 1);
    EXPECT_EQ(files.selectedFiles(), QList<QUrl>{QUrl::fromLocalFile(photo)});

    // The next chooser, of any kind, opens where that choice was made; one told a folder opens there.
    struct Case { const char *what; FileChooser::Mode mode; QString given; QString expected; };
    const Case cases[] = {
        {"the same chooser", FileChooser::OpenFiles, QString(), picked.path()},
        {"a folder chooser", FileChooser::OpenFolder, QString(), picked.path()},
        {"a chooser told its folder", FileChooser::SaveFile, working.path(), working.path()},
    };
    // Each round uses a new chooser while the first still exists, so the remembered folder has to
    // be shared between objects. The first two rounds are given no folder and expect the picked
    // one; the third is given the working folder, which wins over the remembered one.
    for (const Case &c : cases) {
        FileChooser next;
        next.setObjectName(QString::fromLatin1(c.what));
        next.setMode(c.mode);
        if (!c.given.isEmpty())
            next.setCurrentFolder(QUrl::fromLocalFile(c.given));
        next.open();
        QFileDialog *shown = shownDialog(next);
        ASSERT_TRUE(shown) << c.what;
        EXPECT_EQ(QDir(shown->directory()).canonicalPath(), QDir(c.expected).canonicalPath()) << c.what;
        next.close();
    }
    QDir::setCurrent(before);
}

TEST(FileChooser, ListsEveryPlaceByItsWholeName)
{
    // A home whose documents folder has a long name, as a German desktop's or a team's share can.
    const QString documents = QDir::home().filePath(QStringLiteral("Gemeinsame Dokumente der Arbeitsgruppe"));
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString dirs = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("user-dirs.dirs"));
    QDir().mkpath(QFileInfo(dirs).absolutePath());
    {
        QSaveFile file(dirs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XDG_DOCUMENTS_DIR=\"$HOME/Gemeinsame Dokumente der Arbeitsgruppe\"\n");
        ASSERT_TRUE(file.commit());
    }
    ASSERT_TRUE(FileChooser::places().contains(QUrl::fromLocalFile(documents)));

    FileChooser chooser;
    chooser.setObjectName(QStringLiteral("places"));
    chooser.open();
    QFileDialog *dialog = shownDialog(chooser);
    ASSERT_TRUE(dialog);
    auto *sidebar = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
    ASSERT_TRUE(sidebar);
    QAbstractItemModel *model = sidebar->model();
    // The width means something only once the sidebar is filled and laid out.
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() > 1 && sidebar->viewport()->width() > 0; }));
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QString name = index.data().toString();
        // The name and its icon must fit side by side: a name 260 pixels wide with a 16 pixel icon
        // needs a viewport of at least 276.
        const int needed = sidebar->fontMetrics().horizontalAdvance(name);
        EXPECT_GE(sidebar->viewport()->width(), needed + sidebar->iconSize().width()) << name.toStdString();
    }
    chooser.close();
    // Removed so that later choosers in this process don't read this documents folder.
    QFile::remove(dirs);
}

TEST(FileChooser, EachOpeningStartsWithAnEmptyOrSelectedNameField)
{
    // The dialog is kept between openings; what its name field held is not.
    QTemporaryDir picked;
    const QString a = makeFile(picked.filePath(QStringLiteral("a.jpg")));
    const QString b = makeFile(picked.filePath(QStringLiteral("b.jpg")));
    const QString folder = picked.filePath(QStringLiteral("camera"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString typed = picked.filePath(QStringLiteral("typed"));

    struct Case { const char *what; FileChooser::Mode mode; QStringList chosen; };
    const Case cases[] = {
        {"files", FileChooser::OpenFiles, {a, b}},
        {"folder", FileChooser::OpenFolder, {folder}},
    };
    for (const Case &c : cases) {
        FileChooser chooser;
        chooser.setObjectName(QString::fromLatin1(c.what));
        chooser.setMode(c.mode);
        QSignalSpy accepted(&chooser, &FileChooser::accepted);
        chooser.open();
        QFileDialog *dialog = shownDialog(chooser);
        ASSERT_TRUE(dialog) << c.what;
        dialog->setDirectory(picked.path());
        for (const QString &path : c.chosen)
            dialog->selectFile(path);
        // Several files are accepted as a list of quoted names in the field, so both are written
        // there explicitly.
        if (c.chosen.size() > 1) {
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(field);
            field->setText(QStringLiteral("\"a.jpg\" \"b.jpg\""));
        }
        QMetaObject::invokeMethod(dialog, "accept");
        ASSERT_EQ(accepted.count(), 1) << c.what;
        // The old dialog must be hidden before reopening, or shownDialog could return it before
        // the second opening has taken effect.
        ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }));

        chooser.open();
        dialog = shownDialog(chooser);
        ASSERT_TRUE(dialog) << c.what;
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(field);
        // With nothing selected, a dialog in folder mode reports its current folder, so an empty
        // list can be expected only for files.
        if (c.mode == FileChooser::OpenFiles)
            EXPECT_TRUE(dialog->selectedFiles().isEmpty()) << "no earlier name is taken as it opens";
        // Typing a path, as the user does in the field, replaces whatever the field shows.
        dialog->activateWindow();
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); })) << c.what;
        QTest::keyClicks(field, typed);
        // Keys go in at the cursor and replace only selected text. An unselected leftover such as
        // "camera" would remain beside the typed path and break this equality.
        EXPECT_EQ(field->text(), typed) << c.what;
        chooser.close();
    }
}
