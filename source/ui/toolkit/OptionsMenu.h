#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace korvid
{

// The editor's own pop-up menu: an ordinary child component of the plug-in window, so it
// scales with the window and keeps its palette. Rows are actions, toggles, radio choices,
// separators and sections; a section opens a sub-panel (another OptionsMenu) beside it on
// hover. A root menu closes on Escape, a click outside it, loss of keyboard focus, a mouse
// press outside the plug-in window, or after an action row was chosen.
class OptionsMenu
    : public juce::Component
    , private juce::Timer
{
public:
    struct Item
    {
        // Row kinds (a scope of their own: "action" is also the name of the callback).
        struct Kind
        {
            enum : int { action = 0, toggle = 1, radio = 2, separator = 3, section = 4 };
        };

        juce::String text;
        int kind = Kind::action;
        bool checked = false;
        bool enabled = true;
        int group = 0; // radio group; the preset menu keeps the preset id here
        std::function<void()> action;
        std::vector<Item> children;
    };

    OptionsMenu();
    ~OptionsMenu() override;

    float scale = 1.0f;
    float fixedWidth = 0.0f; // design units; 0 = from the texts
    float scrollOffset = 0.0f;
    float contentHeight = 0.0f;
    int hoverIndex = -1;
    int openSectionIndex = -1;
    juce::Typeface::Ptr typeface;
    std::vector<Item> items;
    std::function<void()> onClose;

    void addSeparator();
    void addSection (const juce::String& text, std::vector<Item> children);

    int computePreferredWidth() const;
    void showAt (int x, int y, int maxX, int maxY);
    void hideSubPanelChain();
    void closeRoot();
    // Hides the menu (and its sub-panels) and calls onClose; an invisible menu is left alone.
    void dismiss();

    // The row under a point in this menu's coordinates, or −1 (separators are never hit).
    int rowAt (juce::Point<int> position) const;
    OptionsMenu* getSubPanel() const noexcept { return subPanel.get(); }

    // Design sizes.
    static constexpr float kRowHeight = 26.0f, kSeparatorHeight = 9.0f, kTopMargin = 4.0f, kFontHeight = 14.0f,
                           kCorner = 5.0f;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void focusLost (FocusChangeType) override;

private:
    class OutsideClickListener : public juce::MouseListener
    {
    public:
        explicit OutsideClickListener (OptionsMenu& m)
            : menu (m)
        {}
        void mouseDown (const juce::MouseEvent&) override;

    private:
        OptionsMenu& menu;
    };

    std::unique_ptr<OptionsMenu> subPanel;
    OptionsMenu* rootMenu = nullptr;
    OptionsMenu* ownerMenu = nullptr;
    int ownerIndex = -1;
    std::unique_ptr<OutsideClickListener> outsideClickListener;
    bool listenerRegistered = false;
    juce::Time openingClickTime;

    void timerCallback() override;
    void showSubPanelForSection (int index);
    void writeBackCheckedToOwner();
    static void copyCheckedRecursive (const std::vector<Item>& source, std::vector<Item>& destination);
    void addOutsideClickListener();
    void removeOutsideClickListener();
    float rowHeight (const Item& item) const noexcept;
    float designContentHeight() const noexcept;
    juce::Font menuFont (float height) const;
    OptionsMenu& chainRoot() noexcept { return rootMenu != nullptr ? *rootMenu : *this; }
    // The component is this menu or one of its sub-panels down the chain, or inside one.
    bool isInChain (const juce::Component* c) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OptionsMenu)
};

} // namespace korvid
