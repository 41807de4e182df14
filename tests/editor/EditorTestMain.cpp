#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Editors need JUCE's full application start-up (X11 error handling and threading), not just
// an initialised message manager: the tests run inside a JUCE application's initialise().
namespace
{
class EditorTestApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "vorneleq_editor_tests"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        setApplicationReturnValue (RUN_ALL_TESTS());
        quit();
    }

    void shutdown() override {}
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
};

juce::JUCEApplicationBase* createApplication() { return new EditorTestApplication(); }
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
