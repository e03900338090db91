// The stand-in's registry-script service on any script, put as the program's REGISTRY resource:
// the answer is S_OK, DISP_E_EXCEPTION (a script it cannot read) or a registry error; a script
// it cannot read changes nothing, applied or removed; applying a script twice leaves what
// applying it once left; removing it again succeeds and takes whole keys only.
#include <cstdlib>
#include <string>

#include "check.h"
#include "platform/module_services.h"
#include "platform/test_hooks.h"
#include "program_resources.h"
#include "registry_snapshot.h"

namespace {

constexpr WORD kScriptId = 101;

void appendWord(std::string& out, WORD w) { out.append(reinterpret_cast<const char*>(&w), 2); }
void appendDword(std::string& out, DWORD d) { out.append(reinterpret_cast<const char*>(&d), 4); }
void alignDword(std::string& out) { out.resize((out.size() + 3) & ~std::size_t{3}, '\0'); }

// A resource file with one entry: type "REGISTRY", name kScriptId, the script as its data.
std::string resourceFileWith(const std::string& script) {
    std::string header;
    for (char16_t c : std::u16string(u"REGISTRY")) appendWord(header, c);
    appendWord(header, 0);
    appendWord(header, 0xFFFF);
    appendWord(header, kScriptId);
    std::string entry;
    appendDword(entry, static_cast<DWORD>(script.size()));
    appendDword(entry, static_cast<DWORD>(8 + ((header.size() + 3) & ~std::size_t{3}) + 16));
    entry += header;
    alignDword(entry);
    appendDword(entry, 0);      // data version
    appendWord(entry, 0x1030);  // memory flags
    appendWord(entry, 0x0409);  // language
    appendDword(entry, 0);      // version
    appendDword(entry, 0);      // characteristics
    return entry + script;
}

bool registryError(HRESULT hr) { return FAILED(hr) && ((static_cast<ULONG>(hr) >> 16) & 0x1FFF) == FACILITY_WIN32; }

HRESULT run(BOOL doRegister) {
    static ModuleRecord module = [] {
        ModuleRecord m{};
        m.size = sizeof(ModuleRecord);
        return m;
    }();
    RegistryReplacement replacements[] = {
        {u"CLSID", u"{6912238E-E397-42E9-9934-2CCE1BE0F25A}"}, {u"NAME", u"it's"}, {nullptr, nullptr}};
    return ModuleUpdateRegistryFromResource(&module, MAKEINTRESOURCEW(kScriptId), doRegister, replacements, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    unsetenv("STANDIN_REGISTRY");  // the registry lives in memory, emptied for every input
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kProgramResourceCapacity / 2) return 0;
    setProgramResources(resourceFileWith(std::string(reinterpret_cast<const char*>(data), size)));
    test_hooks::reloadRegistry();
    const std::string empty = fuzz::snapshot();

    const HRESULT applied = run(TRUE);
    FUZZ_CHECK(applied == S_OK || applied == DISP_E_EXCEPTION || registryError(applied), "applying gave 0x%08X",
               static_cast<unsigned>(applied));
    if (applied == DISP_E_EXCEPTION) {
        FUZZ_CHECK(fuzz::snapshot() == empty, "a script that cannot be read changed the registry");
        const HRESULT removed = run(FALSE);
        FUZZ_CHECK(removed == DISP_E_EXCEPTION, "removing a script that cannot be read gave 0x%08X",
                   static_cast<unsigned>(removed));
        return 0;
    }
    if (applied != S_OK) return 0;
    const std::string once = fuzz::snapshot();
    const HRESULT again = run(TRUE);
    FUZZ_CHECK(again == S_OK, "applying again gave 0x%08X", static_cast<unsigned>(again));
    FUZZ_CHECK(fuzz::snapshot() == once, "applying twice left another registry than applying once:\n%s", once.c_str());

    const HRESULT removed = run(FALSE);
    FUZZ_CHECK(removed == S_OK || registryError(removed), "removing gave 0x%08X", static_cast<unsigned>(removed));
    if (removed != S_OK) return 0;
    const std::string afterRemoval = fuzz::snapshot();
    const HRESULT removedAgain = run(FALSE);
    FUZZ_CHECK(removedAgain == S_OK, "removing again gave 0x%08X", static_cast<unsigned>(removedAgain));
    // A key may stay at the first removal because another entry of the script named a key below
    // it; a second removal may take it then, but it only ever takes whole keys.
    const std::string twice = fuzz::snapshot();
    FUZZ_CHECK(fuzz::keepsOnlyWholeKeysOf(twice, afterRemoval),
               "removing again did more than take whole keys:\n%s\nthen:\n%s", afterRemoval.c_str(), twice.c_str());
    return 0;
}
