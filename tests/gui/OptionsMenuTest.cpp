#include "GuiTestSupport.h"
#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/OptionsMenu.h"
#include "ui/toolkit/UiScale.h"

#include "ServerPointer.h"

#include <gtest/gtest.h>

using korvid::OptionsMenu;
using Kind = OptionsMenu::Item::Kind;

namespace
{
OptionsMenu::Item row (const char* text, int kind, int group = 0, bool checked = false)
{
    OptionsMenu::Item item;
    item.text = text;
    item.kind = kind;
    item.group = group;
    item.checked = checked;
    return item;
}

// A plug-in-sized window on the (virtual) screen holding a menu and a button; events go in
// through the window's peer, the way the X server delivers them.
struct MenuWindow : juce::Component
{
    korvid::CustomLookAndFeel laf;
    OptionsMenu menu;
    juce::TextButton other { "other" };
    int closes = 0;

    MenuWindow()
    {
        setLookAndFeel (&laf);
        addChildComponent (menu);
        addAndMakeVisible (other);
        other.setBounds (900, 700, 80, 40);
        other.setWantsKeyboardFocus (true);
        menu.typeface = laf.playRegular;
        menu.onClose = [this] { ++closes; };
        setBounds (50, 50, 1000, 800);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
        korvid::test::pumpFor (50);
    }
    ~MenuWindow() override { setLookAndFeel (nullptr); }

    void fill()
    {
        menu.items = { row ("Action", Kind::action), {},
                       row ("Toggle", Kind::toggle), row ("One", Kind::radio, 1, true),
                       row ("Two", Kind::radio, 1),  row ("Other group", Kind::radio, 2, true) };
        menu.items[1].kind = Kind::separator;
        menu.addSection ("Window Size", { row ("75%", Kind::radio, 2), row ("100% (Default)", Kind::radio, 2, true) });
    }

    juce::int64 clock = juce::Time::currentTimeMillis();
    void send (juce::Point<int> inWindow, juce::ModifierKeys mods)
    {
        clock += 50;
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow.toFloat(), mods,
                                     juce::MouseInputSource::defaultPressure, 0.0f, clock);
    }
    void click (juce::Point<int> inWindow)
    {
        send (inWindow, juce::ModifierKeys());
        send (inWindow, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        send (inWindow, juce::ModifierKeys());
        korvid::test::pumpFor (30);
    }
    void move (juce::Point<int> inWindow)
    {
        send (inWindow, juce::ModifierKeys());
        korvid::test::pumpFor (10);
    }
    // The centre of a menu row in window coordinates (rows: 4 px margin, 26 px rows, 9 px separators).
    juce::Point<int> rowCentre (OptionsMenu& m, int index)
    {
        float top = 4.0f * m.scale - m.scrollOffset;
        for (int i = 0; i < index; ++i)
            top += (m.items[(size_t) i].kind == Kind::separator ? 9.0f : 26.0f) * m.scale;
        return m.getBounds().getTopLeft()
            + juce::Point<int> (m.getWidth() / 2, juce::roundToInt (top + 13.0f * m.scale));
    }
};
} // namespace

TEST (OptionsMenu, RowsAreHitByPositionAndSeparatorsNever)
{
    MenuWindow w;
    w.fill();
    w.menu.showAt (100, 100, w.getWidth(), w.getHeight());
    EXPECT_EQ (w.menu.rowAt ({ 20, 10 }), 0);
    EXPECT_EQ (w.menu.rowAt ({ 20, 30 }), -1); // the separator 30..39
    EXPECT_EQ (w.menu.rowAt ({ 20, 39 }), 2);
    EXPECT_EQ (w.menu.rowAt ({ 20, 2 }), -1); // the top margin
    EXPECT_EQ (w.menu.getHeight(), 8 + 6 * 26 + 9);
    w.menu.scale = 2.0f;
    EXPECT_EQ (w.menu.rowAt ({ 20, 50 }), 0);
    EXPECT_EQ (w.menu.rowAt ({ 20, 60 }), -1);
    EXPECT_EQ (w.menu.rowAt ({ 20, 80 }), 2);
}

