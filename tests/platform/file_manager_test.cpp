// Which files the file manager is asked to show.
#include "platform/file_manager.h"

#include <gtest/gtest.h>

using namespace Tamble;

namespace {

QStringList paths(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &url : urls)
        out.append(url.toLocalFile());
    return out;
}

QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> out;
    for (const QString &path : paths)
        out.append(QUrl::fromLocalFile(path));
    return out;
}

} // namespace

TEST(FileManager, EachFolderIsShownOnceWithItsFirstFileAsItListsThem)
{
    // Outputs come in the order their jobs ended, which differs from run to run: each folder is
    // shown with the file it lists first, whatever that order.
    struct Case { const char *what; QStringList files; QStringList shown; };
    const Case cases[] = {
        {"ended last", {"/out/c.png", "/out/a.png", "/out/b.png"}, {"/out/a.png"}},
        {"numbers by value", {"/out/img10.png", "/out/img9.png"}, {"/out/img9.png"}},
        {"two folders, in the order they came",
         {"/out/b/2.png", "/out/a/9.png", "/out/b/1.png", "/out/a/10.png"},
         {"/out/b/1.png", "/out/a/9.png"}},
        {"a subfolder's file is its own folder's", {"/out/z.png", "/out/sub/a.png"}, {"/out/z.png", "/out/sub/a.png"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(paths(FileManager::firstOfEachFolder(urls(c.files))), c.shown) << c.what;
    EXPECT_TRUE(FileManager::firstOfEachFolder({}).isEmpty());
}
