// The command-line host: what text output escapes.
#include <string>

#include <gtest/gtest.h>

#include "tools/report.h"

namespace tool_test {
namespace {

// The text output and --json escape the same characters: JSON escapes the backslash too, as it must.
TEST(ReadableText, EscapesWhatATerminalWouldNotShowInTextAndInJson) {
    static const struct {
        std::u16string text;
        const char* shown;
        const char* json;  // inside its quotes
    } cases[] = {
        {u"plain.mp3", "plain.mp3", "plain.mp3"},
        {u"\uFEFF#EXTM3U", "\\uFEFF#EXTM3U", "\\uFEFF#EXTM3U"},  // the byte-order mark
        {u"a\"b", "a\\\"b", "a\\\"b"},                           // a quote inside the quotes
        {u"C:\\Music\\a.mp3", "C:\\Music\\a.mp3", "C:\\\\Music\\\\a.mp3"},
        {u"\t\r\n", "\\t\\r\\n", "\\t\\r\\n"},
        {u"\x01\x1B\x1F\x7F", "\\u0001\\u001B\\u001F\\u007F", "\\u0001\\u001B\\u001F\\u007F"},  // C0 and DEL
        {u"\x85\u00A0", "\\u0085\u00A0", "\\u0085\u00A0"},  // a C1 control; no-break space shows
        {u"a\u200Bb\u2028c\u202Ed", "a\\u200Bb\\u2028c\\u202Ed", "a\\u200Bb\\u2028c\\u202Ed"},
        {u"caf\u00E9 \u65E5\U0001F3B5", "caf\u00E9 \u65E5\U0001F3B5", "caf\u00E9 \u65E5\U0001F3B5"},
        {std::u16string(1, u'\xD800') + u"x", "\\uD800x", "\\uD800x"},  // a lone surrogate
    };
    for (const auto& c : cases) {
        const host::Text text = host::Text::fromUnits(c.text);
        EXPECT_EQ(tool::readable(text), c.shown) << text.utf8();
        EXPECT_EQ(tool::jsonString(text), std::string("\"") + c.json + "\"") << text.utf8();
    }
}

}  // namespace
}  // namespace tool_test
