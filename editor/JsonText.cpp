/*
 * Turns JUCE values into text that browsers accept: JSON with JUCE's bell escape rewritten,
 * objects with ordered properties, and string literals quoted for splicing into page scripts.
 */
#include "editor/JsonText.h"

namespace vornel::web
{
juce::String repairJuceJson (const juce::String& json)
{
    // Fast path: if the text has no backslash followed by a, it is returned as it is.
    if (! json.contains ("\\a"))
        return json;

    juce::String result;
    result.preallocateBytes (json.getNumBytesAsUTF8() + 16);
    for (auto p = json.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // A lone trailing backslash has no partner, so it is copied as it is.
        if (c != '\\' || p.isEmpty())
        {
            result << juce::String::charToString (c);
            continue;
        }
        // Each escape is taken as a pair, so in the text \\a the first backslash uses up the
        // second and the a is copied as a letter.
        const auto escaped = p.getAndAdvance();
        if (escaped == 'a')
            result << "\\u0007";
        else
            result << "\\" << juce::String::charToString (escaped);
    }
    return result;
}

juce::String toJson (const juce::var& value, bool oneLine, int maximumDecimalPlaces)
{
    return repairJuceJson (juce::JSON::toString (value, oneLine, maximumDecimalPlaces));
}

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The var takes ownership of the new object through its reference count.
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}

juce::String toJavascriptStringLiteral (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 2);
    result << "\"";
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
            case '"':  result << "\\\""; break;
            case '\\': result << "\\\\"; break;
            case '\n': result << "\\n"; break;
            case '\r': result << "\\r"; break;
            case '\t': result << "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f || c == 0x2028 || c == 0x2029 || c == '<' || c == '>')
                    result << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    result << juce::String::charToString (c);
        }
    }
    result << "\"";
    return result;
}
} // namespace vornel::web
