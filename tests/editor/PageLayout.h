#pragma once

// Where the page's elements are on the screen, from the web view helper's layout probe: with
// VORNELEQ_WEBHELPER_TEST_LAYOUT_FILE set, the helper writes the rects of the page's test-id
// elements (CSS pixels of the view) to that file ten times a second. Tests click elements by
// test id through this rather than by guessed coordinates.
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <vector>

namespace vornel::test
{
struct PageElement
{
    juce::String id;
    juce::Rectangle<float> rect; // CSS pixels of the view
    juce::String bandId, text, value;
    bool hasValue = false;
    /** The smallest text inside it as shown: font size times the page's scale, CSS pixels of the
        view; 0 when it holds no visible text. */
    double minTextPx = 0;
};

struct PageLayout
{
    double time = 0;  // the page's clock (ms) when it was taken
    double scale = 1; // device pixels per CSS pixel
    double viewWidth = 0, viewHeight = 0; // the page's window, CSS pixels
    juce::String active, activeTag;
    std::vector<PageElement> elements;

    /** Reads the probe's file; nothing when it is missing or not a layout. */
    static std::optional<PageLayout> read (const juce::File& file);

    /** The first visible element with this test id, or nullptr. */
    const PageElement* find (const juce::String& id) const;

    /** Every visible element whose test id starts with `prefix`. */
    std::vector<const PageElement*> withPrefix (const juce::String& prefix) const;

    /** An element's rect on the screen, for a view whose top-left is at `viewOrigin`. */
    juce::Rectangle<int> onScreen (const PageElement& element, juce::Point<int> viewOrigin) const;
};

/** The probe of one helper's page: where its view is on the screen (from the X tree, by the
    helper's process id) and what the probe last wrote. */
class PageProbe
{
public:
    PageProbe (juce::File layoutFile, std::function<int()> helperPid);

    /** The latest layout, and the view's origin on the screen with it; false when either is
        missing. */
    bool refresh();

    const PageLayout& layout() const { return current; }
    juce::Point<int> origin() const { return viewOrigin; }

    /** Waits (running the message loop) for a layout taken after `notBefore` (page clock, ms;
        0 for any) in which `accept` holds; true when it did. */
    bool await (const std::function<bool (const PageLayout&)>& accept, int timeoutMs, double notBefore = 0);

    /** Waits for the element and gives its centre on the screen. */
    std::optional<juce::Point<int>> centreOf (const juce::String& id, int timeoutMs = 5000);
    std::optional<juce::Rectangle<int>> rectOf (const juce::String& id, int timeoutMs = 5000);

    /** Describes the last layout briefly for failure messages: the ids seen. */
    juce::String describe() const;

private:
    juce::File file;
    std::function<int()> helper;
    PageLayout current;
    juce::Point<int> viewOrigin;
};
} // namespace vornel::test
