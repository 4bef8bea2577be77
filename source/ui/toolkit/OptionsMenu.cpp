/*
 * Shows a pop-up list of rows, where a section row opens its children in another OptionsMenu
 * placed beside it. The first menu is the root of the chain: it alone watches for clicks outside
 * and runs the polling timer, and closing from a click, Escape or lost focus goes through its
 * dismiss. A sub-panel works on a copy of the section's children, so changed check marks are
 * written back up through its owners. Layout constants are in design units and are multiplied by
 * scale when measured, hit-tested or painted; rowAt, paint and the sub-panel placement must add up
 * row heights in the same way.
 */
#include "ui/toolkit/OptionsMenu.h"

#include "ui/toolkit/CustomLookAndFeel.h"
#include "ui/toolkit/FontCompat.h"
#include "ui/toolkit/UiScale.h"

#include <cmath>

namespace korvid
{
OptionsMenu::OptionsMenu()
{
    setInterceptsMouseClicks (true, true);
    // Needed for Escape to reach keyPressed and for focusLost to be called.
    setWantsKeyboardFocus (true);
    setAlwaysOnTop (true);
}

OptionsMenu::~OptionsMenu()
{
    // The desktop holds a plain pointer to the listener, so it is unregistered before the listener
    // is destroyed.
    removeOutsideClickListener();
    stopTimer();
    outsideClickListener.reset();
    subPanel.reset();
}

void OptionsMenu::addSeparator()
{
    Item item;
    item.kind = Item::Kind::separator;
    items.push_back (std::move (item));
}

void OptionsMenu::addSection (const juce::String& text, std::vector<Item> children)
{
    Item item;
    item.text = text;
    item.kind = Item::Kind::section;
    item.children = std::move (children);
    items.push_back (std::move (item));
}

float OptionsMenu::rowHeight (const Item& item) const noexcept
{
    return (item.kind == Item::Kind::separator ? kSeparatorHeight : kRowHeight) * scale;
}

// Unscaled, unlike rowHeight; callers multiply the sum by scale once and round it.
float OptionsMenu::designContentHeight() const noexcept
{
    float content = 8.0f;
    for (const auto& item : items)
        content += item.kind == Item::Kind::separator ? kSeparatorHeight : kRowHeight;
    return content;
}

juce::Font OptionsMenu::menuFont (float height) const
{
    return makeFont (typeface, height);
}

// Returns the index of the row under a position, or −1 for margins, separators and the space below
// the rows. A position on the border between two rows belongs to the lower one.
int OptionsMenu::rowAt (juce::Point<int> position) const
{
    float top = kTopMargin * scale - scrollOffset;
    const float y = (float) position.y;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const float h = rowHeight (items[i]);
        if (items[i].kind != Item::Kind::separator && top <= y && y < top + h)
            return (int) i;
        top += h;
    }
    return -1;
}

// Measures at design size and scales at the end. A widest text of 100 gives 172, raised to 180;
// 150 gives 222, which is 333 pixels at scale 1.5. The extra 72 covers the tick column, the
// section arrow and the space around them. A positive fixedWidth replaces all of this.
int OptionsMenu::computePreferredWidth() const
{
    if (fixedWidth > 0.0f)
        return juce::roundToInt (scale * fixedWidth);
    const auto font = menuFont (kFontHeight);
    float widest = 0.0f;
    for (const auto& item : items)
        if (item.kind != Item::Kind::separator)
            widest = juce::jmax (widest, std::ceil (fontcompat::textWidth (font, item.text)));
    return juce::roundToInt (juce::jmax (180.0f, widest + 72.0f) * scale);
}

// Opens the menu at x, y in the parent's coordinates, moved back so that it fits within maxX and
// maxY: at x = 700 with a width of 200 and a maxX of 800 it starts at 600. Calling it on a menu
// that is already open moves it and starts again from the top.
void OptionsMenu::showAt (int x, int y, int maxX, int maxY)
{
    const int width = computePreferredWidth();
    hideSubPanelChain();
    scrollOffset = 0.0f;
    contentHeight = (float) juce::roundToInt (designContentHeight() * scale);

    // A menu taller than the space is cut to it, and the mouse wheel reaches the rest.
    const int h = juce::jmin ((int) contentHeight, maxY);
    const int left = x + width > maxX ? maxX - width : x;
    const int top = y + h > maxY ? maxY - h : y;
    // The lower limit of 0 comes last, so a menu wider than the space keeps its left edge in view.
    setBounds (juce::jmax (0, left), juce::jmax (0, top), width, juce::jmax (0, h));

    // Has to come before grabbing the focus, since JUCE gives keyboard focus to showing
    // components.
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    if (rootMenu == nullptr)
    {
        addOutsideClickListener();
        startTimer (100);
    }
    repaint();
}

