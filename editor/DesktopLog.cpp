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
} // namespace vornel
