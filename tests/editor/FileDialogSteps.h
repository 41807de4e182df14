#pragma once

// A user at the web view helper's native file dialogs: the dialogs found by the helper's
// process id and their title and driven with xdotool (real X input), the page's exports
// and imports started as the page starts them, and what the page heard read back.
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/DialogWindows.h"
#include "tests/editor/OpenEditor.h"
#include "tests/native/TestHelpers.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace vornel::test
{
// Runs xdotool and gives what it printed; nothing when it failed or overran its time (then it
// is ended, by its own process id).
inline std::optional<juce::String> xdotool (const juce::StringArray& args, int timeoutMs = 5000)
{
    juce::ChildProcess process;
    juce::StringArray command { "xdotool" };
    command.addArray (args);
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return std::nullopt;
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return std::nullopt;
    }
    const auto output = process.readAllProcessOutput();
    if (process.getExitCode() != 0)
        return std::nullopt;
    return output;
}

// The shown windows of process `pid` titled exactly `title` (a regular expression: ".*" for
// any).
inline juce::StringArray windowsTitled (int pid, const juce::String& title)
{
    if (pid <= 0)
        return {};
    const auto found = xdotool ({ "search", "--all", "--onlyvisible", "--pid", juce::String (pid), "--name", "^" + title + "$" });
    return found ? juce::StringArray::fromTokens (*found, "\n", "") : juce::StringArray();
}

// Waits (running the message loop, so that the editor goes on) for the one such window.
inline std::optional<unsigned long> awaitDialog (int pid, const juce::String& title, int timeoutMs = 10000)
{
    juce::StringArray found;
    if (! waitUntil ([&] { found = windowsTitled (pid, title); found.removeEmptyStrings(); return found.size() == 1; }, timeoutMs))
        return std::nullopt;
    return (unsigned long) found[0].getLargeIntValue();
}

// Waits for a shown window of process `pid` that is not one of `before` (ids as xdotool
// prints them): a dialog without a title, such as a confirmation.
inline std::optional<unsigned long> awaitNewWindow (int pid, const juce::StringArray& before, int timeoutMs = 10000)
{
    juce::String fresh;
    if (! waitUntil ([&]
        {
            for (const auto& w : windowsTitled (pid, ".*"))
                if (w.isNotEmpty() && ! before.contains (w))
                    fresh = w;
            return fresh.isNotEmpty();
        }, timeoutMs))
        return std::nullopt;
    return (unsigned long) fresh.getLargeIntValue();
}

inline bool awaitNoDialog (int pid, const juce::String& title, int timeoutMs = 10000)
{
    return waitUntil ([&] { auto found = windowsTitled (pid, title); found.removeEmptyStrings(); return found.isEmpty(); }, timeoutMs);
}

// Keys go to the dialog, as to a window the user clicked into: there is no window manager to
// give it the focus.
inline bool focusWindow (unsigned long window)
{
    return xdotool ({ "windowfocus", "--sync", juce::String ((juce::int64) window) }).has_value();
}

inline bool pressKeys (const juce::String& keys)
{
    return xdotool ({ "key", "--clearmodifiers", keys }).has_value();
}

inline bool typeKeys (const juce::String& text)
{
    return xdotool ({ "type", "--clearmodifiers", "--delay", "15", text }, 20000).has_value();
}

// Return in the open dialog's location entry, until the dialog closes. GTK's entry looks the
// typed path up in the background, and a Return right after xdotool's typing (far quicker than
// a hand's) is at times left unanswered: Return again then, a few times at most.
inline bool returnUntilClosed (unsigned long dialog, int attempts = 5)
{
    for (int i = 0; i < attempts; ++i)
    {
        if (! pressKeys ("Return"))
            return false;
        if (waitUntil ([&] { return ! readDialogHints (dialog).found; }, 1500))
            return true;
    }
    return false;
}

// Sets an environment variable (or clears it, for nullptr) while it lives; the helper started
// meanwhile inherits it.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* name, const char* value) : variable (name)
    {
        if (const char* before = std::getenv (name))
            saved = before;
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }
    ~ScopedEnvironment()
    {
        if (saved)
            setenv (variable, saved->c_str(), 1);
        else
            unsetenv (variable);
    }

private:
    const char* variable;
    std::optional<std::string> saved;
};

// A temporary folder, removed with all it holds.
struct ScopedFolder
{
    ScopedFolder() { folder.createDirectory(); }
    ~ScopedFolder() { folder.deleteRecursively(); }
    // What it holds, every level, sorted: "a | b/c".
    juce::String names() const
    {
        juce::StringArray result;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            result.add (f.getRelativePathFrom (folder));
        result.sort (false);
        return result.joinIntoString (" | ");
    }
    const juce::File folder = juce::File::createTempFile ("vorneleq-files");
};

// The editor of a processor in a host window, in a home of its own whose download folder is
// "Downloads", and a page that records what it hears of its downloads.
struct DialogSession
{
    DialogSession()
    {
        downloads.createDirectory();
        home.getChildFile (".config/user-dirs.dirs").create();
        home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", false, false, "\n");
        editor = std::make_unique<OpenEditor> (processor);
        ready = evaluate ("window.__downloads = [];"
                          "window.addEventListener('vorneleq-download-finished', (e) => window.__downloads.push(e.detail)); 1")
                    .toString() == "1";
    }

    juce::var evaluate (const juce::String& script) { return editor->evaluate (script); }
    int helper() const { return onlyHelper(); }
    unsigned long hostWindow() const { return (unsigned long) (juce::pointer_sized_uint) editor->window->getPeer()->getNativeHandle(); }

