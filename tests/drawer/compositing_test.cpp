#include "drawer/compositing.h"

#include <gtest/gtest.h>

using Tamble::Compositing::GeometryAnswers;

namespace {

// An X event carries the low 16 bits of the number of the last request the server had taken; the
// program counts its requests on. Whether the event came after a request holds across the wrap.
TEST(GeometryAnswers, AnEventIsAfterARequestByItsSequenceAcrossTheWrap)
{
    const struct {
        quint16 event;
        quint32 request;
        bool after;
    } cases[] = {
        {100, 100, true},           // the request itself was the last taken
        {101, 100, true},
        {99, 100, false},
        {0, 0x1FFFF, true},         // counted past 0xFFFF since
        {0xFFFF, 0x20000, false},   // one short of it, before the wrap
        {5, 0x3FFFE, true},
        {0xFFF0, 0x10005, false},
        {0x7FFF, 0x10000, true},    // as far after as can be told
        {0x8000, 0x10000, false},   // as far before
    };
    for (const auto &c : cases)
        EXPECT_EQ(GeometryAnswers::sentAfter(c.event, c.request), c.after)
            << "event " << c.event << ", request " << c.request;
}

} // namespace
