// The helper's window inside the editor, as the X server has it: the embedded web view covers
// the web view component exactly, whatever order the helper's window, the component's size and
// its window come in, and follows every resize.
#include "editor/WebBrowserComponent.h"
#include "tests/editor/EditorTestHelpers.h"
#include "tests/editor/EmbedWatchHold.h"

using namespace vornel::test;
using vornel::web::WebBrowserComponent;

namespace
{
const char* const page = R"(<!doctype html><html><body style="margin:0;background:#2a9d8f"></body></html>)";

WebBrowserComponent::Options options()
{
    return WebBrowserComponent::Options()
        .withDataDirectory (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vorneleq-webview-tests"))
        .withResourceProvider ([] (const juce::String& path) -> std::optional<vornel::web::Resource>
        {
            if (path != "/")
                return std::nullopt;
            const auto* bytes = reinterpret_cast<const std::byte*> (page);
            return vornel::web::Resource { { bytes, bytes + std::strlen (page) }, "text/html" };
        });
}

class CountingView : public WebBrowserComponent
{
public:
    using WebBrowserComponent::WebBrowserComponent;
    void pageFinishedLoading (const juce::String&) override { ++finishedLoads; }
    int finishedLoads = 0;
};

// Sets an environment variable for the helpers started while it lives.
struct ScopedEnvironment
{
    const char* name;
    ScopedEnvironment (const char* n, bool set) : name (set ? n : nullptr) { if (name != nullptr) setenv (name, "1", 1); }
    ~ScopedEnvironment() { if (name != nullptr) unsetenv (name); }
};

enum class Order
{
    windowFirst,          // the component is in a window before the helper's window appears
    helperFirst,          // the helper's window appears before the component has a size or a window
    helperFirstSized,     // ... before the component has a window, though it has its size
    helperSizesItselfLate // the helper's own first sizing lands after the editor sized its window, unseen by it
};
} // namespace

TEST (EmbeddedWebView, CoversTheViewWhateverTheOrderOfOpeningAndFollowsResizes)
{
    struct Case { const char* name; Order order; };
    const Case cases[] = { { "window first", Order::windowFirst },
                           { "helper first", Order::helperFirst },
                           { "helper first, view sized", Order::helperFirstSized },
                           { "helper sizes itself late", Order::helperSizesItselfLate } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool late = c.order == Order::helperSizesItselfLate;
        std::unique_ptr<CountingView> view;
        {
            ScopedEnvironment showLate ("VORNELEQ_WEBHELPER_TEST_SHOW_AFTER_EMBEDDER_SIZES", late);
            view = std::make_unique<CountingView> (options());
        }
        const int pid = view->getHelperProcessId();
        ASSERT_GT (pid, 0);
        std::optional<ScopedLateEmbedWatch> hold;
        if (late)
            hold.emplace (pid);
        view->goToURL (WebBrowserComponent::getResourceProviderRoot());

        if (c.order == Order::helperFirstSized)
            view->setSize (640, 400);
        if (c.order == Order::helperFirst || c.order == Order::helperFirstSized)
        {
            ASSERT_TRUE (waitUntil ([&] { return findEmbeddedWindowOfProcess (pid).found && view->finishedLoads > 0; }));
        }

        auto window = std::make_unique<TestWindow> (view.get(), 640, 400);
        const auto area = [&] { return view->getScreenBounds(); };
        EXPECT_TRUE (webViewCovers (pid, area));
        if (hold.has_value())
        {
            EXPECT_TRUE (hold->heldWhileTheClientResizedItself()); // the case happened as described
        }

        // A page load after the fit changes nothing.
        ASSERT_TRUE (waitUntil ([&] { return view->finishedLoads > 0; }));
        const auto loads = view->finishedLoads;
        view->reload();
        EXPECT_TRUE (waitUntil ([&] { return view->finishedLoads > loads; }));
        EXPECT_TRUE (webViewCovers (pid, area));

        for (const auto& size : { juce::Point<int> (900, 520), juce::Point<int> (480, 300) })
        {
            window->setSize (size.x, size.y);
            EXPECT_TRUE (webViewCovers (pid, area)) << "after resizing to " << size.toString();
        }
        window = nullptr;
        view = nullptr;
        hold.reset();
    }
}
