#pragma once

#include <juce_core/juce_core.h>

namespace vornel::platform
{
/** The user's desktop folder as `xdg-user-dir DESKTOP` names it: XDG_DESKTOP_DIR from
    $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else from the environment, else
    ~/Desktop. The folder is created when missing. */
juce::File userDesktopFolder();
} // namespace vornel::platform
