/*
 * Bounds crash reports from the page, formats them as log entries and appends them to the desktop
 * crash log. A report identical to the last one written and arriving within a second of it is
 * folded into the suppressed count of the next entry. The time is read from the clock passed in,
 * and shared() gives one log for the whole process.
 */
#include "diagnostics/CrashLog.h"

#include "diagnostics/DesktopLog.h"
#include "diagnostics/LifecycleLine.h"
#include "diagnostics/LogText.h"

#include <limits>

namespace vornel
{
CrashReport boundedCrashReport (const CrashReport& report)
{
    auto bounded = report;
    bounded.kind = logtext::singleLine (report.kind, CrashFieldLimits::kind);
    bounded.message = logtext::singleLine (report.message, CrashFieldLimits::message);
    bounded.source = logtext::singleLine (report.source, CrashFieldLimits::source);
    bounded.stack = logtext::singleLine (report.stack, CrashFieldLimits::stack);
    // A negative page count is clamped to 0 so it cannot lower the suppressed total.
    bounded.suppressedByPage = juce::jmax (0, report.suppressedByPage);
    return bounded;
}

juce::String crashLogEntry (const juce::String& time, const juce::String& vstInstanceId, const CrashReport& bounded, int suppressed)
{
    juce::String entry;
    entry << time << " | vst=" << vstInstanceId << " | " << bounded.kind << " | " << bounded.message << " | " << bounded.source << ":"
          << bounded.line << ":" << bounded.column;
    if (suppressed > 0)
        entry << " | suppressed=" << suppressed;
    entry << "\n";
    // Each field is already a single line, so an entry has at most two lines: the header and the
    // stack.
    if (bounded.stack.isNotEmpty())
        entry << bounded.stack << "\n";
    return entry;
}

CrashLog::CrashLog (Clock c) : clock (std::move (c)) {}

void CrashLog::write (const CrashReport& report, const juce::String& vstInstanceId)
{
    // Compared as written: two reports that differ only past the limits make the same entry.
    const auto bounded = boundedCrashReport (report);
    const auto signature = bounded.kind + "|" + bounded.message + "|" + bounded.source + "|" + juce::String (bounded.line) + "|"
                         + juce::String (bounded.column) + "|" + bounded.stack;
    const auto now = clock();
    // The window runs from the last write, not the last report. Written at 0 ms, duplicates at 500
    // and 900 are dropped, and one at 1100 is written with suppressed 2 plus the page's count.
    // Nothing is dropped before the first write.
    if (anyWritten && signature == lastSignature && now - lastWriteMs < 1000.0)
    {
        ++droppedDuplicates;
        return;
    }

    // The sum is taken in 64 bits and capped at the int maximum, so a large page count cannot
    // overflow it.
    const int suppressed = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(),
                                             (juce::int64) bounded.suppressedByPage + droppedDuplicates);
    appendBoundedDesktopLog (logs::crash, crashLogEntry (lifecycle::snapshotTime (juce::Time::getCurrentTime()), vstInstanceId, bounded, suppressed),
                             true);
    lastSignature = signature;
    lastWriteMs = now;
    anyWritten = true;
    // Only a write resets the dropped count, so drops accumulate until the next entry carries
    // them.
    droppedDuplicates = 0;
}

CrashLog& CrashLog::shared()
{
    // Every editor of the process writes the one log, so duplicates are judged across them.
    static CrashLog log ([] { return juce::Time::getMillisecondCounterHiRes(); });
    return log;
}
} // namespace vornel
