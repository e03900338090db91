// Registration that outlives its process: readers-regsvr registered both deliverables into the
// registry file that STANDIN_REGISTRY names (ctest's fixture does it), and this program, another
// process, finds each class by its ProgID, its server by the registry's InprocServer32 path, and
// loads a playlist through it. It never loads a deliverable by a path of its own.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "frame_server.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/interfaces.h"
#include "support/files.h"
#include "support/load.h"
#include "support/text.h"
#include "witness/session.h"

namespace registration_test {
namespace {

using frame_test::Deliverable;

struct Registered {
    const Deliverable* deliverable;
    const char* progId;
    const char* extensionKey;
    const char* extensions;
};

const Registered kRegistered[] = {
    {&frame_test::kTalvik, "TALVIK.M3UMetaStorage.1",
     "SOFTWARE\\Brunholt\\NORDALE\\TagInfoObjects\\{858D305F-91DE-4E5F-BFF8-7901C19A7735}", ".m3u;.xpl"},
    {&frame_test::kTalmora, "Talmora.PLSMetaStorage.1",
     "SOFTWARE\\Brunholt\\NORDALE\\TagInfoObjects\\{10330640-5F7D-4605-AB3C-3D5BDE782967}", ".pls"},
};

class RegisteredByAnotherProcess : public ::testing::TestWithParam<Registered> {};

TEST_P(RegisteredByAnotherProcess, ClassIsFoundByItsProgIdAndLoadsAPlaylist) {
    const Registered& registered = GetParam();
    EXPECT_EQ(frame_test::registryValue(HKEY_LOCAL_MACHINE, registered.extensionKey, "Extensions"),
              frame_test::RegistryValue::text(registered.extensions));

    witness::Session host;
    ASSERT_EQ(host.status(), S_OK);
    UniqueBstr progId = ansiBstr(registered.progId);
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(CLSIDFromProgID(progId.get(), &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, *registered.deliverable->clsid));
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(clsid, text, 39), 39);
    const std::string classKey = "CLSID\\" + host::Text::fromUnits(std::u16string(text, text + 38)).utf8();
    EXPECT_EQ(frame_test::registryValue(HKEY_CLASSES_ROOT, classKey + "\\InprocServer32"),
              frame_test::RegistryValue::text(std::filesystem::canonical(registered.deliverable->path).string()));

    const frame_test::Playlist playlist = frame_test::playlistFor(*registered.deliverable);
    TempFolder folder;
    UniqueBstr location = ansiBstr(folder.write(playlist.fileName, playlist.bytes));
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putVoid()), S_OK);
    const ComLoad loaded = loadThroughCom(*object.get(), location.get(), host);
    EXPECT_EQ(loaded.failedStep(), nullptr) << std::hex << loaded.failure();
    EXPECT_EQ(host.entries(), playlist.expected);
    EXPECT_EQ(loaded.imbalance, "");
}

void PrintTo(const Registered& registered, std::ostream* out) { *out << registered.deliverable->name; }

INSTANTIATE_TEST_SUITE_P(Deliverables, RegisteredByAnotherProcess, ::testing::ValuesIn(kRegistered),
                         [](const ::testing::TestParamInfo<Registered>& info) {
                             return std::string(info.param.deliverable->name);
                         });

}  // namespace
}  // namespace registration_test
