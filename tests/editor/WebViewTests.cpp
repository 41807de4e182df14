// The web view component against a real WebKitGTK helper under an X display: page loading
// through the resource provider, events and native functions both ways, reloads, and the
// faults a host must survive.
#include <csignal>

#include "editor/JsonText.h"
#include "editor/WebBrowserComponent.h"
#include "tests/editor/EditorTestHelpers.h"

using namespace vornel::test;
using vornel::web::WebBrowserComponent;

namespace
{
// Reports everything it sees through the "pageSaid" event, so the native side can read the
// page's view of the exchange.
const char* const testPage = R"(<!doctype html><html><head><meta charset="utf-8"></head>
<body style="background:#1d3557;color:white;font:20px sans-serif">test page
<script>
  const backend = window.__JUCE__.backend;
  const say = (what) => backend.emitEvent('pageSaid', what);
  backend.addEventListener('echo', (payload) => say({ echoed: payload }));
  backend.addEventListener('__juce__complete', (payload) => say({ complete: payload }));
  backend.addEventListener('throwing', () => { throw new Error('listener failed'); });
  window.invoke = (name, params, resultId) => backend.emitEvent('__juce__invoke', { name, params, resultId });
  say({ loaded: true, transport: typeof backend.emitByBackend });
</script></body></html>)";

// Gathers the characters that escaping is most likely to get wrong: quotes and backslashes,
// backslash sequences that look like escapes, control characters, line and paragraph separators, a
// closing script tag, template-literal markers, and multi-byte UTF-8 sequences of two to four
// bytes.
juce::String hostileText()
{
    return juce::String::fromUTF8 ("quote\" apostrophe' backslash\\ \\a \\u0041 newline\n tab\t cr\r bell\a "
                                   "sep\xe2\x80\xa8 para\xe2\x80\xa9 </script><script>alert(1)</script> "
                                   "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\x9b ${x} `tick` \x01\x1f end");
}

// Records every navigation and finished load so tests can assert on their order and count, and can
// refuse chosen navigations.
class TestView : public WebBrowserComponent
{
public:
    explicit TestView (const Options& o) : WebBrowserComponent (o) {}

    bool pageAboutToLoad (const juce::String& url) override
    {
        aboutToLoad.add (url);
        // An empty refuseNavigationTo allows everything. Otherwise the match is a substring, so
        // "elsewhere" refuses any URL containing it, and returning false stops the load.
        return refuseNavigationTo.isEmpty() || ! url.contains (refuseNavigationTo);
    }
    void pageFinishedLoading (const juce::String& url) override { finished.add (url); }

    juce::StringArray aboutToLoad, finished;
    juce::String refuseNavigationTo;
};

// Builds one view with a resource provider, a "pageSaid" listener and two native functions, shows
// it in a window and loads the provider root. Each recording member collects one channel of what
// crossed the bridge.
struct Fixture
{
    juce::Array<juce::var> said;
    juce::Array<juce::Array<juce::var>> echoCalls;
    // Completions from "park", held unanswered so a test can answer them later, for example after
    // a reload.
    std::vector<WebBrowserComponent::NativeFunctionCompletion> parked;
    juce::StringArray requestedPaths;
    std::unique_ptr<TestView> view;
    std::unique_ptr<TestWindow> window;

