// The command-line host: the extension of a path, and whether an extension list names it.
#include <gtest/gtest.h>

#include "tools/reader_lookup.h"

namespace tool_test {
namespace {

TEST(Extension, IsTheLastComponentsTextFromItsLastDot) {
    static const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"list.m3u", ".m3u"},
        {"dir/list.M3U", ".M3U"},
        {"C:\\Music\\list.pls", ".pls"},
        {"archive.tar.xpl", ".xpl"},
        {".m3u", ".m3u"},  // a name that is all extension, as Windows takes it
        {"list", ""},
        {"dir.d/list", ""},  // the dot belongs to a folder
        {"dir.d\\list", ""},
        {"list.", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tool::extensionOf(c.path), c.extension) << c.path;
}

TEST(Extension, MatchesOneItemOfTheListWholeAndWithoutCase) {
    static const struct {
        const char* list;
        const char* extension;
        bool listed;
    } cases[] = {
        {".m3u;.xpl", ".m3u", true},
        {".m3u;.xpl", ".M3U", true},
        {".m3u;.xpl", ".xPl", true},  // the last item
        {".pls", ".PLS", true},
        {".m3u;.xpl", ".m3", false},  // a prefix of an item
        {".m3u;.xpl", ".m3u8", false},
        {".m3u;.xpl", "m3u", false},  // the dot is part of the extension
        {".m3u;.xpl", ".m3u;.xpl", false},
        {".m3u;.xpl", "", false},
        {"", ".m3u", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tool::listsExtension(c.list, c.extension), c.listed) << c.list << " " << c.extension;
}

}  // namespace
}  // namespace tool_test
