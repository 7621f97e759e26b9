/*
 * Runs two permission probes against fake systems, one for automating another application and one
 * for accessibility. Both keep what they learn in a user defaults store inside a temporary
 * directory, so a test begins with an empty memory. The fakes record the questions put to them,
 * which lets a test tell a remembered answer from a live one. Steps within a test build on each
 * other, since an earlier probe leaves the state that later expectations rest on.
 */
#include "kit/permission_probes.h"

#include "platform/user_defaults.h"
#include "support/log_capture.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace LarkmoorKit;

namespace {

const QString kKey = QStringLiteral("larkmoorkit.test.automation");

struct FakeAutomation : AutomationSystem
{
    // Empty means that the target is not running, in which case the probe must not ask for the
    // permission.
    std::optional<qint64> pid;
    // Empty means that the target cannot be addressed, which is a different case from any status
    // number.
    std::optional<int> answer = 0;
    int asked = 0;
    std::optional<qint64> runningProcess(const QString &) override { return pid; }
    std::optional<int> permission(qint64, quint32, quint32, bool) override
    {
        ++asked;
        return answer;
    }
};

// The order of the members matters: the store needs the directory's path and the memory needs the
// store. Destruction runs the other way, so the directory outlives the file in it.
struct AutomationFixture
{
    QTemporaryDir dir;
    Tamble::UserDefaults defaults{dir.filePath(QStringLiteral("d.conf"))};
    UserDefaultsAutomationGrantMemory memory{defaults, kKey};
    FakeAutomation system;

    AutomationStatus probe() { return AutomationProbe::probe(QStringLiteral("org.example.Target"), 0x61657674, 0x6f646f63, false, memory, system); }
};

} // namespace

TEST(AutomationProbeTest, AnswersAreRememberedAndStandInWhileTheTargetIsAway)
{
    AutomationFixture f;
    EXPECT_EQ(f.probe(), AutomationStatus::notDetermined); // not running: nothing asked
    EXPECT_EQ(f.system.asked, 0);

    f.system.pid = 42;
    f.system.answer = -1743;
    EXPECT_EQ(f.probe(), AutomationStatus::denied);
    // With the process gone the system cannot be asked, so the denial can only come from memory.
    // The same situation at the start of the test, with nothing remembered, gave notDetermined.
    f.system.pid.reset();
    EXPECT_EQ(f.probe(), AutomationStatus::denied);

    f.system.pid = 42;
    // The cases share one fixture and run in order. The 0 has granted remembered, and the check
    // after the loop shows that this did not survive the answers that followed.
    const struct
    {
        int answer;
        AutomationStatus status;
    } cases[] = {{0, AutomationStatus::granted}, {-1744, AutomationStatus::notDetermined}, {-600, AutomationStatus::notDetermined}};
    for (const auto &c : cases) {
        f.system.answer = c.answer;
        EXPECT_EQ(f.probe(), c.status) << c.answer;
    }
    // The unknown answer stored nothing; the last definite one stays.
    EXPECT_EQ(f.memory.lastKnown(QStringLiteral("org.example.Target")), AutomationStatus::notDetermined);
}

TEST(AutomationProbeTest, TheSameAnswerIsWrittenOnce)
{
    AutomationFixture f;
    // The store's change signal stands for a write, so remembering an equal value a second time
    // must not raise it.
    QSignalSpy writes(&f.defaults, &Tamble::UserDefaults::changed);
    f.memory.remember(AutomationStatus::granted, QStringLiteral("a"));
    f.memory.remember(AutomationStatus::granted, QStringLiteral("a"));
    EXPECT_EQ(writes.count(), 1);
    // Another target is added beside the first under the same key; it must not replace the entry
    // for "a".
    f.memory.remember(AutomationStatus::denied, QStringLiteral("b"));
    EXPECT_EQ(f.memory.lastKnown(QStringLiteral("a")), AutomationStatus::granted);
    EXPECT_EQ(f.memory.lastKnown(QStringLiteral("b")), AutomationStatus::denied);
}

TEST(AutomationProbeTest, AMemoryHoldingAnythingButTextCountsAsEmpty)
{
    AutomationFixture f;
    // One entry that is not text spoils the whole map: "a" holds a valid word, yet it reads as
    // nothing because "b" holds a number. The next write then starts from an empty map, so only
    // "c" is left.
    f.defaults.set(kKey, QVariantMap{{QStringLiteral("a"), QStringLiteral("granted")}, {QStringLiteral("b"), 3}});
    EXPECT_EQ(f.memory.lastKnown(QStringLiteral("a")), std::nullopt);
    f.memory.remember(AutomationStatus::denied, QStringLiteral("c"));
    EXPECT_EQ(f.defaults.value(kKey).toMap(), (QVariantMap{{QStringLiteral("c"), QStringLiteral("denied")}}));
    // This map holds only text, but the word names no status, so the entry reads as nothing too.
    f.defaults.set(kKey, QVariantMap{{QStringLiteral("c"), QStringLiteral("maybe")}});
    EXPECT_EQ(f.memory.lastKnown(QStringLiteral("c")), std::nullopt);
}