// Hides from the deepest panel up. The panels are kept, to be filled again by the next section
// that opens.
void OptionsMenu::hideSubPanelChain()
{
    if (subPanel != nullptr)
    {
        subPanel->hideSubPanelChain();
        subPanel->setVisible (false);
    }
    openSectionIndex = -1;
}

void OptionsMenu::closeRoot()
{
    chainRoot().dismiss();
}

void OptionsMenu::dismiss()
{
    // Several triggers can ask to close the same menu; this check keeps onClose to one call per
    // closing.
    if (! isVisible())
        return;
    // All of this is done before the callback, so that a menu shown again from it keeps its new
    // listener and timer.
    removeOutsideClickListener();
    stopTimer();
    hideSubPanelChain();
    setVisible (false);
    // A copy: the owner's onClose may replace this very callback (a menu re-opened from it).
    if (auto callback = onClose)
        callback();
}

// Walks from this menu down through its sub-panels. They are siblings under the same parent, not
// children, so isParentOf on the first menu would miss them. Null counts as outside.
bool OptionsMenu::isInChain (const juce::Component* c) const
{
    for (const OptionsMenu* m = this; m != nullptr; m = m->subPanel.get())
        if (c != nullptr && (c == m || m->isParentOf (c)))
            return true;
    return false;
}

void OptionsMenu::addOutsideClickListener()
{
    // Remembered on every opening, even with the listener still registered, so that the press that
    // opened the menu is not taken for a click outside it.
    openingClickTime = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();
    if (! listenerRegistered)
    {
        if (outsideClickListener == nullptr)
            outsideClickListener = std::make_unique<OutsideClickListener> (*this);
        juce::Desktop::getInstance().addGlobalMouseListener (outsideClickListener.get());
        listenerRegistered = true;
    }
}

void OptionsMenu::removeOutsideClickListener()
{
    if (listenerRegistered && outsideClickListener != nullptr)
        juce::Desktop::getInstance().removeGlobalMouseListener (outsideClickListener.get());
    listenerRegistered = false;
}

void OptionsMenu::OutsideClickListener::mouseDown (const juce::MouseEvent& e)
{
    if (e.mouseDownTime == menu.openingClickTime)
        return; // the click that opened the menu
    if (menu.isInChain (e.originalComponent) || menu.isInChain (e.eventComponent))
        return;
    // Not from inside the mouse dispatch that is still delivering this event.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<OptionsMenu> (&menu)] {
        // Checked again because the menu may have been deleted or closed before this runs.
        if (safe != nullptr && safe->isVisible())
            safe->chainRoot().dismiss();
    });
}

void OptionsMenu::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    // Nothing happens while the pointer stays on one row, so a sub-panel is not set up again with
    // every movement.
    if (row == hoverIndex)
        return;
    hoverIndex = row;
    // Sections open on hover. Any other row, or a gap between rows, closes the panel that was
    // open.
    if (row >= 0 && items[(size_t) row].kind == Item::Kind::section)
        showSubPanelForSection (row);
    else if (subPanel != nullptr && subPanel->isVisible())
        hideSubPanelChain();
    repaint();
}

// Only the highlight goes. The sub-panel stays open, because moving onto it also means leaving
// this menu.
void OptionsMenu::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void OptionsMenu::mouseDown (const juce::MouseEvent& e)
{
    if (! getLocalBounds().contains (e.getPosition()))
    {
        dismiss();
        return;
    }
    const int row = rowAt (e.getPosition());
    if (row < 0)
        return;
    auto& item = items[(size_t) row];
    if (item.kind == Item::Kind::separator || item.kind == Item::Kind::section || ! item.enabled)
        return;

    // The action is copied before anything runs: closing calls onClose and an action may
    // refill the items, either of which would destroy the function while it runs.
    const auto action = item.action;
    const juce::Component::SafePointer<OptionsMenu> safe (this);

    if (item.kind == Item::Kind::radio)
    {
        // Groups are compared within this panel's rows. Clearing comes before checking, so
        // clicking the checked entry leaves it checked.
        const int group = item.group;
        for (auto& other : items)
            if (other.kind == Item::Kind::radio && other.group == group)
                other.checked = false;
        item.checked = true;
        // Done before the action, so the owners' rows already hold the new state when it runs.
        writeBackCheckedToOwner();
        if (action)
            action();
        // The action may have deleted this menu, and a refill would leave item dangling; from here
        // on just the safe pointer is consulted.
        if (safe != nullptr)
            repaint();
        return;
    }
    if (item.kind == Item::Kind::toggle)
    {
        // Like radio rows, toggles leave the menu open for further changes.
        item.checked = ! item.checked;
        writeBackCheckedToOwner();
        if (action)
            action();
        if (safe != nullptr)
            repaint();
        return;
    }
    // A plain entry closes the chain before it acts. onClose may delete this menu, so afterwards
    // nothing but the local copy of the action is used.
    closeRoot();
    if (action)
        action();
}

