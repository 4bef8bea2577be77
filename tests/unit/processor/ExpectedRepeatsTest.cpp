#include "processor/slots/ExpectedRepeats.h"

#include <gtest/gtest.h>

#include <functional>

using korvid::ExpectedRepeats;
using Road = ExpectedRepeats::Road;

namespace
{
constexpr int kTrim = 19;

// One host block, as the plug-in sees it: its writes arrive, then it starts and ends.
void block (ExpectedRepeats& r, bool playing = false)
{
    r.blockStarting (playing);
    r.blockEnded();
}
} // namespace

// What is due again ends with what the plug-in sees: the repeat itself, the blocks that carry it,
// another value of the parameter, a playing block or a restore; never a clock.
TEST (ExpectedRepeats, EachExpectationEndsWithWhatThePluginSees)
{
    struct Row
    {
        const char* name;
        Road road;
        std::function<void (ExpectedRepeats&)> between;
        bool stillDue;
    };
    const Row rows[] {
        { "a controller write, with the next block", Road::block, [] (ExpectedRepeats&) {}, true },
        { "with the block after a block that ended", Road::block, [] (ExpectedRepeats& r) { block (r); }, true },
        { "after two blocks", Road::block,
          [] (ExpectedRepeats& r) {
        block (r);
        block (r);
         },
          false },
        { "after another value came with a block", Road::block,
          [] (ExpectedRepeats& r) { EXPECT_FALSE (r.take (kTrim, 0.5f, Road::block)); }, false },
        { "a block's write, on the controller, blocks later", Road::controller,
          [] (ExpectedRepeats& r) {
        block (r);
        block (r);
        block (r);
         },
          true },
        { "after a playing block", Road::controller, [] (ExpectedRepeats& r) { block (r, true); }, false },
        { "after a restore", Road::controller, [] (ExpectedRepeats& r) { r.restored(); }, false },
        { "after a newer value reached the host", Road::controller,
          [] (ExpectedRepeats& r) { r.supersedeOnController (kTrim); }, false },
        { "a block's write after a restore", Road::block, [] (ExpectedRepeats& r) { r.restored(); }, true },
        };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ExpectedRepeats r;
        block (r);
        r.expect (kTrim, 0.625f, row.road);
        row.between (r);
        EXPECT_FALSE (r.take (kTrim, 0.625f, row.road == Road::block ? Road::controller : Road::block))
            << "due on the other road";
        EXPECT_FALSE (r.take (kTrim + 1, 0.625f, row.road)) << "due for another parameter";
        EXPECT_EQ (r.take (kTrim, 0.625f, row.road), row.stillDue);
        EXPECT_FALSE (r.take (kTrim, 0.625f, row.road)) << "it counts once";
    }
}

// A block takes the newest value the host holds once the block before it has ended: of the values
// written before that, only the newest can still come; written after it, any of them can (the
// host may be taking its block between two of them). One that comes ends the older ones, and
// any other value that comes with a block ends them all.
TEST (ExpectedRepeats, ABlockBringsOnlyWhatTheHostCouldStillHold)
{
    const auto writtenAroundABlock = [] (ExpectedRepeats& r) {
        block (r);
        r.expect (kTrim, 0.25f, Road::block);
        r.expect (kTrim, 0.75f, Road::block);
        block (r);
        r.expect (kTrim, 0.375f, Road::block);
        r.expect (kTrim, 0.625f, Road::block);
    };
    ExpectedRepeats r;
    writtenAroundABlock (r);
    EXPECT_TRUE (r.take (kTrim, 0.75f, Road::block)) << "the newest written before the last block ended";
    EXPECT_TRUE (r.take (kTrim, 0.375f, Road::block));
    EXPECT_TRUE (r.take (kTrim, 0.625f, Road::block));

    ExpectedRepeats other;
    writtenAroundABlock (other);
    EXPECT_FALSE (other.take (kTrim, 0.25f, Road::block)) << "replaced in the host before its block";
    EXPECT_FALSE (other.take (kTrim, 0.625f, Road::block)) << "after another value came with a block";
}
