/*
 * Checks that QML bindings in an already created item follow the stored language. The language
 * goes into a temporary UserDefaults, LocalizedRoot picks it up, and the item's properties are
 * read back. Only the first language is evaluated by an explicit call; later ones are just written
 * and waited for.
 */
#include "app/localized_root.h"
#include "platform/localization.h"
#include "platform/user_defaults.h"
#include "support/test_support.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Tamble;

TEST(LocalizedRoot, ALanguageChangeRetranslatesLiveQmlTextsWithoutARestart)
{
    // Declared first so that it is destroyed last, after the defaults whose file lies in it.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("tamble.conf")));
    defaults.set(QStringLiteral("tamble.uiLanguage"), QStringLiteral("en"));
    LocalizedRoot root(defaults);
    root.evaluateLanguage();

    QQmlEngine engine;
    root.addEngine(&engine);
    // Must be set before the component is created, because its bindings call localizedRoot.fill.
    engine.rootContext()->setContextProperty(QStringLiteral("localizedRoot"), &root);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item {
            property string quit: qsTrId("menu.quit")
            property string planned: localizedRoot.fill(qsTrId("main.placeholder.queued %lld", 3), [3])
            property string plannedOne: localizedRoot.fill(qsTrId("main.placeholder.queued %lld", 1), [1])
        }
    )", QUrl());
    std::unique_ptr<QObject> item(component.create());
    ASSERT_TRUE(item) << component.errorString().toStdString();
    EXPECT_EQ(item->property("quit").toString(), QStringLiteral("Quit Tamble"));
    // The count given to qsTrId picks the plural form and fill puts in the number: 3 takes
    // "conversions", 1 takes "conversion".
    EXPECT_EQ(item->property("planned").toString(), QStringLiteral("3 conversions planned"));
    EXPECT_EQ(item->property("plannedOne").toString(), QStringLiteral("1 conversion planned"));

    // Created after the English evaluation, so the count starts at 0 and German is the first
    // announcement.
    QSignalSpy announced(&LanguageNotifier::shared(), &LanguageNotifier::languageDidChange);
    defaults.set(QStringLiteral("tamble.uiLanguage"), QStringLiteral("de"));
    ASSERT_TRUE(Testing::waitUntil([&] { return item->property("quit").toString() == u"Tamble beenden"; }));
    EXPECT_EQ(item->property("planned").toString(), QStringLiteral("3 Konvertierungen geplant"));
    EXPECT_EQ(item->property("plannedOne").toString(), QStringLiteral("1 Konvertierung geplant"));
    EXPECT_EQ(root.languageCode(), QStringLiteral("de"));
    // Waited for separately, so the test does not depend on whether texts or announcement come
    // first.
    ASSERT_TRUE(Testing::waitUntil([&] { return announced.count() == 1; }));

    defaults.set(QStringLiteral("tamble.uiLanguage"), QStringLiteral("fr"));
    ASSERT_TRUE(Testing::waitUntil([&] { return item->property("quit").toString() == u"Quitter Tamble"; }));
    ASSERT_TRUE(Testing::waitUntil([&] { return announced.count() == 2; }));

    // Writing the same language again changes and announces nothing: the next change is the third
    // announcement.
    defaults.set(QStringLiteral("tamble.uiLanguage"), QStringLiteral("fr"));
    defaults.set(QStringLiteral("tamble.uiLanguage"), QStringLiteral("en"));
    ASSERT_TRUE(Testing::waitUntil([&] { return item->property("quit").toString() == u"Quit Tamble"; }));
    // Waiting for at least 3 lets a surplus announcement, such as a fourth from the repeated "fr",
    // reach the exact check below.
    ASSERT_TRUE(Testing::waitUntil([&] { return announced.count() >= 3; }));
    EXPECT_EQ(announced.count(), 3);
}
