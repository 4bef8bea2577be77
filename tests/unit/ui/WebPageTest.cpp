/*
 * Checks which addresses webpage accepts and what happens to an accepted one. The first test puts
 * a table of strings through isOpenableAddress; the second goes through open with a recording
 * launcher installed, so it can show both the exact arguments of a launch and that refused
 * addresses cause none.
 */
#include "ui/toolkit/WebPage.h"

#include <gtest/gtest.h>

using namespace korvid;

TEST (WebPage, OnlyPlainHttpsAddressesMayBeOpened)
{
    const std::pair<const char*, bool> table[] = {
        { "https://www.pellam-audio.com/korvid", true },
        { "https://www.pellam-audio.com/korvid/download?v=1.3.2#notes", true },
        { "https://example.com", true },
        { "http://www.pellam-audio.com/korvid", false }, // not https
        { "HTTPS://www.pellam-audio.com", false },       // scheme written as configured only
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "https://", false }, // no host
        { "https:///path", false },
        { "https://user@evil.example/", false },   // user info hides the real host
        { "https://a.example/$(touch x)", false }, // blanks
        { "https://a.example/\"; rm -rf ~ \"", false },
        { "https://a.example/'quoted'", false },
        { "https://a.example/`id`", false },
        { "https://a.example/a\\b", false },
        { "https://a.example/a|b", false },
        { "https://a.example/\nsecond", false },
        { "https://a.example/\xc3\xa9", false }, // not plain ASCII
        { "", false },
        { " https://a.example", false },
    };
    for (auto [address, ok] : table)
        EXPECT_EQ (webpage::isOpenableAddress (juce::String::fromUTF8 (address)), ok) << address;

    // Length alone also refuses an address: these 2118 characters are all ones the table accepts.
    EXPECT_FALSE (webpage::isOpenableAddress ("https://a.example/" + juce::String::repeatedString ("a", 2100)));
}

TEST (WebPage, OpensWithXdgOpenAndTheAddressAsOneArgument)
{
    juce::StringArray seen;
    int launches = 0;
    // The lambda holds seen and launches by reference, so it must be replaced before this test's
    // locals go away.
    webpage::setLauncherForTesting ([&] (const juce::StringArray& args) {
        seen = args;
        ++launches;
        return true;
    });

    EXPECT_TRUE (webpage::open ("https://www.pellam-audio.com/korvid?a=1&b=2"));
    EXPECT_EQ (seen, juce::StringArray ({ "xdg-open", "https://www.pellam-audio.com/korvid?a=1&b=2" }));

    // Refused addresses return false before the launcher is reached, so the count below stays at
    // the one launch above.
    EXPECT_FALSE (webpage::open ("https://a.example/\"; touch /tmp/x; \""));
    EXPECT_FALSE (webpage::open ("http://a.example"));
    EXPECT_EQ (launches, 1);

    // Takes the lambda out again, since the launcher setting outlives this test.
    webpage::setLauncherForTesting ({});
}