TEST (OptionsMenu, RadioAndToggleRowsKeepTheMenuOpen)
{
    MenuWindow w;
    w.fill();
    int toggled = 0;
    w.menu.items[2].action = [&] { ++toggled; };
    w.menu.showAt (100, 100, w.getWidth(), w.getHeight());

    w.click (w.rowCentre (w.menu, 4)); // "Two"
    EXPECT_TRUE (w.menu.isVisible());
    EXPECT_FALSE (w.menu.items[3].checked);
    EXPECT_TRUE (w.menu.items[4].checked);
    EXPECT_TRUE (w.menu.items[5].checked); // another group is left alone

    w.click (w.rowCentre (w.menu, 2));
    EXPECT_TRUE (w.menu.items[2].checked);
    EXPECT_EQ (toggled, 1);
    w.click (w.rowCentre (w.menu, 2));
    EXPECT_FALSE (w.menu.items[2].checked);
    w.click (w.rowCentre (w.menu, 6)); // a section row does nothing on click
    EXPECT_TRUE (w.menu.isVisible());
    EXPECT_EQ (w.closes, 0);
}

TEST (OptionsMenu, ActionRowsCloseFirstAndTheActionSurvivesARefill)
{
    MenuWindow w;
    w.fill();
    // The owner's onClose refills the rows (as the editor does); the running action must not
    // be the one that refill destroys.
    struct Probe
    {
        bool* destroyed;
        ~Probe() { *destroyed = true; }
    };
    bool destroyed = false, sawMenuClosed = false, aliveInside = false;
    auto probe = std::make_shared<Probe> (Probe { &destroyed });
    destroyed = false; // the temporary the shared one was copied from is gone
    w.menu.items[0].action = [probe, &w, &destroyed, &sawMenuClosed, &aliveInside] {
        sawMenuClosed = ! w.menu.isVisible();
        w.menu.items.clear(); // a refill from inside the action
        aliveInside = ! destroyed && probe != nullptr;
    };
    probe.reset();
    w.menu.onClose = [&w] {
        ++w.closes;
        w.menu.items.assign (3, row ("refilled", Kind::action));
    };
    w.menu.showAt (100, 100, w.getWidth(), w.getHeight());
    w.click (w.rowCentre (w.menu, 0));
    EXPECT_TRUE (sawMenuClosed);
    EXPECT_TRUE (aliveInside);
    EXPECT_EQ (w.closes, 1);
}

TEST (OptionsMenu, SubPanelsOpenBesideTheirRowAndWriteTicksBack)
{
    MenuWindow w;
    w.fill();
    w.menu.showAt (100, 100, w.getWidth(), w.getHeight());
    w.move (w.rowCentre (w.menu, 6));
    auto* sub = w.menu.getSubPanel();
    ASSERT_NE (sub, nullptr);
    EXPECT_TRUE (sub->isVisible());
    EXPECT_EQ (sub->getX(), w.menu.getRight());
    EXPECT_EQ (sub->getY(), w.menu.getY() + w.rowCentre (w.menu, 6).y - 13 - w.menu.getY() - 4);

    w.move (w.rowCentre (*sub, 0));
    w.click (w.rowCentre (*sub, 0)); // "75%"
    EXPECT_TRUE (sub->isVisible());
    EXPECT_TRUE (w.menu.items[6].children[0].checked);
    EXPECT_FALSE (w.menu.items[6].children[1].checked);

    // Hovering a plain row of the root closes the sub-panel.
    w.move (w.rowCentre (w.menu, 2));
    EXPECT_FALSE (sub->isVisible());

    // At the right edge the menu shifts left and the sub-panel opens on the left.
    w.menu.dismiss();
    w.menu.showAt (950, 100, w.getWidth(), w.getHeight());
    EXPECT_EQ (w.menu.getRight(), w.getWidth());
    w.move (w.rowCentre (w.menu, 6));
    EXPECT_EQ (sub->getRight(), w.menu.getX());
}

