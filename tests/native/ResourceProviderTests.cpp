/*
 * Checks that provideResource answers only root-like paths, always with the one embedded page as
 * text/html, and that those bytes match both the BinaryData table entry and the page file on disk.
 * The BinaryData tests then pin the table itself: it has a single entry, lookups by any other name
 * return null and set the size to zero, and names are matched by hash.
 */
#include <gtest/gtest.h>

#include <BinaryData.h>

#include "editor/ResourceProvider.h"

#include <cstring>

using vornel::editor::provideResource;

namespace
{
// Loads the file at the path in VORNELEQ_TEST_PAGE. An unreadable file leaves the block empty,
// which the later ASSERT_GT turns into a failure instead of a vacuous match.
juce::MemoryBlock builtPage()
{
    juce::MemoryBlock block;
    juce::File (VORNELEQ_TEST_PAGE).loadFileAsData (block);
    return block;
}

// Reads at most count bytes, clamped to the buffer size, so asking for 14 bytes of a shorter
// buffer never reads past its end.
juce::String asText (const std::vector<std::byte>& bytes, size_t count)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes.data()),
                                   static_cast<int> (std::min (count, bytes.size())));
}
} // namespace

TEST (ResourceProvider, ServesThePageOnlyAtItsRoot)
{
    int size = 0;
    const auto* page = BinaryData::getNamedResource ("index_html", size);
    ASSERT_NE (page, nullptr);

    struct Case { const char* path; bool servesPage; };
    // Only the text before the first ? or # decides. It must be empty, "/" or exactly
    // "/index.html", so "/?/x" is served and "/x?/index.html" is not. Case, a leading space, a
    // trailing slash and a missing leading slash all refuse.
    const Case cases[] = {
        { "/", true },           { "", true },                 { "/index.html", true },
        { "/index.html?x", true }, { "/index.html#y", true },  { "/index.html?a#b", true },
        { "/?/x", true },        { "?only=query", true },      { "#top", true },
        { "/index.html#y?z", true },
        { "/app.js", false },    { "/index.htm", false },      { "index.html", false },
        { "index.html/..", false }, { "/index.html/", false }, { "//", false },
        { "/INDEX.HTML", false }, { "/index_html", false },    { "/index.html.map", false },
        { " /", false },         { "/favicon.ico", false },    { "/x?/index.html", false },
    };

    for (const auto& c : cases)
    {
        const auto resource = provideResource (c.path);
        // ASSERT rather than EXPECT, so a wrong answer stops the test before the data checks
        // dereference an absent resource.
        ASSERT_EQ (resource.has_value(), c.servesPage) << "path \"" << c.path << "\"";
        if (! resource)
            continue;

        EXPECT_EQ (resource->mimeType, "text/html") << c.path;
        // The sizes are asserted equal before memcmp, so memcmp never reads past either buffer.
        ASSERT_EQ (resource->data.size(), static_cast<size_t> (size)) << c.path;
        EXPECT_EQ (std::memcmp (resource->data.data(), page, resource->data.size()), 0) << c.path;
    }
}

TEST (ResourceProvider, ServesTheBuiltPageAsAnHtmlDocument)
{
    const auto resource = provideResource ("/");
    ASSERT_TRUE (resource.has_value());

    // The embedded bytes are those of this tree's page build, not a stale or empty copy.
    const auto built = builtPage();
    ASSERT_GT (built.getSize(), 0u);
    ASSERT_EQ (resource->data.size(), built.getSize());
    EXPECT_EQ (std::memcmp (resource->data.data(), built.getData(), built.getSize()), 0);

    // "<!doctype html" is exactly 14 characters, and the comparison ignores case.
    EXPECT_TRUE (asText (resource->data, 14).equalsIgnoreCase ("<!doctype html"));
    EXPECT_TRUE (asText (resource->data, resource->data.size()).containsIgnoreCase ("</html>"));
}

TEST (BinaryDataTable, HoldsOnlyThePageUnderItsName)
{
    EXPECT_EQ (BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "index_html");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "index.html");

    int size = -1;
    EXPECT_NE (BinaryData::getNamedResource ("index_html", size), nullptr);
    EXPECT_EQ (size, static_cast<int> (juce::File (VORNELEQ_TEST_PAGE).getSize()));

    struct Case { const char* name; const char* label; };
    const Case missing[] = { { "index.html", "original file name" }, { "", "empty name" },
                             { nullptr, "null name" }, { "index_htm", "prefix" },
                             { "Index_html", "other case" }, { "index_html ", "trailing space" } };
    for (const auto& c : missing)
    {
        // The size is seeded with a nonzero value, so the check below proves a miss writes 0
        // rather than leaving the variable untouched.
        size = 12345;
        EXPECT_EQ (BinaryData::getNamedResource (c.name, size), nullptr) << c.label;
        EXPECT_EQ (size, 0) << c.label;
    }

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("index_html"), "index.html");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("index.html"), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (""), nullptr);
}

// The table matches names by hash alone (hash * 31 + character, characters as signed bytes,
// wrapping at 32 bits), so names built to share the page's hash find it and near misses do not.
// This pins the rule the page's resource name is looked up with.
TEST (BinaryDataTable, LooksNamesUpByTheirWrappedSignedHash)
{
    struct Case { const char* name; bool found; const char* why; };
    const Case cases[] = {
        { "indey@html", true, "plain collision: +1 at 'x', -31 at '_'" },
        { "inde|\xE3html", true, "collision only when 0xE3 counts as -29 (signed bytes)" },
        { "inde|\xE2html", false, "one off the signed collision" },
        { "indjs`]sfp", true, "unbounded hash is exactly 2^32 larger (32-bit wrap)" },
        { "indjs`]sfq", false, "one off the wrapped collision" },
    };

    // This is the reference lookup. A colliding name counts as found only if it returns this same
    // pointer and size.
    int pageSize = 0;
    const auto* page = BinaryData::getNamedResource ("index_html", pageSize);

    for (const auto& c : cases)
    {
        int size = -1;
        const auto* data = BinaryData::getNamedResource (c.name, size);
        EXPECT_EQ (data, c.found ? page : nullptr) << c.why;
        EXPECT_EQ (size, c.found ? pageSize : 0) << c.why;
    }
}
