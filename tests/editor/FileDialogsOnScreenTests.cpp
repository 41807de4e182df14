// The page's exports and imports through the real editor and its web view helper, with the
// helper's native file dialogs driven by real X input (xdotool): exported files land where
// the user says, with the page's bytes, and the page hears how each download ended; a chosen
// file reaches the page whole. Screenshots of the dialogs go to the test artefacts.
#include "tests/editor/FileDialogSteps.h"

using namespace vornel::test;

namespace
{
// A preset as the page exports it, with text that must survive byte for byte: quotes, a
// backslash, a line break, and letters beyond ASCII.
const juce::String presetText = juce::String::fromUTF8 ("{\n  \"format\": \"VornelEQ_Preset\",\n  \"version\": 1,\n"
                                                        "  \"name\": \"Br\xc3\xbc" "cke \\\"live\\\" \\\\ mix\",\n  \"bands\": []\n}");
const char* const exportName = "VornelEQ_Test.vorneleq";

void shoot (const DialogHints& dialog, const char* name)
{
    pump (300);
    savePng (grabScreen (dialog.bounds), artefacts().getChildFile (juce::String ("file-dialogs-") + name + ".png"));
}

::testing::AssertionResult heardSaved (const juce::var& event, const juce::File& file)
{
    if (! event.isObject())
        return ::testing::AssertionFailure() << "the page heard nothing of its download";
    if (! (bool) event["ok"] || (bool) event["cancelled"] || event["path"].toString() != file.getFullPathName()
        || event["fileName"].toString() != file.getFileName() || event["message"].toString().isNotEmpty())
        return ::testing::AssertionFailure() << "the page heard " << juce::JSON::toString (event, true) << ", not that " << file.getFullPathName() << " was written";
    return ::testing::AssertionSuccess();
}

// The save dialog of the page's next export of `text`.
std::optional<unsigned long> exportAndAwaitDialog (DialogSession& s, const juce::String& text)
{
    if (! s.exportFile (exportName, text))
        return std::nullopt;
    return awaitDialog (s.helper(), "Save File");
}

// Types `typed` over the whole name in the save dialog and presses Return, as a user does.
::testing::AssertionResult answerWith (std::optional<unsigned long> dialog, const juce::String& typed)
{
    if (! dialog)
        return ::testing::AssertionFailure() << "no save dialog of the helper appeared";
    if (! focusWindow (*dialog) || ! pressKeys ("ctrl+a") || ! typeKeys (typed) || ! pressKeys ("Return"))
        return ::testing::AssertionFailure() << "xdotool could not type into the dialog";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (FileDialogsOnScreen, SaveDialogWritesTheExportWhereTheUserSaysAndStartsWhereTheLastSaveWent)
{
    ScopedEnvironment noFixedFolder ("VORNELEQ_DOWNLOAD_DIR", nullptr);
    ScopedFolder chosen;
    DialogSession s;
    ASSERT_TRUE (s.ready);

    // The first export: a dialog of the host's window, starting in the user's download
    // folder, so a bare name lands there. The host goes on meanwhile: the page still answers.
    ASSERT_TRUE (s.exportFile (exportName, presetText));
    const auto dialog = awaitDialog (s.helper(), "Save File");
    ASSERT_TRUE (dialog.has_value()) << "no save dialog of the helper appeared";
    const auto hints = readDialogHints (*dialog);
    EXPECT_TRUE (ownedByTheHost (hints, s.hostWindow()));
    shoot (hints, "save");
    EXPECT_EQ (s.evaluate ("6 * 7").toString(), "42");
    ASSERT_TRUE (focusWindow (*dialog));
    ASSERT_TRUE (pressKeys ("ctrl+a"));
    ASSERT_TRUE (typeKeys ("First.vorneleq"));
    ASSERT_TRUE (pressKeys ("Return"));
    EXPECT_TRUE (heardSaved (s.awaitDownloadEvent (0), s.downloads.getChildFile ("First.vorneleq")));
    EXPECT_EQ (s.downloads.getChildFile ("First.vorneleq").loadFileAsString(), presetText);
    EXPECT_TRUE (awaitNoDialog (s.helper(), "Save File"));

    // A full path typed as the name: the file is there with exactly the page's text, under a
    // name that needs quoting in script.
    const auto typed = chosen.folder.getChildFile ("Mix \"A\" 'B'.vorneleq");
    ASSERT_TRUE (answerWith (exportAndAwaitDialog (s, presetText), typed.getFullPathName()));
    EXPECT_TRUE (heardSaved (s.awaitDownloadEvent (1), typed));
    EXPECT_EQ (typed.loadFileAsString(), presetText);

    // The next dialog starts in that folder.
    const auto second = chosen.folder.getChildFile ("Second.vorneleq");
    ASSERT_TRUE (answerWith (exportAndAwaitDialog (s, "{}"), "Second.vorneleq"));
    EXPECT_TRUE (heardSaved (s.awaitDownloadEvent (2), second));
    EXPECT_EQ (chosen.names(), juce::StringArray ({ "Mix \"A\" 'B'.vorneleq", "Second.vorneleq" }));

    // The same name again: nothing is replaced until the user says so.
    const auto again = exportAndAwaitDialog (s, "{\"replaced\": true}");
    const auto windowsBefore = windowsTitled (s.helper(), ".*");
    ASSERT_TRUE (answerWith (again, "Second.vorneleq"));
    const auto confirm = awaitNewWindow (s.helper(), windowsBefore);
    EXPECT_EQ (second.loadFileAsString(), "{}") << "replaced before the user confirmed";
    ASSERT_TRUE (confirm.has_value()) << "no confirmation before replacing a file";
    shoot (readDialogHints (*confirm), "replace");
    ASSERT_TRUE (focusWindow (*confirm));
    ASSERT_TRUE (pressKeys ("alt+r")); // _Replace
    EXPECT_TRUE (heardSaved (s.awaitDownloadEvent (3), second));
    EXPECT_EQ (second.loadFileAsString(), "{\"replaced\": true}");

    EXPECT_EQ (s.downloads.getChildFile ("First.vorneleq").loadFileAsString(), presetText) << "an earlier export changed";
    EXPECT_TRUE (isAlive (s.helper()));
}

TEST (FileDialogsOnScreen, CancellingTheSaveDialogWritesNothingAndTellsThePage)
{
    ScopedEnvironment noFixedFolder ("VORNELEQ_DOWNLOAD_DIR", nullptr);
    DialogSession s;
    ASSERT_TRUE (s.ready);

    ASSERT_TRUE (s.exportFile (exportName, presetText));
    const auto dialog = awaitDialog (s.helper(), "Save File");
    ASSERT_TRUE (dialog.has_value());
    ASSERT_TRUE (focusWindow (*dialog));
    ASSERT_TRUE (pressKeys ("Escape"));

    const auto event = s.awaitDownloadEvent (0);
    ASSERT_TRUE (event.isObject()) << "the page heard nothing of its cancelled download";
    EXPECT_FALSE ((bool) event["ok"]);
    EXPECT_TRUE ((bool) event["cancelled"]);
    EXPECT_EQ (event["path"].toString(), "");
    EXPECT_EQ (event["fileName"].toString(), exportName);
    EXPECT_TRUE (awaitNoDialog (s.helper(), "Save File"));
    EXPECT_EQ (s.downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (s.home.findChildFiles (juce::File::findFiles, true, exportName).size(), 0);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (exportName).exists());
}
