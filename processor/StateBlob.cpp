#include "processor/StateBlob.h"

namespace vornel::state
{
namespace
{
constexpr juce::uint32 xmlBlobMagic = 0x21324356;

bool isNameStart (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':' || c > 127;
}
} // namespace

bool isParseableStateText (const juce::String& text)
{
    // Counting tags is only an upper bound on depth when '<' inside attribute values, comments
    // or CDATA is miscounted; none of those occur unescaped in what we write, and an
    // over-estimate only refuses a document we could not have produced.
    int depth = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '<')
        {
            const auto next = *p;
            if (next == '!' && juce::CharacterFunctions::compareIgnoreCaseUpTo (p + 1, juce::CharPointer_ASCII ("DOCTYPE"), 7) == 0)
                return false;
            if (next == '/')
                --depth;
            else if (isNameStart (next) && ++depth > maxStateDocumentDepth)
                return false;
        }
        else if (c == '/' && *p == '>')
        {
            --depth;
        }
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != xmlBlobMagic)
        return nullptr;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declaredLength <= 0)
        return nullptr;

    // JUCE decodes UTF-8 without checking it: a cut multi-byte sequence makes the parser read
    // past the end of the text. What we write is always valid, so anything else is damage.
    const auto* utf8 = static_cast<const char*> (data) + 8;
    const int length = juce::jmin (sizeInBytes - 8, declaredLength);
    if (! juce::CharPointer_UTF8::isValidString (utf8, length))
        return nullptr;

    const auto text = juce::String::fromUTF8 (utf8, length);
    if (! isParseableStateText (text))
        return nullptr;

    return juce::parseXML (text);
}
} // namespace vornel::state
