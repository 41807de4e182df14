// The built VST3's editor in a host whose X error handler ends the program on any error that
// is not its own toolkit's, as a GTK host's does: the page's save and open dialogs (in the web
// view helper's process) open over the host's window and do their work, the host's editor is
// closed while one is still open, and no X error reaches the host. The page is driven by a
// test script of the host's (VORNELEQ_PAGE_TEST_SCRIPT): it exports a file when the host sets
// the output gain to +3 dB, and lays a file input where the layout probe finds it.
#include "tests/editor/BandEditingSteps.h"
#include "tests/editor/FatalXErrors.h"
#include "tests/editor/FileDialogSteps.h"
#include "tools/host/PluginHost.h"

using namespace vornel::test;

namespace
{
const char* const pageScript = R"(
(function () {
  var exported = false;
  window.__JUCE__.backend.addEventListener('parameterBatchUpdate', function (batch) {
    if (exported || !('master_out' in batch) || Math.abs(batch.master_out - 3) > 0.001) { return; }
    exported = true;
    var url = URL.createObjectURL(new Blob(['{"hosted": true}'], { type: 'application/json' }));
    var a = document.createElement('a'); a.href = url; a.download = 'VornelEQ_Hosted.vorneleq';
    document.body.appendChild(a); a.click(); a.remove();
  });
  var place = function () {
    if (!document.body) { setTimeout(place, 50); return; }
    var input = document.createElement('input'); input.type = 'file'; input.accept = '.vorneleq,.json';
    input.setAttribute('data-testid', 'test-file-input');
    input.style.cssText = 'position:fixed;left:40px;top:40px;width:260px;height:60px;z-index:2147483647;';
    document.body.appendChild(input);
  };
  place();
})();
)";
} // namespace

TEST (FileDialogsHost, DialogsOverTheHostsWindowSendNoXErrorToItsFatalHandlerEvenWhenClosedWithTheEditor)
{
    ScopedEnvironment settings ("GSETTINGS_BACKEND", "memory");
    ScopedEnvironment noFixedFolder ("VORNELEQ_DOWNLOAD_DIR", nullptr);
    ScopedDesktop desktop (nullptr);
    ScopedFolder out;
    const auto script = out.folder.getSiblingFile (out.folder.getFileName() + "-page.js");
    ASSERT_TRUE (script.replaceWithText (pageScript, false, false, "\n"));
    ScopedEnvironment pageTest ("VORNELEQ_PAGE_TEST_SCRIPT", script.getFullPathName().toRawUTF8());
    ScopedLayoutProbe layout;
    PageProbe probe (layout.file, [] { return onlyHelper(); });

    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    FatalXErrorHandler fatal; // installed before the editor opens, as a GTK host's is

    std::shared_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    auto window = std::make_unique<TestWindow> (editor.get(), editor->getWidth(), editor->getHeight());
    const auto input = probe.centreOf ("test-file-input", 30000);
    ASSERT_TRUE (input.has_value()) << "the page never showed the test's input; " << probe.describe();
    const int helper = onlyHelper();
    const auto hostWindow = (unsigned long) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle();

    // The host's automation makes the page export: saved where the user types.
    ASSERT_TRUE (vornel::host::setParameterFromText (*plugin, "master_out", "3", error)) << error;
    const auto save = awaitDialog (helper, "Save File");
    ASSERT_TRUE (save.has_value()) << "no save dialog of the helper appeared";
    EXPECT_TRUE (ownedByTheHost (readDialogHints (*save), hostWindow));
    const auto saved = out.folder.getChildFile ("Hosted.vorneleq");
    ASSERT_TRUE (focusWindow (*save) && pressKeys ("ctrl+a") && typeKeys (saved.getFullPathName()) && pressKeys ("Return"));
    EXPECT_TRUE (waitUntil ([&] { return saved.loadFileAsString() == "{\"hosted\": true}"; }, 10000)) << saved.loadFileAsString();
    EXPECT_TRUE (awaitNoDialog (helper, "Save File"));

    // A click on the input opens the open dialog; the host closes its editor meanwhile, as
    // hosts do: the editor goes, queued messages first, then its window.
    ASSERT_TRUE (clickScreen (*input));
    const auto open = awaitDialog (helper, "Open File");
    ASSERT_TRUE (open.has_value()) << "no open dialog of the helper appeared";
    EXPECT_TRUE (ownedByTheHost (readDialogHints (*open), hostWindow));
    plugin->editorBeingDeleted (editor.get());
    auto deleted = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([held = std::move (editor), deleted]() mutable { held = nullptr; *deleted = true; });
    EXPECT_TRUE (waitUntil ([&] { return *deleted; }, 5000));
    window = nullptr;

    EXPECT_TRUE (waitUntil ([&] { return ! isAlive (helper); }, 5000)) << "the helper outlived its editor";
    EXPECT_FALSE (readDialogHints (*open).found) << "the open dialog outlived its editor";
    pump (2500); // what the X server answers late still reaches the handler
    EXPECT_EQ (fatal.count(), 0) << "X errors that would have ended a GTK host:\n" << fatal.describe();
    EXPECT_TRUE (fatal.isCurrent()) << "the host's own handler was not given back after the editor closed";
    plugin = nullptr;
    script.deleteFile();
}