    explicit Fixture (const juce::File& helper = {})
    {
        auto options = WebBrowserComponent::Options()
                           .withNativeIntegrationEnabled()
                           .withKeepPageLoadedWhenBrowserIsHidden()
                           .withDataDirectory (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vorneleq-webview-tests"))
                           .withResourceProvider ([this] (const juce::String& path) -> std::optional<vornel::web::Resource>
                           {
                               // Every request is recorded. Only "/" is served, and any other path
                               // reports not found.
                               requestedPaths.add (path);
                               if (path != "/")
                                   return std::nullopt;
                               const auto* text = testPage;
                               const auto* bytes = reinterpret_cast<const std::byte*> (text);
                               // The resource spans exactly the page's characters, because strlen
                               // stops before the terminating null.
                               return vornel::web::Resource { { bytes, bytes + std::strlen (text) }, "text/html" };
                           })
                           .withEventListener ("pageSaid", [this] (juce::var v) { said.add (v); })
                           .withNativeFunction ("echo", [this] (const juce::Array<juce::var>& args, auto complete)
                           {
                               echoCalls.add (args);
                               // Answers at once with its own arguments as an array, so the page
                               // receives back what it sent.
                               complete (juce::var (args));
                           })
                           .withNativeFunction ("park", [this] (const juce::Array<juce::var>&, auto complete)
                           {
                               // Keeps the completion and never calls it here.
                               parked.push_back (std::move (complete));
                           });
        // A default-constructed File means the component's own helper is used. Only the fault
        // tests pass a different program.
        if (helper != juce::File())
            options = options.withHelperExecutable (helper);

        view = std::make_unique<TestView> (options);
        window = std::make_unique<TestWindow> (view.get());
        // Starts the first load, which reaches the provider as a request for "/".
        view->goToURL (WebBrowserComponent::getResourceProviderRoot());
    }

    ~Fixture()
    {
        // The window was given the view's raw pointer, so it is destroyed first while the view
        // still exists.
        window = nullptr;
        view = nullptr;
    }

    // The first thing the page said that has the property, or void.
    juce::var saidWith (const juce::Identifier& property, int from = 0) const
    {
        // Starting at from lets a test ignore messages sent before a point it saved, such as
        // earlier "complete" answers.
        for (int i = from; i < said.size(); ++i)
            if (said[i].hasProperty (property))
                return said[i];
        return {};
    }

    // The page script says "loaded" once each time it runs. Waiting for count 2 therefore means
    // the first load plus one reload.
    bool waitForLoads (int count)
    {
        return waitUntil ([&]
        {
            int loads = 0;
            for (const auto& v : said)
                loads += v.hasProperty ("loaded") ? 1 : 0;
            return loads >= count;
        });
    }

    juce::var evaluate (const juce::String& script) { return evaluateInPage (*view, script); }

    // Searches the helper's descendant processes for one whose name starts with the web process
    // prefix, returning -1 when none is found.
    pid_t webProcess() const
    {
        for (auto pid : liveDescendants (view->getHelperProcessId()))
        {
            ProcessInfo info;
            if (readProcess (pid, info) && juce::String (info.name).startsWith ("WebKitWebProces"))
                return pid;
        }
        return -1;
    }
};
} // namespace

TEST (WebView, LoadsThePageAndTalksBothWays)
{
    Fixture f;
    ASSERT_TRUE (f.waitForLoads (1));
    // A "function" here shows the native transport was injected into the page before its script
    // ran.
    EXPECT_EQ (f.saidWith ("loaded")["transport"].toString(), "function");
    EXPECT_EQ (f.view->aboutToLoad, juce::StringArray ("vornel://app/"));
    EXPECT_TRUE (waitUntil ([&] { return f.view->finished.size() == 1; }));
    EXPECT_TRUE (f.requestedPaths.contains ("/"));

    // Script results come back converted to var. A thrown error comes back as text starting
    // "error: " rather than failing the call.
    EXPECT_EQ ((int) f.evaluate ("1 + 2"), 3);
    EXPECT_EQ (f.evaluate ("({ a: [1, 'x'] })")["a"][1].toString(), "x");
    EXPECT_TRUE (f.evaluate ("throw new Error('no')").toString().startsWith ("error: "));

    // Native -> page -> native: every awkward character survives both crossings.
    const auto text = hostileText();
    // The var created from this object shares ownership of it, so it needs no delete.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("text", text);
    payload->setProperty ("n", 1.25);
    // Messages from index before onward are the only ones that can hold this echo.
    const int before = f.said.size();
    f.view->emitEventIfBrowserIsVisible ("echo", juce::var (payload));
    ASSERT_TRUE (waitUntil ([&] { return ! f.saidWith ("echoed", before).isVoid(); }));
    const auto echoed = f.saidWith ("echoed", before)["echoed"];
    EXPECT_EQ (echoed["text"].toString(), text);
    EXPECT_DOUBLE_EQ ((double) echoed["n"], 1.25);

    // The page's own view of the text agrees, character for character.
    EXPECT_EQ ((int) f.evaluate ("(" + vornel::web::toJavascriptStringLiteral (text) + ").length"), (int) (juce::CharPointer_UTF16::getBytesRequiredFor (text.getCharPointer()) / 2));
}