TEST (OptionsMenu, ClosesOnEscapeOutsideClickAndFocusLoss)
{
    MenuWindow w;
    w.fill();
    // Escape, consumed even when the menu is already hidden.
    w.menu.showAt (100, 100, w.getWidth(), w.getHeight());
    EXPECT_TRUE (w.menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (w.menu.isVisible());
    EXPECT_TRUE (w.menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (w.menu.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (w.closes, 1);

    // A click elsewhere in the window.
    w.menu.showAt (100, 100, w.getWidth(), w.getHeight());
    w.click ({ 600, 600 });
    EXPECT_FALSE (w.menu.isVisible());
    EXPECT_EQ (w.closes, 2);

    // Keyboard focus going to another component.
    w.menu.showAt (100, 100, w.getWidth(), w.getHeight());
    korvid::test::pumpFor (20);
    w.other.grabKeyboardFocus();
    korvid::test::pumpFor (30);
    EXPECT_FALSE (w.menu.isVisible());
    EXPECT_EQ (w.closes, 3);
}

// A press in another application's window never reaches the plug-in's listeners: only the
// menu's timer sees it, through the pointer state the X server reports. XTest moves and
// presses the server's real pointer, as a user would.
TEST (OptionsMenu, APressOutsideThePluginWindowClosesItOnTheTimer)
{
    MenuWindow w;
    w.fill();
    korvid::test::ServerPointer pointer;
    ASSERT_TRUE (pointer.ok());
    const auto outside = w.getScreenBounds().getBottomRight() + juce::Point<int> (200, 200);

    w.menu.showAt (100, 100, w.getWidth(), w.getHeight());
    korvid::test::pumpFor (50);
    // The pointer merely leaving the window closes nothing.
    pointer.moveTo (outside.x, outside.y);
    korvid::test::pumpFor (300);
    EXPECT_TRUE (w.menu.isVisible());

    pointer.setLeftButton (true);
    EXPECT_TRUE (korvid::test::pumpUntil ([&] { return ! w.menu.isVisible(); }, 1000));
    pointer.setLeftButton (false);
    EXPECT_EQ (w.closes, 1);

    // A hidden menu's timer is stopped: a later press outside calls nothing.
    pointer.setLeftButton (true);
    korvid::test::pumpFor (300);
    pointer.setLeftButton (false);
    EXPECT_EQ (w.closes, 1);
}

TEST (OptionsMenu, TheOpeningClickDoesNotCloseIt)
{
    MenuWindow w;
    w.fill();
    w.other.onClick = nullptr;
    struct Opener : juce::MouseListener
    {
        MenuWindow& w;
        explicit Opener (MenuWindow& win)
            : w (win)
        {}
        void mouseDown (const juce::MouseEvent&) override { w.menu.showAt (100, 100, w.getWidth(), w.getHeight()); }
    } opener (w);
    w.other.addMouseListener (&opener, false);
    w.click (w.other.getBounds().getCentre());
    EXPECT_TRUE (w.menu.isVisible());
    w.other.removeMouseListener (&opener);
}

TEST (OptionsMenu, ATallMenuIsCutToTheWindowAndScrollsARowPerNotch)
{
    MenuWindow w;
    for (int i = 0; i < 40; ++i)
        w.menu.items.push_back (row ("Preset", Kind::action));
    w.menu.showAt (100, 500, w.getWidth(), w.getHeight());
    EXPECT_EQ (w.menu.getHeight(), w.getHeight());
    EXPECT_EQ (w.menu.getY(), 0);
    EXPECT_EQ ((int) w.menu.contentHeight, 8 + 40 * 26);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -korvid::kWheelDeltaPerNotch; // one notch down, as X11 reports it
    w.menu.mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0,
                                             &w.menu, &w.menu, juce::Time(), {}, juce::Time(), 1, false),
                           wheel);
    EXPECT_FLOAT_EQ (w.menu.scrollOffset, 26.0f);
    wheel.deltaY = 100.0f;
    w.menu.mouseWheelMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0,
                                             &w.menu, &w.menu, juce::Time(), {}, juce::Time(), 1, false),
                           wheel);
    EXPECT_FLOAT_EQ (w.menu.scrollOffset, 0.0f);
}

TEST (OptionsMenu, PreferredWidthFollowsTheTexts)
{
    OptionsMenu menu;
    EXPECT_EQ (menu.computePreferredWidth(), 180);
    menu.items = { row ("x", Kind::action) };
    menu.scale = 2.0f;
    EXPECT_EQ (menu.computePreferredWidth(), 360);
    menu.fixedWidth = 150.0f;
    EXPECT_EQ (menu.computePreferredWidth(), 300);
    menu.fixedWidth = 0.0f;
    menu.items[0].text = "A very long preset name that is certainly wider than the minimum";
    EXPECT_GT (menu.computePreferredWidth(), 360);
    // A menu outside any window has nowhere to open a sub-panel and must not crash.
    menu.addSection ("S", { row ("child", Kind::radio) });
    menu.showAt (0, 0, 500, 500);
    menu.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                                      { 10.0f, 4.0f * 2 + 26 * 2 + 13 }, {}, 0, 0, 0, 0, 0, &menu, &menu, juce::Time(),
                                      {}, juce::Time(), 1, false));
    EXPECT_EQ (menu.getSubPanel(), nullptr);
    menu.dismiss();
}
