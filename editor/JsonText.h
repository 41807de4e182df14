#pragma once

#include <initializer_list>
#include <utility>

#include <juce_core/juce_core.h>

namespace vornel::web
{
// JUCE 7's JSON writer escapes U+0007 as "\a", which JSON.parse refuses; this rewrites that
// one escape as "\u0007" and leaves everything else, including an escaped backslash
// followed by "a", untouched.
juce::String repairJuceJson (const juce::String& json);

// The var as JSON that every JSON parser accepts.
juce::String toJson (const juce::var& value, bool oneLine = true, int maximumDecimalPlaces = 15);

// An object with the given properties, in the given order (pages see them in that order).
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties);

// A double-quoted JavaScript string literal holding the text exactly, safe to splice into a
// script: control characters, U+2028/U+2029 and "<" are escaped as \uXXXX.
juce::String toJavascriptStringLiteral (const juce::String& text);
} // namespace vornel::web
