// The profile reader: the file a name denotes.
#include "profile_test.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace profile_test {
namespace {

TEST_F(ProfileFiles, MissingFileGivesTheDefault) {
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, path("missing.ini")).text, "d");
        EXPECT_EQ(reader.readInt("s", "k", kDefault, path("missing.ini").c_str()), static_cast<UINT>(kDefault));
    }
}

TEST_F(ProfileFiles, FolderIsNoFile) {
    fs::create_directories(path("folder.ini"));
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, path("folder.ini")).text, "d");
    }
}

#ifndef _WIN32
// Natively only: a pipe is made with mkfifo. Without a writer its open would wait; it is no file.
TEST_F(ProfileFiles, PipeIsNoFileAndIsNotWaitedOn) {
    const std::string pipe = path("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(readString(readers().front(), "s", "k", "d", kCap, pipe).text, "d");
    EXPECT_EQ(readString(readers().front(), "s", "k", "d", kCap, "/dev/zero").text, "d");
}
#endif

TEST_F(ProfileFiles, EmptyFileNameFindsNoFile) {
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, "").text, "d");
        EXPECT_EQ(reader.readInt("s", "k", kDefault, ""), static_cast<UINT>(kDefault));
    }
}

// Where the platform looks for a name without a folder: the Windows directory on Windows, the
// current directory elsewhere.
std::string bareNameFolder() {
#ifdef _WIN32
    char folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(folder, MAX_PATH);
    return std::string(folder, length);
#else
    return fs::current_path().string();
#endif
}

TEST_F(ProfileFiles, BareNameIsLookedUpWhereThePlatformLooks) {
    const std::string name = "profile-test-" + std::to_string(std::random_device{}()) + ".ini";
    const std::string file = (fs::path(bareNameFolder()) / name).string();
    writeBytes(file, "[s]\nk=found\n");
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, name).text, "found");
    }
    std::error_code ignored;
    fs::remove(file, ignored);
}

#ifdef _WIN32
// Only Windows tells the two folders apart: elsewhere the current directory is where it looks.
TEST_F(ProfileFiles, BareNameIsNotLookedUpInTheCurrentDirectory) {
    const fs::path before = fs::current_path();
    fs::current_path(path(""));
    const std::string name = "profile-test-" + std::to_string(std::random_device{}()) + ".ini";
    writeBytes(path(name), "[s]\nk=found\n");
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, name).text, "d");
        EXPECT_EQ(readString(reader, "s", "k", "d", kCap, ".\\" + name).text, "found");
    }
    fs::current_path(before);
}
#endif

}  // namespace
}  // namespace profile_test
