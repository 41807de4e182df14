#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

// Programs that open editors need JUCE's full application start-up (X11 error handling and
// threading), not just an initialised message manager: their work runs inside a JUCE
// application's initialise(), and its result is the program's exit code.
namespace vornel::test
{
inline std::function<int()>& applicationBody()
{
    static std::function<int()> body;
    return body;
}

class RunOnceApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "vorneleq"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        setApplicationReturnValue (applicationBody()());
        quit();
    }

    void shutdown() override {}
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
};

inline int runInsideJuceApplication (int argc, char** argv, std::function<int()> body)
{
    applicationBody() = std::move (body);
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new RunOnceApplication(); };
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
} // namespace vornel::test
