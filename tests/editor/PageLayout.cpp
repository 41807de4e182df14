/*
 * Turns the layout probe's JSON file into PageLayout values and lets tests wait for page elements
 * and map them to screen pixels. PageProbe::refresh pairs a fresh read of the file with the client
 * origin of the embedded window found by the helper's process id. await repeats refresh under the
 * message loop until a layout is new enough and accepted. rectOf and centreOf build on await, so
 * the layout they measure is the one that passed.
 */
#include "tests/editor/PageLayout.h"

#include "tests/editor/EditorTestHelpers.h"
#include "tests/editor/ScreenGrab.h"

namespace vornel::test
{
std::optional<PageLayout> PageLayout::read (const juce::File& file)
{
    // A missing or unparsable file gives a var with no "elements" array, so the check below
    // returns nothing for it.
    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    auto* elements = parsed["elements"].getArray();
    if (elements == nullptr)
        return {};

    PageLayout layout;
    layout.time = (double) parsed["time"];
    // A missing, zero or negative scale falls back to 1, so onScreen never shrinks every rect to a
    // point.
    layout.scale = (double) parsed["scale"] > 0 ? (double) parsed["scale"] : 1.0;
    layout.viewWidth = (double) parsed["width"];
    layout.viewHeight = (double) parsed["height"];
    layout.active = parsed["active"].isString() ? parsed["active"].toString() : juce::String();
    layout.activeTag = parsed["activeTag"].isString() ? parsed["activeTag"].toString() : juce::String();
    for (const auto& e : *elements)
    {
        PageElement element;
        element.id = e["id"].toString();
        element.rect = { (float) (double) e["x"], (float) (double) e["y"], (float) (double) e["w"], (float) (double) e["h"] };
        element.bandId = e["band"].isString() ? e["band"].toString() : juce::String();
        element.text = e["text"].toString();
        // A value that is absent or not a string leaves hasValue false, telling it apart from a
        // string value.
        element.hasValue = e["value"].isString();
        element.value = element.hasValue ? e["value"].toString() : juce::String();
        // With no "font" entry the element counts as holding no visible text.
        element.minTextPx = e["font"].isVoid() ? 0.0 : (double) e["font"];
        layout.elements.push_back (element);
    }
    return layout;
}

const PageElement* PageLayout::find (const juce::String& id) const
{
    for (const auto& e : elements)
        if (e.id == id)
            return &e;
    return nullptr;
}

std::vector<const PageElement*> PageLayout::withPrefix (const juce::String& prefix) const
{
    std::vector<const PageElement*> found;
    for (const auto& e : elements)
        if (e.id.startsWith (prefix))
            found.push_back (&e);
    return found;
}

juce::Rectangle<int> PageLayout::onScreen (const PageElement& element, juce::Point<int> viewOrigin) const
{
    // For example, rect (10, 20, 30, 40) at scale 2 with origin (100, 50) becomes (120, 90, 60,
    // 80), then rounds outwards to whole pixels.
    const auto r = element.rect * (float) scale;
    return r.translated ((float) viewOrigin.x, (float) viewOrigin.y).getSmallestIntegerContainer();
}

PageProbe::PageProbe (juce::File layoutFile, std::function<int()> helperPid) : file (std::move (layoutFile)), helper (std::move (helperPid)) {}

bool PageProbe::refresh()
{
    const auto view = findEmbeddedWindowOfProcess (helper());
    auto read = PageLayout::read (file);
    // Either failure leaves current and viewOrigin as they were from the last success.
    if (! view.found || ! read)
        return false;
    current = std::move (*read);
    viewOrigin = view.client.getPosition();
    return true;
}

bool PageProbe::await (const std::function<bool (const PageLayout&)>& accept, int timeoutMs, double notBefore)
{
    return waitUntil ([&] { return refresh() && current.time >= notBefore && accept (current); }, timeoutMs);
}

std::optional<juce::Rectangle<int>> PageProbe::rectOf (const juce::String& id, int timeoutMs)
{
    if (! await ([&] (const PageLayout& l) { return l.find (id) != nullptr; }, timeoutMs))
        return {};
    // find cannot be null here: await accepted current with this id, and nothing replaces current
    // after that.
    return current.onScreen (*current.find (id), viewOrigin);
}

std::optional<juce::Point<int>> PageProbe::centreOf (const juce::String& id, int timeoutMs)
{
    if (auto r = rectOf (id, timeoutMs))
        return r->getCentre();
    return {};
}

juce::String PageProbe::describe() const
{
    juce::StringArray ids;
    // Ids that occur more than once are listed only once.
    for (const auto& e : current.elements)
        ids.addIfNotAlreadyThere (e.id);
    return "layout at " + juce::String (current.time, 0) + " (focus " + (current.active.isEmpty() ? juce::String ("none") : current.active)
           + "): " + ids.joinIntoString (", ");
}
} // namespace vornel::test
