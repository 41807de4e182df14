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

// True for the "<?" of an XML declaration before which there is only white space.
bool isDeclarationAtStart (const juce::String& text, juce::CharPointer_UTF8 afterOpen) noexcept
{
    for (auto q = text.getCharPointer(); q.getAddress() < afterOpen.getAddress() - 1; ++q)
        if (! juce::CharacterFunctions::isWhitespace (*q))
            return false;
    return juce::CharacterFunctions::compareUpTo (afterOpen + 1, juce::CharPointer_ASCII ("xml"), 3) == 0;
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
            // We write neither comments, CDATA nor a DOCTYPE, and a processing instruction only
            // as the declaration at the very start. JUCE's parser can loop without end on such
            // constructs in the wrong place, so a document holding them is refused.
            if (next == '!')
                return false;
            if (next == '?' && ! isDeclarationAtStart (text, p))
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
