#include "editor/DesktopLog.h"

#include <cstdlib>

namespace vornel
{
bool diagnosticsEnvironmentEnabled()
{
    const char* value = std::getenv ("VORNELEQ_DIAGNOSTICS");
    if (value == nullptr)
        return false;

    const auto trimmed = juce::String (value).trim();
    return trimmed.isNotEmpty() && trimmed != "0";
}

juce::File getDesktopLogPath (const juce::String& fileName)
{
    auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    if (! desktop.isDirectory())
        desktop.createDirectory();
    return desktop.getChildFile (fileName);
}

void appendBoundedDesktopLog (const juce::String& fileName, const juce::String& text, bool force)
{
    if (! force && ! diagnosticsEnvironmentEnabled())
        return;

    constexpr juce::int64 rotateAtBytes = 2 * 1024 * 1024;
    const auto file = getDesktopLogPath (fileName);

    if (file.existsAsFile() && file.getSize() >= rotateAtBytes)
    {
        const auto previous = file.getSiblingFile (file.getFileNameWithoutExtension() + "_previous" + file.getFileExtension());
        previous.deleteFile();
        file.moveFileTo (previous);
    }

    const auto crlf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    file.appendText (crlf, false, false, nullptr);
}

juce::String readDesktopLogTail (const juce::String& fileName, int maxLines)
{
    constexpr juce::int64 windowBytes = 32768;
    const auto file = getDesktopLogPath (fileName);
    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "<unable to read " + fileName + ">";

    // One byte before the window as well, to tell whether the window starts on a line.
    const auto size = in.getTotalLength();
    const auto start = juce::jmax ((juce::int64) 0, size - windowBytes);
    const auto lookBehind = start > 0 ? 1 : 0;
    in.setPosition (start - lookBehind);

    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block, (ssize_t) (size - start + lookBehind));
    const auto* bytes = static_cast<const char*> (block.getData());
    const auto* end = bytes + block.getSize();
    const auto* first = bytes + lookBehind;

    // A window that starts mid-line would show a fragment (and perhaps half a UTF-8 character)
    // as the oldest line: skip to the next line, unless the whole window is one line.
    if (lookBehind > 0 && first < end)
    {
        const char before = bytes[0];
        if (before == '\r' && *first == '\n')
            ++first;
        else if (before != '\n' && before != '\r')
        {
            const auto* p = first;
            while (p < end && *p != '\n' && *p != '\r')
                ++p;
            if (p < end)
                first = p + ((*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1);
        }
    }

    const auto text = juce::String::fromUTF8 (first, (int) (end - first)).replace ("\r\n", "\n").replace ("\r", "\n");

    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    // The newline that ends the last line does not start another one.
    if (text.endsWithChar ('\n'))
        lines.remove (lines.size() - 1);

    const int keep = juce::jmax (20, juce::jmin (maxLines, 200));
    lines.removeRange (0, lines.size() - keep);
    return lines.joinIntoString ("\n");
}
} // namespace vornel
