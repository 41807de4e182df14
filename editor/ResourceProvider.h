#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace vornel::editor
{
/** One answer of the resource provider: the bytes and their MIME type. */
struct Resource
{
    std::vector<std::byte> data;
    juce::String mimeType;
};

/** Answers the web view's request for a path of our own scheme. The page is one
    self-contained file, so only its root ("", "/" or "/index.html", with any query or fragment)
    resolves; everything else, and a build without the page, answers nothing. */
std::optional<Resource> provideResource (const juce::String& path);
} // namespace vornel::editor
