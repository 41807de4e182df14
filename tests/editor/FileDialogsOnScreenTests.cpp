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
    EXPECT_EQ (chosen.names(), "Mix \"A\" 'B'.vorneleq | Second.vorneleq");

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

TEST (FileDialogsOnScreen, AFixedDownloadFolderTakesExportsWithoutADialogAndReportsWhatCannotBeWritten)
{
    ScopedFolder root;
    ASSERT_TRUE (root.folder.getChildFile ("exports").createDirectory());
    ASSERT_TRUE (root.folder.getChildFile ("a-file").replaceWithText ("not a folder"));
    const auto kept = root.folder.getChildFile ("taken").getChildFile (exportName).getChildFile ("keep.txt");
    ASSERT_TRUE (kept.create() && kept.replaceWithText ("kept"));

    struct Case
    {
        const char* what;
        const char* folder; // in the temporary folder
        bool written;
        const char* messageHas;
    };
    const Case cases[] = {
        { "an existing folder", "exports", true, "" },
        { "a folder not made yet is made", "new/deeper", true, "" },
        { "a folder path running through a file", "a-file/exports", false, "Not a directory" },
        { "a folder standing where the file would go", "taken", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = root.folder.getChildFile (c.folder);
        const auto file = folder.getChildFile (exportName);
        ScopedEnvironment fixed ("VORNELEQ_DOWNLOAD_DIR", folder.getFullPathName().toRawUTF8());
        DialogSession s;
        ASSERT_TRUE (s.ready);
        ASSERT_TRUE (s.exportFile (exportName, presetText));
        const auto event = s.awaitDownloadEvent (0);
        EXPECT_TRUE (windowsTitled (s.helper(), "Save File").isEmpty()) << "a dialog opened although the folder was given";
        if (c.written)
        {
            EXPECT_TRUE (heardSaved (event, file));
            EXPECT_EQ (file.loadFileAsString(), presetText);
            continue;
        }
        ASSERT_TRUE (event.isObject()) << "the page heard nothing of its failed download";
        EXPECT_FALSE ((bool) event["ok"]);
        EXPECT_FALSE ((bool) event["cancelled"]);
        EXPECT_EQ (event["fileName"].toString(), exportName);
        EXPECT_TRUE (event["message"].toString().isNotEmpty());
        EXPECT_TRUE (event["message"].toString().contains (c.messageHas)) << event["message"].toString();
        EXPECT_FALSE (file.existsAsFile());
    }
    EXPECT_EQ (kept.loadFileAsString(), "kept");
}

TEST (FileDialogsOnScreen, OnlyThePagesOwnDataIsSavedAndItNeverReplacesThePage)
{
    ScopedFolder out;
    ScopedEnvironment fixed ("VORNELEQ_DOWNLOAD_DIR", out.folder.getFullPathName().toRawUTF8());
    DialogSession s;
    ASSERT_TRUE (s.ready);
    ASSERT_TRUE (s.evaluate ("window.__samePage = 'yes'; 1").toString() == "1");

    // A data: URL made by the page is its own data too.
    ASSERT_TRUE (s.clickDownloadLink ("data:application/json;charset=utf-8,%7B%22a%22%3A1%7D", "Data.json"));
    EXPECT_TRUE (heardSaved (s.awaitDownloadEvent (0), out.folder.getChildFile ("Data.json")));
    EXPECT_EQ (out.folder.getChildFile ("Data.json").loadFileAsString(), "{\"a\":1}");

    // Going to its blob without asking for a download shows nothing and saves nothing; neither
    // does a download link to one of the page's own resources.
    ASSERT_TRUE (s.evaluate ("location.href = URL.createObjectURL(new Blob(['{}'], { type: 'application/json' })); 1").toString() == "1");
    ASSERT_TRUE (s.clickDownloadLink ("/", "Page.html"));

    // An export after them is the next thing heard and the only other file; a moment more for
    // anything late from the two refused ones.
    ASSERT_TRUE (s.exportFile (exportName, presetText));
    EXPECT_TRUE (heardSaved (s.awaitDownloadEvent (1), out.folder.getChildFile (exportName)));
    pump (1000);
    EXPECT_EQ (s.downloadsHeard(), 2);
    EXPECT_EQ (out.names(), "Data.json | " + juce::String (exportName));
    EXPECT_EQ (s.evaluate ("window.__samePage").toString(), "yes") << "the page was replaced";
}

TEST (FileDialogsOnScreen, OpenDialogHandsThePageTheFileTheUserNamesAndStartsInTheLastFolder)
{
    ScopedEnvironment noFixedFolder ("VORNELEQ_DOWNLOAD_DIR", nullptr);
    ScopedFolder files;
    const auto preset = files.folder.getChildFile ("Chosen Preset.vorneleq");
    const auto session = files.folder.getChildFile ("Other.veqsession");
    ASSERT_TRUE (preset.replaceWithText (presetText, false, false, "\n") && session.replaceWithText ("{\"session\": true}"));
    DialogSession s;
    ASSERT_TRUE (s.ready);
    const auto pickers = s.placeFilePickers (".vorneleq,.json", ".veqsession,.json");
    ASSERT_TRUE (pickers.has_value()) << "the page's file pickers have no place on the screen";
    const auto [input, button] = *pickers;

    // A click: an open dialog of the host's window, shown, then a path typed into its location.
    const auto openFrom = [&] (juce::Point<int> where, const char* shot) -> std::optional<unsigned long>
    {
        if (! clickScreen (where))
            return std::nullopt;
        const auto dialog = awaitDialog (s.helper(), "Open File");
        if (dialog)
        {
            const auto hints = readDialogHints (*dialog);
            EXPECT_TRUE (ownedByTheHost (hints, s.hostWindow()));
            shoot (hints, shot);
        }
        return dialog;
    };
    const auto typeLocation = [&] (unsigned long dialog, const juce::String& typed)
    {
        return focusWindow (dialog) && pressKeys ("ctrl+l") && typeKeys (typed) && returnUntilClosed (dialog);
    };
    const auto pickedFile = [&] (int index) -> juce::var
    {
        juce::Array<juce::var> got;
        if (! waitUntil ([&] { got = s.picked(); return got.size() > index; }, 10000))
            return {};
        return got[index].size() == 1 ? got[index][0] : juce::var ("files: " + juce::JSON::toString (got[index]));
    };

    // The file input: the page gets the file named by its full path, whole.
    auto dialog = openFrom (input, "open-preset");
    ASSERT_TRUE (dialog.has_value()) << "no open dialog of the helper appeared";
    ASSERT_TRUE (typeLocation (*dialog, preset.getFullPathName()));
    auto got = pickedFile (0);
    EXPECT_EQ (got["name"].toString(), preset.getFileName()) << juce::JSON::toString (got);
    EXPECT_EQ (got["text"].toString(), presetText);

    // An input made and clicked by script from a button's click: its dialog starts in the
    // folder of the last file chosen, so a bare name is found there.
    dialog = openFrom (button, "open-session");
    ASSERT_TRUE (dialog.has_value()) << "no open dialog for the script's input";
    ASSERT_TRUE (typeLocation (*dialog, session.getFileName()));
    got = pickedFile (1);
    EXPECT_EQ (got["name"].toString(), session.getFileName()) << juce::JSON::toString (got);
    EXPECT_EQ (got["text"].toString(), "{\"session\": true}");

    // Cancelled: the page is told so and given nothing.
    dialog = openFrom (input, "open-cancelled");
    ASSERT_TRUE (dialog.has_value());
    ASSERT_TRUE (focusWindow (*dialog));
    ASSERT_TRUE (pressKeys ("Escape"));
    EXPECT_TRUE (waitUntil ([&] { return s.evaluate ("window.__pickCancelled").toString() == "1"; }, 5000));
    EXPECT_TRUE (awaitNoDialog (s.helper(), "Open File"));
    EXPECT_EQ (s.picked().size(), 2);
    EXPECT_TRUE (isAlive (s.helper()));
}

TEST (FileDialogsOnScreen, ClosingTheEditorWithADialogOpenTakesTheDialogAndTheHelperAlong)
{
    ScopedEnvironment noFixedFolder ("VORNELEQ_DOWNLOAD_DIR", nullptr);
    for (const bool saving : { true, false })
    {
        SCOPED_TRACE (saving ? "save dialog" : "open dialog");
        DialogSession s;
        ASSERT_TRUE (s.ready);
        const int helper = s.helper();
        if (saving)
        {
            ASSERT_TRUE (s.exportFile (exportName, presetText));
        }
        else
        {
            const auto pickers = s.placeFilePickers (".veqsession,.json", ".veqsession,.json");
            ASSERT_TRUE (pickers.has_value());
            ASSERT_TRUE (clickScreen (pickers->first));
        }
        const auto dialog = awaitDialog (helper, saving ? "Save File" : "Open File");
        ASSERT_TRUE (dialog.has_value());

        s.editor = nullptr;
        EXPECT_TRUE (waitUntil ([&] { return ! isAlive (helper); }, 5000)) << "the helper outlived its editor";
        EXPECT_FALSE (readDialogHints (*dialog).found) << "the dialog outlived its editor";
        EXPECT_EQ (s.downloads.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}
