#pragma once

// The editor of a real processor on the test's X server, with synthetic pointer events and
// the preset folder of the test's own home, for the top bar, the menus and the help band.

#include "GuiTestSupport.h"
#include "WidgetTestSupport.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

#include <gtest/gtest.h>

namespace korvid::test
{

struct EditorWindow
{
    explicit EditorWindow (ThalrenEQProcessor& p, int percent = 100)
        : processor (p)
    {
        p.uiScalePercent = percent;
        editor = dynamic_cast<ThalrenEQEditor*> (p.createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpFor (40);
    }

    ~EditorWindow() { close(); }

    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted (editor);
        delete editor;
        editor = nullptr;
    }

    ThalrenEQEditor* operator->() { return editor; }
    ThalrenEQEditor& operator*() { return *editor; }

    // A point inside a control, as a fraction of its size (centre by default).
    static juce::Point<float> at (juce::Component& c, float fx = 0.5f, float fy = 0.5f)
    {
        return { (float) c.getWidth() * fx, (float) c.getHeight() * fy };
    }

    void click (juce::Component& c, float fx = 0.5f, float fy = 0.5f, int mods = Pointer::left)
    {
        Pointer (*editor).click (c, at (c, fx, fy), mods);
        pumpFor (20);
    }

    ThalrenEQProcessor& processor;
    ThalrenEQEditor* editor = nullptr;
};

inline juce::File presetFolder (ThalrenEQProcessor& p)
{
    return p.getUserPresetDirectory();
}

// Empties the preset folder but keeps the user default the processor wrote.
inline void clearPresetFolder (ThalrenEQProcessor& p)
{
    for (const auto& f : presetFolder (p).findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        if (f.getFileName() != "User Default.plpd")
            f.isDirectory() ? (void) f.deleteRecursively() : (void) f.deleteFile();
}

// A preset file with the processor's current parameters.
inline juce::File writePreset (ThalrenEQProcessor& p, const juce::String& relative)
{
    auto file = presetFolder (p).getChildFile (relative + ".plpd");
    file.getParentDirectory().createDirectory();
    auto tree = p.apvts.copyState();
    if (auto xml = tree.createXml())
        xml->writeTo (file);
    return file;
}

inline juce::StringArray boxItems (const juce::ComboBox& box)
{
    juce::StringArray items;
    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i) + "=" + juce::String (box.getItemId (i)));
    return items;
}

inline float plain (ThalrenEQProcessor& p, const char* id)
{
    auto* parameter = p.apvts.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

inline void setPlain (ThalrenEQProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
}

inline void saveEditorShot (ThalrenEQEditor& editor, const juce::String& name)
{
    saveShot (shotWithKnobArt (editor), "screenshots", name);
}

} // namespace korvid::test
