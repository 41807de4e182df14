#include "platform/linux/DesktopFolder.h"

#include <cstdlib>
#include <optional>

namespace vornel::platform
{
namespace
{
juce::String environment (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// The value as the shell that xdg-user-dir runs would read it: "$HOME" expanded, quotes
// dropped. Only absolute results count; a relative one would land wherever the host runs.
std::optional<juce::File> folderFrom (juce::String value)
{
    value = value.trim().unquoted().replace ("${HOME}", homeFolder().getFullPathName()).replace ("$HOME", homeFolder().getFullPathName());
    if (! juce::File::isAbsolutePath (value))
        return std::nullopt;
    return juce::File (value);
}

std::optional<juce::File> fromUserDirsFile()
{
    const auto configured = environment ("XDG_CONFIG_HOME");
    const auto config = juce::File::isAbsolutePath (configured) ? juce::File (configured) : homeFolder().getChildFile (".config");

    juce::StringArray lines;
    config.getChildFile ("user-dirs.dirs").readLines (lines);
    std::optional<juce::File> found;
    // The file is sourced by a shell: a later assignment wins.
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("XDG_DESKTOP_DIR="))
            if (auto folder = folderFrom (trimmed.fromFirstOccurrenceOf ("=", false, false)))
                found = folder;
    }
    return found;
}
} // namespace

juce::File userDesktopFolder()
{
    auto folder = fromUserDirsFile();
    if (! folder)
        folder = folderFrom (environment ("XDG_DESKTOP_DIR"));
    if (! folder)
        folder = homeFolder().getChildFile ("Desktop");

    if (! folder->isDirectory())
        folder->createDirectory();
    return *folder;
}
} // namespace vornel::platform
