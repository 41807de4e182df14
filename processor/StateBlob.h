#pragma once

#include <memory>

#include <juce_core/juce_core.h>

namespace vornel::state
{
// Deepest element nesting a saved project can have; ours is four levels deep.
constexpr int maxStateDocumentDepth = 32;

// Reads the XML document inside a host state blob (the wrapper JUCE's copyXmlToBinary writes).
// JUCE's parser expands DTD entities recursively and descends one stack frame per nested
// element, so a hostile or corrupted blob could hang the host for minutes or overflow its
// stack, and it trusts its UTF-8. Documents that are not valid UTF-8, have a DTD or nest deeper
// than we ever write are refused before parsing.
std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);

// True when the text is safe to hand to juce::XmlDocument (no DTD, bounded nesting).
bool isParseableStateText (const juce::String& text);
} // namespace vornel::state