TEST (WebView, NativeFunctionsAnswerOnlyWhenAskedAndOnlyTheirOwnPage)
{
    Fixture f;
    ASSERT_TRUE (f.waitForLoads (1));

    // The page posts "__juce__invoke" with resultId 41. The native answer returns as
    // "__juce__complete" with promiseId 41 and the echoed array as result.
    f.evaluate ("invoke('echo', [1, 'two', { three: 3 }], 41)");
    ASSERT_TRUE (waitUntil ([&] { return ! f.saidWith ("complete").isVoid(); }));
    const auto complete = f.saidWith ("complete")["complete"];
    EXPECT_EQ ((int) complete["promiseId"], 41);
    EXPECT_EQ (complete["result"][1].toString(), "two");
    EXPECT_EQ ((int) complete["result"][2]["three"], 3);

    // resultId -1: the function runs, nothing comes back.
    const int before = f.said.size();
    f.evaluate ("invoke('echo', ['quiet'], -1)");
    // The second echo call proves the function ran. The pump then gives any unwanted answer time
    // to arrive.
    ASSERT_TRUE (waitUntil ([&] { return f.echoCalls.size() == 2; }));
    pump (300);
    EXPECT_TRUE (f.saidWith ("complete", before).isVoid());

    // Unknown names are ignored (the page's own timeout answers them).
    f.evaluate ("invoke('noSuchFunction', [], 5)");
    // There is no signal to wait for with an unknown name, so the test waits a fixed time before
    // checking that nothing answered.
    pump (200);
    EXPECT_TRUE (f.saidWith ("complete", before).isVoid());

    // An answer that arrives after a reload belongs to the old page and is dropped.
    f.evaluate ("invoke('park', [], 77)");
    ASSERT_TRUE (waitUntil ([&] { return f.parked.size() == 1; }));
    // The load count lets the component tell the current page's calls from those of earlier loads.
    const auto loadsBefore = f.view->getPageLoadCount();
    f.view->reload();
    ASSERT_TRUE (f.waitForLoads (2));
    EXPECT_EQ (f.view->getPageLoadCount(), loadsBefore + 1);
    const int afterReload = f.said.size();
    // The completion belongs to load loadsBefore. Answering it now, after the reload, must send
    // nothing to the new page.
    f.parked.front() ("late");
    pump (400);
    EXPECT_TRUE (f.saidWith ("complete", afterReload).isVoid());
}

TEST (WebView, RefusedNavigationsDoNotLoad)
{
    Fixture f;
    ASSERT_TRUE (f.waitForLoads (1));
    f.view->refuseNavigationTo = "elsewhere";
    f.view->goToURL ("vornel://app/elsewhere");
    // The refused navigation is still reported to pageAboutToLoad, which makes the second entry.
    ASSERT_TRUE (waitUntil ([&] { return f.view->aboutToLoad.size() == 2; }));
    // Other schemes never reach the plug-in at all.
    f.evaluate ("location.href = 'https://example.com/'");
    // Nothing marks the absence of a navigation, so a fixed wait precedes the checks.
    pump (500);
    EXPECT_EQ (f.view->aboutToLoad.size(), 2);
    // Only the first load finished, and the page stayed at the root.
    EXPECT_EQ (f.view->finished.size(), 1);
    EXPECT_EQ (f.evaluate ("location.href").toString(), "vornel://app/");
}

TEST (WebView, ADeadWebProcessReloadsThePage)
{
    Fixture f;
    ASSERT_TRUE (f.waitForLoads (1));
    // Only the web process dies here. The helper survives, so the component reloads the page by
    // itself, counts one termination and shows no notice.
    const auto web = f.webProcess();
    ASSERT_GT (web, 0) << "no web process found below the helper";
    ::kill (web, SIGKILL);

    ASSERT_TRUE (f.waitForLoads (2));
    EXPECT_EQ (f.view->getWebProcessTerminations(), 1u);
    EXPECT_FALSE (f.view->isNoticeShowing());
    EXPECT_EQ ((int) f.evaluate ("6 * 7"), 42);
}

