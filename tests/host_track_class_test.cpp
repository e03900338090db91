// The host's track class supplied by its ProgID (host/track_class_supply.h), in this process's
// registry: for each state the ProgID can be found in, what a supply answers, what the runtime
// resolves while it lasts, and that the registry is as it was once the last supply has ended.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_hooks.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/host_interfaces.h"
#include "witness/session.h"

namespace {

constexpr char kProgId[] = "Merlath.TrackInfo";
constexpr char kOwnClass[] = "{6912238E-E397-42E9-9934-2CCE1BE0F25A}";
constexpr char kHostClass[] = "{5D0C1E77-2B44-4A1F-930D-61E28A47BC09}";
constexpr CLSID kHostClassId = {0x5D0C1E77, 0x2B44, 0x4A1F, {0x93, 0x0D, 0x61, 0xE2, 0x8A, 0x47, 0xBC, 0x09}};

// Every key and value below path, one line each, in the order the registry enumerates them;
// empty when the key is not there.
void appendTree(HKEY root, const std::string& path, std::string& out) {
    UniqueRegKey key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    out += "[" + path + "]\n";
    for (DWORD i = 0;; ++i) {
        char name[256];
        BYTE data[512];
        DWORD nameLength = sizeof name, type = 0, bytes = sizeof data;
        if (RegEnumValueA(key.get(), i, name, &nameLength, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
        out += "  \"" + std::string(name, nameLength) + "\" " + std::to_string(type) + " " +
               std::string(reinterpret_cast<char*>(data), bytes) + "\n";
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLength = sizeof name;
        if (RegEnumKeyExA(key.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        appendTree(root, path + "\\" + std::string(name, nameLength), out);
    }
}

// The ProgID wherever a program could find it: through HKEY_CLASSES_ROOT and in the user's classes.
std::string progIdKeys() {
    std::string out = "classes root:\n";
    appendTree(HKEY_CLASSES_ROOT, kProgId, out);
    out += "user's classes:\n";
    appendTree(HKEY_CURRENT_USER, std::string("Software\\Classes\\") + kProgId, out);
    return out;
}

LSTATUS writeKey(const std::string& path, const char* name = nullptr, DWORD type = REG_NONE,
                 const std::string& data = std::string()) {
    UniqueRegKey key;
    LSTATUS status = RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, key.put(), nullptr);
    if (status != ERROR_SUCCESS || type == REG_NONE) return status;
    return RegSetValueExA(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + (type == REG_SZ ? 1 : 0)));
}

std::string under(const char* subkey) { return std::string(kProgId) + "\\" + subkey; }

// Whatever a case left of the ProgID goes, its subkeys first.
void removeProgId() {
    for (const char* subkey : {"CLSID", "CurVer"}) {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, under(subkey).c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, (std::string("Software\\Classes\\") + under(subkey)).c_str());
    }
    RegDeleteKeyA(HKEY_CLASSES_ROOT, kProgId);
    RegDeleteKeyA(HKEY_CURRENT_USER, (std::string("Software\\Classes\\") + kProgId).c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kHostClass).c_str());
}

// The class the ProgID resolves to now; GUID_NULL when it resolves to none.
CLSID resolved() {
    CLSID clsid = GUID_NULL;
    if (FAILED(CLSIDFromProgID(kTrackProgId, &clsid))) return GUID_NULL;
    return clsid;
}

std::string progIdKeysOfNothing() { return "classes root:\nuser's classes:\n"; }

class TrackClassSupply : public ::testing::Test {
protected:
    void SetUp() override { removeProgId(); }
    void TearDown() override {
        test_hooks::reset();
        removeProgId();
    }
    const ComApartment apartment_;  // for the runtime's answers around the sessions
};

struct StartingState {
    const char* name;
    std::function<void()> make;
    HRESULT status;         // the session's
    CLSID served;           // what the ProgID resolves to while the session lasts
    bool leftOver = false;  // a mapping a killed run left, which the session removes
};

// The registry after the session equals the registry before, in every state; where nothing of
// the ProgID was there, the session maps it to the host's class for as long as it lasts.
TEST_F(TrackClassSupply, EachStartingStateIsServedOrRefusedAndTheRegistryIsLeftAsItWas) {
    const StartingState states[] = {
        {"nothing", [] {}, S_OK, host::kTrackClassId},
        {"a bare key", [] { writeKey(kProgId); }, host::kProgIdNamesNoClass, GUID_NULL},
        {"a CLSID key without a value", [] { writeKey(under("CLSID")); }, host::kProgIdNamesNoClass, GUID_NULL},
        {"a CLSID key whose value is no text", [] { writeKey(under("CLSID"), nullptr, REG_BINARY, "{}"); },
         host::kProgIdNamesNoClass, GUID_NULL},
        {"a CLSID key whose value names no class", [] { writeKey(under("CLSID"), nullptr, REG_SZ, "no class"); },
         host::kProgIdNamesNoClass, GUID_NULL},
        {"a named value beside the CLSID key", [] { writeKey(kProgId, "Flags", REG_SZ, "1"); },
         host::kProgIdNamesNoClass, GUID_NULL},
        {"another class", [] { writeKey(under("CLSID"), nullptr, REG_SZ, kHostClass); }, S_OK, kHostClassId},
        {"the host's whole registration",
         [] {
             writeKey(kProgId, nullptr, REG_SZ, "Track information");
             writeKey(under("CLSID"), nullptr, REG_SZ, kHostClass);
             writeKey(under("CurVer"), nullptr, REG_SZ, "Merlath.TrackInfo.1");
             writeKey(std::string("CLSID\\") + kHostClass, nullptr, REG_SZ, "Track information");
         },
         S_OK, kHostClassId},
        // What a run that was killed leaves: taken for the mapping, served and removed.
        {"the mapping alone", [] { writeKey(under("CLSID"), nullptr, REG_SZ, kOwnClass); }, S_OK, host::kTrackClassId,
         true},
    };
    for (const StartingState& state : states) {
        SCOPED_TRACE(state.name);
        removeProgId();
        state.make();
        const std::string before = state.leftOver ? progIdKeysOfNothing() : progIdKeys();
        {
            witness::Session host;
            EXPECT_EQ(host.status(), state.status);
            EXPECT_TRUE(IsEqualCLSID(resolved(), state.served));
            if (state.status == S_OK) {
                ComPtr<ITrackInfo> track;
                EXPECT_EQ(CoCreateInstance(state.served, nullptr, kTrackClassContext, IID_ITrackInfo, track.putVoid()),
                          S_OK);
            }
        }
        EXPECT_EQ(progIdKeys(), before);
    }
}

// Sessions that overlap share one mapping: it stays while any of them lasts, on any thread, and
// goes with the last. A host that registers its class meanwhile keeps its registration.
TEST_F(TrackClassSupply, TheMappingLastsWhileAnySessionDoesAndAHostsRegistrationIsKept) {
    const std::string nothing = progIdKeys();
    {
        // The first session lasts on a thread of its own until told to end.
        std::promise<void> begun, end;
        std::thread first([&] {
            witness::Session host;
            EXPECT_EQ(host.status(), S_OK);
            begun.set_value();
            end.get_future().wait();
        });
        begun.get_future().wait();
        std::thread([] {
            witness::Session second;
            EXPECT_EQ(second.status(), S_OK);
        }).join();
        EXPECT_TRUE(IsEqualCLSID(resolved(), host::kTrackClassId));
        witness::Session third;
        end.set_value();
        first.join();
        EXPECT_TRUE(IsEqualCLSID(resolved(), host::kTrackClassId));
    }
    EXPECT_EQ(progIdKeys(), nothing);

    std::string registered;
    {
        witness::Session host;
        ASSERT_EQ(writeKey(under("CLSID"), nullptr, REG_SZ, kHostClass), ERROR_SUCCESS);
        registered = progIdKeys();
    }
    EXPECT_EQ(progIdKeys(), registered);
    EXPECT_TRUE(IsEqualCLSID(resolved(), kHostClassId));
}

// Removing the mapping is harmless however often it is done, and removes nothing else.
TEST_F(TrackClassSupply, RemovingTheMappingTwiceIsHarmless) {
    witness::Session host;
    ASSERT_EQ(host.status(), S_OK);
    host.makeTrackClassUnavailable();
    EXPECT_TRUE(IsEqualCLSID(resolved(), GUID_NULL));
    ASSERT_EQ(writeKey(under("CLSID"), nullptr, REG_SZ, kHostClass), ERROR_SUCCESS);
    const std::string registered = progIdKeys();
    host.makeTrackClassUnavailable();
    EXPECT_EQ(progIdKeys(), registered);
}

// Without COM on the thread, no class can be registered: the supply says so and writes nothing.
TEST_F(TrackClassSupply, ASupplyOnAThreadWithoutComReportsItAndWritesNothing) {
    const std::string before = progIdKeys();
    std::thread([] {
        witness::Recorder recorder;
        host::TrackFactory factory(recorder);
        const host::TrackClassSupply supply(factory);
        EXPECT_EQ(supply.result(), CO_E_NOTINITIALIZED);
        EXPECT_EQ(progIdKeys(), progIdKeysOfNothing());
    }).join();
    EXPECT_EQ(progIdKeys(), before);
}

// Where no mapping can be written, the first write that failed is the answer (not the lookup that
// follows it), and nothing is left; where only the first place fails, the next one serves.
TEST_F(TrackClassSupply, AWriteThatFailsIsReportedOnlyWhenNoPlaceServes) {
    if (!test_hooks::available) GTEST_SKIP() << "needs the stand-in's fault hooks";
    const std::string nothing = progIdKeys();
    UniqueRegKey userClasses;  // so that the user's classes are a place too
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ,
                              nullptr, userClasses.put(), nullptr),
              ERROR_SUCCESS);
    {
        test_hooks::refuseRegistryWrites(true);
        const witness::Session host;
        test_hooks::refuseRegistryWrites(false);
        EXPECT_EQ(host.status(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
        EXPECT_EQ(progIdKeys(), nothing);
    }
    {
        test_hooks::failRegistryWrite(1);
        const witness::Session host;
        EXPECT_EQ(host.status(), S_OK);
        EXPECT_TRUE(IsEqualCLSID(resolved(), host::kTrackClassId));
    }
    EXPECT_EQ(progIdKeys(), nothing);
}

}  // namespace
