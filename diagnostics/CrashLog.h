#pragma once

#include <functional>

#include <juce_core/juce_core.h>

// The page's crash reports in "vorneleq_crash.log", written whatever the diagnostics switch
// says. The page runs outside the plug-in's trust: what it sends is bounded and kept to one
// line per field before it reaches the file.
namespace vornel
{
struct CrashReport
{
    juce::String kind, message, source;
    int line = 0, column = 0;
    juce::String stack;
    int suppressedByPage = 0;
};

/** How much of each field an entry keeps, in bytes of UTF-8. A page's message is a sentence
    and its source a script's address (the page itself cuts that to 1000 characters); a stack
    of a hundred frames of a minified bundle can pass 20 KiB, and the page also hands whole
    event payloads through here while it is being tested. Anything larger is a page gone wrong,
    and a report of several megabytes must not cost the host more than this. */
struct CrashFieldLimits
{
    static constexpr size_t kind = 128;
    static constexpr size_t message = 2048;
    static constexpr size_t source = 1024;
    static constexpr size_t stack = 65536;
};

/** The report's fields as an entry shows them: each on one line (control characters but tab
    escaped, what is not UTF-8 as U+FFFD) and within its limit. */
CrashReport boundedCrashReport (const CrashReport& report);

/** The entry for a bounded report: local time, " | vst=" id, " | " kind " | " message " | "
    source ":" line ":" column, " | suppressed=" n when n > 0, a line break, then the stack and
    a line break when there is a stack. */
juce::String crashLogEntry (const juce::String& time, const juce::String& vstInstanceId, const CrashReport& bounded, int suppressed);

/** Writes entries, dropping a report identical to the last one written when it comes within
    1000 ms of it; the next entry written counts the dropped ones in its suppressed number
    (with the page's own count). */
class CrashLog
{
public:
    /** Milliseconds of a monotonic clock. */
    using Clock = std::function<double()>;

    explicit CrashLog (Clock clock);

    void write (const CrashReport& report, const juce::String& vstInstanceId);

    /** The one crash log of this process, timed by the high-resolution clock. */
    static CrashLog& shared();

private:
    Clock clock;
    juce::String lastSignature;
    double lastWriteMs = 0.0;
    bool anyWritten = false;
    int droppedDuplicates = 0;
};
} // namespace vornel
