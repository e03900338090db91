// The profile reader: the buffer and the call's arguments.
#include "profile_test.h"

#include "pls/pls_format.h"

namespace profile_test {
namespace {

// Checks how a string or integer read treats the caller's buffer and null names. Each test writes
// its own file and, except for null names, puts the same call to every reader in readers(). String
// results count the characters copied without the terminating null: File2 holds 263 characters,
// and 260 come back.
TEST_F(ProfileFiles, PlaylistEntryOfMaximalLengthIsCutTo260Bytes) {
    constexpr DWORD kEntryBuffer = PLSFormat::kValueBytes;
    // The terminating null takes one byte of the buffer, so 260 characters fill a buffer of 261.
    const std::string fits(kEntryBuffer - 1, 'f');
    const std::string file = writeCase("[playlist]\nFile1=" + fits + "\nFile2=" + fits + "xyz\n");
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        const StringAnswer whole = readString(reader, "playlist", "File1", "", kEntryBuffer, file);
        EXPECT_EQ(whole.text, fits);
        EXPECT_EQ(whole.result, 260u);
        const StringAnswer cut = readString(reader, "playlist", "File2", "", kEntryBuffer, file);
        EXPECT_EQ(cut.text, fits);
        EXPECT_EQ(cut.result, 260u);
    }
}

TEST_F(ProfileFiles, ValueLongerThanAnyLineBufferIsReadWhole) {
    const std::string value(70000, 'v');
    const std::string file = writeCase("[s]\nk=" + value + "\nj=after\n");
    std::vector<char> buffer(value.size() + 1);
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        EXPECT_EQ(reader.readString("s", "k", "", buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str()),
                  value.size());
        EXPECT_EQ(std::string(buffer.data()), value);
        // The next key must still be found, so the long line has to be consumed to its end.
        EXPECT_EQ(readString(reader, "s", "j", "", kCap, file).text, "after");
    }
}

TEST_F(ProfileFiles, BufferOfNoBytesIsLeftUntouched) {
    const std::string file = writeCase("[s]\nk=value\n");
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        // One key is found, the other falls back to the default; with size 0 neither path may
        // write even a terminating null.
        for (const char* key : {"k", "missing"}) {
            char buffer[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
            EXPECT_EQ(reader.readString("s", key, "default", buffer, 0, file.c_str()), 0u);
            EXPECT_EQ(std::string(buffer, sizeof buffer), "ZZZZ");
        }
    }
}

// The platform enumerates sections or keys for a null name; ours is never asked to and gives
// nothing, which a caller cannot mistake for a value.
TEST_F(ProfileFiles, NullSectionOrKeyGivesAnEmptyBuffer) {
    const std::string file = writeCase("[s]\nk=value\n");
    const Reader& ours = readers().front();
    EXPECT_EQ(readString(ours, nullptr, "k", "d", kCap, file).text, "");
    EXPECT_EQ(readString(ours, "s", nullptr, "d", kCap, file).text, "");
    // The string calls above drop their default "d", but the integer call returns its default.
    EXPECT_EQ(ours.readInt(nullptr, "k", kDefault, file.c_str()), static_cast<UINT>(kDefault));
}

}  // namespace
}  // namespace profile_test