// Copies this panel's check marks into the section row it was opened from, then has the owner do
// the same, up to the root, which has no owner. Without this, reopening the section would show the
// old marks.
void OptionsMenu::writeBackCheckedToOwner()
{
    if (ownerMenu == nullptr || ownerIndex < 0 || ownerIndex >= (int) ownerMenu->items.size())
        return;
    auto& ownerRow = ownerMenu->items[(size_t) ownerIndex];
    // A different number of rows means the owner was refilled since this panel opened, so its rows
    // are left alone.
    if (ownerRow.children.size() != items.size())
        return;
    copyCheckedRecursive (items, ownerRow.children);
    ownerMenu->writeBackCheckedToOwner();
    ownerMenu->repaint();
}

// Matches rows by position and copies just the check marks; a nested level whose size differs is
// skipped.
void OptionsMenu::copyCheckedRecursive (const std::vector<Item>& source, std::vector<Item>& destination)
{
    if (source.size() != destination.size() || source.empty())
        return;
    for (size_t i = 0; i < source.size(); ++i)
    {
        destination[i].checked = source[i].checked;
        if (! source[i].children.empty())
            copyCheckedRecursive (source[i].children, destination[i].children);
    }
}

void OptionsMenu::showSubPanelForSection (int index)
{
    if (index < 0 || index >= (int) items.size() || items[(size_t) index].kind != Item::Kind::section)
        return;
    // Already open for this row: setting it up again would lose its scroll position and nested
    // panels.
    if (subPanel != nullptr && subPanel->isVisible() && openSectionIndex == index)
        return;
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return; // a menu outside any window has nowhere to put its sub-panel

    // One panel serves all sections of this menu in turn. It is added to the menu's parent,
    // because a child would be clipped to the menu's bounds.
    if (subPanel == nullptr)
    {
        subPanel = std::make_unique<OptionsMenu>();
        subPanel->setAlwaysOnTop (true);
        parent->addAndMakeVisible (*subPanel);
    }
    else if (subPanel->getParentComponent() != parent)
        parent->addChildComponent (*subPanel);

    subPanel->items.clear();
    // Closes panels left open further down from the previous section before the new rows come in.
    subPanel->hideSubPanelChain();
    subPanel->hoverIndex = -1;
    subPanel->scrollOffset = 0.0f;
    // Scale, typeface, fixed width and items must be set before computePreferredWidth is called
    // below.
    subPanel->scale = scale;
    subPanel->typeface = typeface;
    subPanel->fixedWidth = fixedWidth;
    // Passes on the first menu of the chain rather than the direct owner, so closing from any
    // depth reaches the same root.
    subPanel->rootMenu = rootMenu != nullptr ? rootMenu : this;
    subPanel->items = items[(size_t) index].children;
    subPanel->ownerMenu = this;
    subPanel->ownerIndex = index;
    openSectionIndex = index;

    const int width = subPanel->computePreferredWidth();
    subPanel->contentHeight = (float) juce::roundToInt (subPanel->designContentHeight() * scale);

    float rowTop = kTopMargin * scale;
    for (int i = 0; i < index; ++i)
        rowTop += rowHeight (items[(size_t) i]);
    const int parentHeight = parent->getHeight(), parentWidth = parent->getWidth();
    // The panel has the same top margin, so leaving it out here puts the panel's first row level
    // with the section row.
    int y = getY() + juce::roundToInt (rowTop - kTopMargin * scale - scrollOffset);
    const int h = juce::jmin ((int) subPanel->contentHeight, parentHeight);
    // Moved up when it would overrun the bottom: in a parent 600 high, a panel of 180 at y = 500
    // goes to 420.
    if (y + h > parentHeight)
        y = parentHeight - h;
    y = juce::jmax (0, y);
    int x = getRight();
    if (x + width > parentWidth)
        x = getX() - width; // no room on the right: open to the left
    x = juce::jmax (0, x);

    subPanel->setBounds (x, y, width, juce::jmax (0, h));
    subPanel->setVisible (true);
    // The panel is raised last to lie above the menu; false leaves the keyboard focus where it is.
    toFront (false);
    subPanel->toFront (false);
    subPanel->repaint();
}