TEST (WebView, ADeadOrStuckHelperShowsANoticeAndRestartsOnRequest)
{
    Fixture f;
    ASSERT_TRUE (f.waitForLoads (1));

    ::kill ((pid_t) f.view->getHelperProcessId(), SIGKILL);
    ASSERT_TRUE (waitUntil ([&] { return f.view->isNoticeShowing(); }));
    EXPECT_FALSE (f.view->isHelperRunning());
    EXPECT_TRUE (f.view->getNoticeText().contains ("Click to restart")) << f.view->getNoticeText();
    EXPECT_TRUE (f.evaluate ("1").toString().startsWith ("error: "));

    // Restarting launches a new helper and loads the page again, which is the second "loaded".
    f.view->restartHelper();
    ASSERT_TRUE (f.waitForLoads (2));
    EXPECT_FALSE (f.view->isNoticeShowing());

    // A helper that stops answering is ended and reported, not waited for.
    const auto stuck = (pid_t) f.view->getHelperProcessId();
    ::kill (stuck, SIGSTOP);
    ASSERT_TRUE (waitUntil ([&] { return f.view->isNoticeShowing(); }, 12000));
    EXPECT_TRUE (f.view->getNoticeText().contains ("stopped responding")) << f.view->getNoticeText();
    EXPECT_TRUE (waitUntil ([&] { return ! isAlive (stuck); }, 2000));

    f.view->restartHelper();
    ASSERT_TRUE (f.waitForLoads (3));
}

TEST (WebView, AMissingHelperOrRuntimeExplainsItself)
{
    // createTempFile gives a unique name, which is then used as a directory for the fake helpers.
    const auto dir = juce::File::createTempFile ("helpers");
    dir.createDirectory();
    // A fake helper that exits with status 127 after printing the loader's message, so the
    // component must read stderr to explain the missing runtime.
    const auto noRuntime = dir.getChildFile ("VornelEQWebHelper");
    // What the dynamic loader does when libwebkit2gtk-4.1 is not installed.
    noRuntime.replaceWithText ("#!/bin/sh\necho 'error while loading shared libraries: libwebkit2gtk-4.1.so.0' >&2\nexit 127\n",
                               false, false, "\n");
    noRuntime.setExecutePermission (true);

    struct Case { const char* what; juce::File helper; const char* expected; };
    const Case cases[] = {
        { "missing program", dir.getChildFile ("absent"), "missing" },
        { "missing runtime", noRuntime, "WebKitGTK 4.1 runtime" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own fixture, and so its own helper and notice.
        Fixture f (c.helper);
        ASSERT_TRUE (waitUntil ([&] { return f.view->isNoticeShowing(); }, 5000));
        EXPECT_TRUE (f.view->getNoticeText().contains (c.expected)) << f.view->getNoticeText();
    }
    dir.deleteRecursively();
}

TEST (WebView, AHelperThatKeepsDyingAsItStartsEndsInACrashLoopNotice)
{
    // /bin/false exits at once on every start, so each launch counts as a death during startup.
    Fixture f (juce::File ("/bin/false"));
    ASSERT_TRUE (waitUntil ([&] { return f.view->getNoticeText().contains ("could not be shown"); }, 10000)) << f.view->getNoticeText();
    pump (2000);
    // The pump leaves time for any extra retry, so the exact count proves the retries stop after
    // three.
    EXPECT_EQ (f.view->getHelperStarts(), 4u); // the first start and three retries, no more
    EXPECT_FALSE (f.view->isHelperRunning());

    f.view->restartHelper();
    // A requested restart gives a fresh budget of four starts, which brings the total to 8 and
    // ends in the same notice.
    ASSERT_TRUE (waitUntil ([&] { return f.view->getHelperStarts() == 8u && f.view->getNoticeText().contains ("could not be shown"); }, 10000))
        << f.view->getHelperStarts() << ": " << f.view->getNoticeText();
}

TEST (WebView, ClosingEndsTheHelperAndItsChildrenAndLeaksNoDescriptors)
{
    // The first open settles one-off descriptors (X connection, JUCE's event loop).
    {
        // After warm-up, the baseline count holds only descriptors that later rounds should leave
        // unchanged.
        Fixture warmUp;
        ASSERT_TRUE (warmUp.waitForLoads (1));
    }
    const int descriptorsBefore = countOpenDescriptors();

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        std::set<pid_t> processes;
        {
            Fixture f;
            ASSERT_TRUE (f.waitForLoads (1));
            // Captured while the fixture is alive, so the set can still be checked after its
            // destructor has run.
            processes = liveDescendants (f.view->getHelperProcessId());
            EXPECT_GE (processes.size(), 2u); // the helper and at least its web process
        }
        EXPECT_TRUE (waitUntil ([&]
        {
            for (auto pid : processes)
                if (isAlive (pid))
                    return false;
            return true;
        }, 1000)) << "processes left after closing";
    }
    pump (100);
    // After ten rounds of opening and closing, any descriptor that was not released shows up as a
    // difference from the baseline.
    EXPECT_EQ (countOpenDescriptors(), descriptorsBefore);
}
