#pragma once

// Screenshots of a plug-in editor opened through a host (reusable by every editor test).
//
// A hosted VST3 editor is the plug-in's own X window embedded in the host's window, drawn
// by the plug-in's own copy of JUCE; the host side's createComponentSnapshot shows only the
// host's empty background. captureWindow reads the pixels of the host window from the X
// server instead (XGetImage includes the embedded child windows under Xvfb, which has no
// compositor). Usage, in a test program that runs under XvfbSession:
//
//     auto editor = std::unique_ptr<juce::AudioProcessorEditor> (plugin->createEditorIfNeeded());
//     editor->addToDesktop (0);
//     editor->setVisible (true);
//     korvid::test::pumpFor (500);                    // let the plug-in lay out and paint
//     auto image = host::captureWindow (*editor);
//     host::saveArtefact (image, "editor-100");        // <build>/artefacts/screenshots/editor-100.png
//
// Delete the editor before the plug-in instance. Include it after gtest and JUCE: Xlib's
// macros (None, Bool, Status) clash with names in their headers.

#include "../MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <set>

namespace host
{

// The pixels of a component's desktop window as the X server shows them (an invalid image
// when the component has no window or there is no display).
inline juce::Image captureWindow (juce::Component& c)
{
    auto* peer = c.getPeer();
    if (peer == nullptr)
        return {};
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    const auto window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    XSync (display, False);
    XWindowAttributes attributes {};
    juce::Image result;
    if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.width > 0 && attributes.height > 0)
    {
        if (XImage* shot = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                                      AllPlanes, ZPixmap))
        {
            result = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
            juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const unsigned long p = XGetPixel (shot, x, y);
                    out.setPixelColour (x, y,
                                        juce::Colour ((juce::uint8) ((p >> 16) & 0xff), (juce::uint8) ((p >> 8) & 0xff),
                                                      (juce::uint8) (p & 0xff)));
                }
            XDestroyImage (shot);
        }
    }
    XCloseDisplay (display);
    return result;
}

// Saves a PNG under <build>/artefacts/screenshots/ and returns its file.
inline juce::File saveArtefact (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File (KORVID_ARTEFACT_DIR).getChildFile ("screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! image.isValid() || ! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        return {};
    return file;
}

// How many distinct colours an image has (a blank or one-colour window has one or two).
inline int distinctColours (const juce::Image& image, int step = 3)
{
    std::set<juce::uint32> seen;
    for (int y = 0; y < image.getHeight(); y += step)
        for (int x = 0; x < image.getWidth(); x += step)
            seen.insert (image.getPixelAt (x, y).getARGB());
    return (int) seen.size();
}

} // namespace host
