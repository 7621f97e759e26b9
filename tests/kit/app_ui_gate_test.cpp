#include "kit/app_ui_gate.h"

#include <QList>

#include <gtest/gtest.h>

using LarkmoorKit::AppUIGate;

TEST(AppUIGateTest, ClosedUntilStartedThenFollowsOnboarding)
{
    bool completed = true;
    AppUIGate gate([&] { return completed; });
    QList<bool> seen;
    QList<bool> changes; // what an observer that drops repeats sees
    QObject context;
    gate.subscribe(&context, [&](bool allowed) {
        seen.append(allowed);
        if (changes.isEmpty() || changes.last() != allowed)
            changes.append(allowed);
    });
    EXPECT_EQ(seen, QList<bool>{false}); // never started: closed, whatever onboarding says

    gate.start();
    gate.refresh();
    EXPECT_EQ(seen, (QList<bool>{false, true, true})); // every assignment is published
    EXPECT_EQ(changes, (QList<bool>{false, true}));

    completed = false; // onboarding was reset
    gate.refresh();
    EXPECT_EQ(seen.last(), false);
    EXPECT_EQ(changes, (QList<bool>{false, true, false}));
}

TEST(AppUIGateTest, ALateSubscriberGetsTheCurrentValueFirst)
{
    AppUIGate gate([] { return true; });
    gate.start();
    QList<bool> seen;
    {
        QObject context;
        gate.subscribe(&context, [&](bool allowed) { seen.append(allowed); });
        gate.refresh();
    }
    gate.refresh(); // the subscriber's context is gone
    EXPECT_EQ(seen, (QList<bool>{true, true}));
}
