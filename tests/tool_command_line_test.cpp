// The command-line host: the command line itself.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_test.h"
#include "tools/command.h"

namespace tool_test {
namespace {

// The four wrong uses are an empty command line, a format without a file, an unknown option, and
// two formats at once.
TEST(CommandLine, WrongUseExitsWithTheUsageStatusAndLoadsNothing) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--json"}, {"--bogus", "list.m3u"}, {"--json", "--count", "list.m3u"}}) {
        const RunResult run = runTool(arguments);
        EXPECT_EQ(run.status, tool::kUsage);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("usage: playlist-load"), std::string::npos);
    }
}

// The first "--json" still picks the format; after "--" the same word, and "-", are taken as file
// names. The parser is called directly, so neither file has to exist.
TEST(CommandLine, DoubleDashEndsTheOptions) {
    std::string error;
    const std::optional<tool::Options> options = tool::parseArguments({"--json", "--", "--json", "-"}, error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->format, tool::Format::Json);
    EXPECT_EQ(options->files, (std::vector<std::string>{"--json", "-"}));
}

}  // namespace
}  // namespace tool_test
