// The profile reader: when the file is read. Every call (or reading) reads it as it is then, and
// nothing of it is kept.
#include "profile_test.h"

namespace profile_test {
namespace {

// Each rewrite is told apart by its content alone: the same size, and the change time put back
// as it was (as a restore, or a copy that keeps file times, leaves it).
TEST_F(ProfileFiles, RewrittenFileIsReadAfreshWhateverItsSizeAndTime) {
    const std::string file = write("changing.ini", "[s]\nk=first\n");
    const fs::file_time_type time = fs::last_write_time(file);
    static constexpr struct {
        std::string_view bytes;
        const char* expected;
    } versions[] = {
        {"[s]\nk=first\n", "first"},
        {"[s]\nk=other\n", "other"},
        {"[s]\nk=third\n", "third"},
        {"[s]\nk=second, longer\n", "second, longer"},
        {"[s]\n", "d"},
    };
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        for (const auto& version : versions) {
            SCOPED_TRACE(version.expected);
            writeBytes(file, version.bytes);
            fs::last_write_time(file, time);
            EXPECT_EQ(readString(reader, "s", "k", "d", kCap, file).text, version.expected);
        }
    }
}

TEST_F(ProfileFiles, RemovedFileGivesTheDefault) {
    const std::string file = write("removed.ini", "[s]\nk=there\n");
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        writeBytes(file, "[s]\nk=there\n");
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, file).text, "there");
        fs::remove(file);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, file).text, "d");
        EXPECT_EQ(reader.readInt("s", "k", kDefault, file.c_str()), static_cast<UINT>(kDefault));
    }
}

// Many files read in turn: each call answers from its own file.
TEST_F(ProfileFiles, ManyFilesInTurnEachAnswerForThemselves) {
    constexpr int kFiles = 9;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) files.push_back(writeCase("[s]\nk=" + std::to_string(i) + "\n"));
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < kFiles; ++i) {
            const int which = round == 1 ? kFiles - 1 - i : i;
            EXPECT_EQ(profile::GetPrivateProfileIntA("s", "k", -1, files[which].c_str()), static_cast<UINT>(which));
        }
}

}  // namespace
}  // namespace profile_test