    // The page saves `text` as a file named `name`, as its exports do: a Blob, an object URL
    // and a click on a link that asks for a download.
    bool exportFile (const juce::String& name, const juce::String& text)
    {
        return evaluate ("(() => { const url = URL.createObjectURL(new Blob([" + juce::JSON::toString (text) + "], { type: 'application/json' }));"
                         " const a = document.createElement('a'); a.href = url; a.download = " + juce::JSON::toString (name) + ";"
                         " document.body.appendChild(a); a.click(); a.remove(); setTimeout(() => URL.revokeObjectURL(url), 60000); return 1; })()")
                   .toString() == "1";
    }

    // A link to `href` that asks for a download named `name`, clicked by the page.
    bool clickDownloadLink (const juce::String& href, const juce::String& name)
    {
        return evaluate ("(() => { const a = document.createElement('a'); a.href = " + juce::JSON::toString (href) + "; a.download = "
                         + juce::JSON::toString (name) + "; document.body.appendChild(a); a.click(); a.remove(); return 1; })()")
                   .toString() == "1";
    }

    // Two ways the page asks for a file, laid over its top-left corner: a file input accepting
    // `inputAccept`, and a button whose click makes an input accepting `buttonAccept` that is
    // never put in the document and clicks it, as import menus do. The page keeps the name
    // and text of every file it is given and counts cancelled choices. Gives the centres of
    // the input and the button on the screen.
    std::optional<std::pair<juce::Point<int>, juce::Point<int>>> placeFilePickers (const juce::String& inputAccept, const juce::String& buttonAccept)
    {
        const auto placed = juce::JSON::parse (evaluate (
            "(() => { window.__picked = []; window.__pickCancelled = 0;"
            " const listen = (i) => {"
            "   i.addEventListener('change', async () => { const got = [];"
            "     for (const f of i.files) { try { got.push({ name: f.name, text: await f.text() }); }"
            "       catch (e) { got.push({ name: f.name, error: String(e) }); } }"
            "     window.__picked.push(got); });"
            "   i.addEventListener('cancel', () => { window.__pickCancelled += 1; }); };"
            " const place = (e, top) => { e.style.cssText = 'position:fixed;left:40px;top:' + top + 'px;width:260px;height:60px;z-index:2147483647;';"
            "   document.body.appendChild(e); const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };"
            " const input = document.createElement('input'); input.type = 'file'; input.accept = " + juce::JSON::toString (inputAccept) + "; listen(input);"
            " const button = document.createElement('button'); button.textContent = 'Import';"
            " button.addEventListener('click', () => { const i = document.createElement('input'); i.type = 'file';"
            "   i.accept = " + juce::JSON::toString (buttonAccept) + "; listen(i); i.click(); });"
            " return JSON.stringify({ input: place(input, 40), button: place(button, 130), scale: devicePixelRatio }); })()").toString());
        const auto view = findEmbeddedWindowOfProcess (helper());
        if (! placed.isObject() || ! view.found)
            return std::nullopt;
        const double scale = placed["scale"];
        const auto onScreen = [&] (const juce::var& centre)
        {
            return view.client.getPosition() + juce::Point<int> ((int) std::lround ((double) centre["x"] * scale), (int) std::lround ((double) centre["y"] * scale));
        };
        return std::make_pair (onScreen (placed["input"]), onScreen (placed["button"]));
    }

    // What the page was given through its file input: one array of { name, text } a choice.
    juce::Array<juce::var> picked()
    {
        const auto parsed = juce::JSON::parse (evaluate ("JSON.stringify(window.__picked)").toString());
        return parsed.isArray() ? *parsed.getArray() : juce::Array<juce::var>();
    }

    int downloadsHeard() { return heard().size(); }

    juce::Array<juce::var> heard()
    {
        const auto parsed = juce::JSON::parse (evaluate ("JSON.stringify(window.__downloads)").toString());
        return parsed.isArray() ? *parsed.getArray() : juce::Array<juce::var>();
    }

    // The event the page hears for its `index`-th download (0 first), waited for.
    juce::var awaitDownloadEvent (int index, int timeoutMs = 10000)
    {
        juce::Array<juce::var> seen;
        if (! waitUntil ([&] { seen = heard(); return seen.size() > index; }, timeoutMs))
            return {};
        return seen[index];
    }

    // No desktop settings service here: the file chooser's own settings stay in memory.
    ScopedEnvironment settings { "GSETTINGS_BACKEND", "memory" };
    ScopedDesktop desktop { nullptr };
    const juce::File home { juce::String (std::getenv ("HOME")) }; // the desktop's
    const juce::File downloads = home.getChildFile ("Downloads");
    VornelEQAudioProcessor processor;
    std::unique_ptr<OpenEditor> editor;
    bool ready = false;
};

// The dialog belongs to the host's window and holds the page off while it is open.
inline ::testing::AssertionResult ownedByTheHost (const DialogHints& hints, unsigned long hostWindow)
{
    if (! hints.found)
        return ::testing::AssertionFailure() << "the dialog's window is gone";
    if (hints.transientFor != hostWindow)
        return ::testing::AssertionFailure() << "the dialog is transient for 0x" << juce::String::toHexString ((juce::int64) hints.transientFor)
                                             << ", not the host's window 0x" << juce::String::toHexString ((juce::int64) hostWindow);
    if (! hints.modal)
        return ::testing::AssertionFailure() << "the dialog is not modal";
    return ::testing::AssertionSuccess();
}
} // namespace vornel::test
