#include "editor/ResourceProvider.h"

#include <BinaryData.h>

#include <cstring>

namespace vornel::editor
{
std::optional<Resource> provideResource (const juce::String& path)
{
    // The query is cut before the fragment: in "/index.html?a#b" the "#b" belongs to the
    // query, and in "/?x#y" nothing after "/" names a file.
    const auto file = path.upToFirstOccurrenceOf ("?", false, false)
                          .upToFirstOccurrenceOf ("#", false, false);

    if (file.isNotEmpty() && file != "/" && file != "/index.html")
        return std::nullopt;

    int size = 0;
    const auto* bytes = BinaryData::getNamedResource ("index_html", size);

    if (bytes == nullptr || size <= 0)
        return std::nullopt;

    Resource resource;
    resource.data.resize (static_cast<size_t> (size));
    std::memcpy (resource.data.data(), bytes, resource.data.size());
    resource.mimeType = "text/html";
    return resource;
}
} // namespace vornel::editor
