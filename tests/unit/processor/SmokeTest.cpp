/*
 * Builds the processor without a host and checks its reported name.
 */
#include <gtest/gtest.h>
#include "processor/PluginProcessor.h"

TEST (ProcessorFrame, HasProductName)
{
    korvid::ThalrenEQProcessor p;
    EXPECT_EQ (p.getName(), "Korvid Thalren Analog");
}