TEST(AutomationProbeTest, ATargetThatCannotBeAddressedIsLogged)
{
    AutomationFixture f;
    f.system.pid = 42;
    // The target runs but gives no answer. The result is the same notDetermined as for a target
    // that is not running, so only the critical log line tells the two apart.
    f.system.answer.reset();
    Tamble::Testing::LogCapture log;
    EXPECT_EQ(f.probe(), AutomationStatus::notDetermined);
    EXPECT_EQ(log.texts(QStringLiteral("larkmoorkit.Permissions"), QtCriticalMsg),
              QStringList{QStringLiteral("AutomationProbe: no address for 'org.example.Target'")});
}

namespace {

// The lists show which way a probe went: prompts holds the flag of each trust question, queried
// the process of each live query.
struct FakeAccessibility : AccessibilitySystem
{
    bool trusted = false;
    QList<bool> prompts;
    std::optional<qint64> shell;
    std::optional<qint64> other;
    int role = 0;
    QList<qint64> queried;

    bool isProcessTrusted(bool showPrompt) override
    {
        prompts.append(showPrompt);
        return trusted;
    }
    std::optional<qint64> runningProcess(const QString &bundleID) override
    {
        return bundleID == u"org.kde.plasmashell" ? shell : std::nullopt;
    }
    std::optional<qint64> anyOtherProcess() override { return other; }
    int copyRole(qint64 pid) override
    {
        queried.append(pid);
        return role;
    }
};

} // namespace

TEST(AccessibilityProbeTest, TheLiveQueryDecidesOnceTheUserWasAsked)
{
    QTemporaryDir dir;
    Tamble::UserDefaults defaults(dir.filePath(QStringLiteral("d.conf")));
    FakeAccessibility system;
    system.shell = 7;
    // A shell is running and could be queried, but the prompted key is not set yet, so the
    // system's plain answer stands.
    EXPECT_FALSE(AccessibilityProbe::isTrusted(system, defaults));
    EXPECT_TRUE(system.queried.isEmpty()); // before any prompt: no live query

    // The key is stored although the answer is still no. That is what lets the live query decide
    // from here on.
    EXPECT_FALSE(AccessibilityProbe::requestTrust(system, defaults));
    EXPECT_EQ(system.prompts.last(), true);
    EXPECT_TRUE(defaults.boolValue(QString::fromLatin1(AccessibilityProbe::kPromptedKey), false));

    // The system's own trust stays false throughout, so each true below comes from the live query.
    // Of these four results only -25204 counts as untrusted; the other two negative ones still
    // count as trusted.
    const struct
    {
        int role;
        bool trusted;
    } cases[] = {{0, true}, {-25212, true}, {-25205, true}, {-25204, false}};
    for (const auto &c : cases) {
        system.role = c.role;
        EXPECT_EQ(AccessibilityProbe::isTrusted(system, defaults), c.trusted) << c.role;
    }
    EXPECT_EQ(system.queried.last(), 7);

    // No shell: any other application; none at all: the system's trust, asked again.
    system.shell.reset();
    system.other = 9;
    system.role = 0;
    EXPECT_TRUE(AccessibilityProbe::isTrusted(system, defaults));
    EXPECT_EQ(system.queried.last(), 9);
    system.other.reset();
    // One call adds two trust questions: the usual one, and a second as the fallback when there is
    // no process to query.
    const qsizetype asked = system.prompts.size();
    EXPECT_FALSE(AccessibilityProbe::isTrusted(system, defaults));
    EXPECT_EQ(system.prompts.size(), asked + 2);
}

TEST(AccessibilityProbeTest, AProcessFoundTrustedIsRememberedAsPrompted)
{
    QTemporaryDir dir;
    Tamble::UserDefaults defaults(dir.filePath(QStringLiteral("d.conf")));
    FakeAccessibility system;
    // No prompt was requested here. Finding the process trusted is enough to set the key, so if
    // the trust is withdrawn later, the live query decides.
    system.trusted = true;
    EXPECT_TRUE(AccessibilityProbe::isTrusted(system, defaults));
    EXPECT_TRUE(defaults.boolValue(QString::fromLatin1(AccessibilityProbe::kPromptedKey), false));
    LinuxAccessibilitySystem onLinux;
    EXPECT_TRUE(onLinux.isProcessTrusted(true));
}