void OptionsMenu::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The hidden part of the content: 900 of rows in a menu 600 high can scroll by 0 to 300.
    const float maxScroll = juce::jmax (0.0f, contentHeight - (float) getHeight());
    if (maxScroll <= 0.0f)
        return;
    // One wheel notch scrolls one row.
    const float next = juce::jlimit (0.0f, maxScroll, scrollOffset - wheelNotches (wheel) * kRowHeight * scale);
    if (next != scrollOffset)
    {
        scrollOffset = next;
        repaint();
    }
}

bool OptionsMenu::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        chainRoot().dismiss();
        return true;
    }
    return false;
}

void OptionsMenu::focusLost (FocusChangeType)
{
    // The check waits until the focus change is over, so that the newly focused component can be
    // looked up. If nothing has focus, the lookup gives null, which is outside the chain, and the
    // menu closes.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<OptionsMenu> (this)] {
        if (safe == nullptr || ! safe->isVisible())
            return;
        // Focus moving between the menu and its sub-panels keeps the chain open.
        if (safe->chainRoot().isInChain (juce::Component::getCurrentlyFocusedComponent()))
            return;
        safe->chainRoot().dismiss();
    });
}

void OptionsMenu::timerCallback()
{
    if (! isVisible() || ! isShowing())
        return;
    // Polls the real button state, since presses in other applications' windows do not arrive as
    // mouse events here.
    if (! juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        return;
    // A press outside the plug-in window (clicks inside it are the listener's business).
    const auto* window = getTopLevelComponent();
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    if (window != nullptr && ! window->getScreenBounds().contains (mouse))
        chainRoot().dismiss();
}

void OptionsMenu::paint (juce::Graphics& g)
{
    const float s = scale, w = (float) getWidth(), h = (float) getHeight();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (colours::menuBackground.withAlpha (0.94f));
    g.fillRoundedRectangle (bounds, kCorner * s);
    g.setColour (colours::button.withAlpha (0.18f));
    g.fillRoundedRectangle (bounds, kCorner * s);
    g.setColour (colours::accent.withAlpha (0.85f));
    // The stroke is 1.4 wide, so insetting it by half of that keeps it inside the bounds.
    g.drawRoundedRectangle (bounds.reduced (0.7f * s), kCorner * s, 1.4f * s);

    g.setFont (menuFont (kFontHeight * s));
    // Keeps partly scrolled rows from painting over the outer edge.
    g.reduceClipRegion (getLocalBounds().reduced (juce::roundToInt (s)));

    const auto tick = getLookAndFeel().getTickShape (1.0f);
    float top = kTopMargin * s - scrollOffset;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const float rowH = rowHeight (item);
        if (top >= h)
            break;
        // Rows scrolled out above are skipped but still add their height, or the rows after them
        // would move up.
        if (top + rowH <= 0.0f)
        {
            top += rowH;
            continue;
        }
        if (item.kind == Item::Kind::separator)
        {
            g.setColour (colours::outline);
            g.fillRect (12.0f * s, top + 4.5f * s - 0.5f * s, w - 24.0f * s, s);
            top += rowH;
            continue;
        }

        const bool hovered = (int) i == hoverIndex;
        const float alpha = item.enabled ? 1.0f : 0.4f;
        auto textColour = colours::text;
        if (hovered && item.enabled)
        {
            // A disabled row gets no highlight bar under the pointer; its text stays at 40%.
            g.setColour (colours::accent);
            g.fillRect (s, top, w - 2.0f * s, kRowHeight * s);
            textColour = colours::darkText;
        }
        const auto markColour = (hovered ? colours::darkText : colours::accent).withMultipliedAlpha (alpha);
        if (item.checked && item.kind != Item::Kind::section)
        {
            g.setColour (markColour);
            const juce::Rectangle<float> area (12.0f * s, top + 7.5f * s, 12.0f * s, 11.0f * s);
            g.fillPath (tick, tick.getTransformToScaleToFit (area, true));
        }
        // Text starts at 26 and stops 12 before the right edge; section text stops at 28, just
        // short of the arrow's box. Longer text ends in an ellipsis.
        float textWidth = w - 38.0f * s;
        if (item.kind == Item::Kind::section)
        {
            g.setColour (markColour);
            g.drawText (juce::String::fromUTF8 (u8"▶"),
                        juce::Rectangle<float> (w - 26.0f * s, top, 14.0f * s, kRowHeight * s),
                        juce::Justification::centredRight, false);
            textWidth = w - 54.0f * s;
        }
        g.setColour (textColour.withMultipliedAlpha (alpha));
        g.drawText (item.text, juce::Rectangle<float> (26.0f * s, top, juce::jmax (0.0f, textWidth), kRowHeight * s),
                    juce::Justification::centredLeft, true);
        top += rowH;
    }
}

} // namespace korvid
