// The module services off Windows: module initialisation and termination, the class-object
// lookup, the interface-table lookup and server registration, with the arguments and results of
// ATL.DLL's. (The registry-script service is in registrar.cpp.) Unlike
// ATL.DLL under Wine, the lookup makes one class object however many threads ask at once, and
// every service refuses a null out-pointer without writing through it.
#include <cstring>
#include <utility>

#include "platform/module_services.h"
#include "platform/unique.h"
#include "platform/win.h"

namespace standin {
// Registers the type library of the module's resource TYPELIB 1 (typelib.cpp).
HRESULT registerTypeLibrary(HMODULE module) noexcept;
}  // namespace standin

namespace {

// The record's first critical section guards the object map's cached class objects.
CRITICAL_SECTION& classObjectGuard(ModuleRecord& module) noexcept { return module.sections[0]; }

ObjectMapEntry* entryFor(ModuleRecord& module, REFCLSID clsid) noexcept {
    for (ObjectMapEntry* entry = module.objectMap; entry && entry->clsid; ++entry)
        if (IsEqualCLSID(*entry->clsid, clsid)) return entry;
    return nullptr;
}

}  // namespace

extern "C" {

HRESULT WINAPI ModuleInitialise(ModuleRecord* module, ObjectMapEntry* objectMap, HINSTANCE instance) {
    if (!module || module->size != sizeof(ModuleRecord)) return E_INVALIDARG;
    const UINT size = module->size;
    std::memset(static_cast<void*>(module), 0, sizeof(ModuleRecord));
    module->size = size;
    module->instance = module->resourceInstance = module->typeLibInstance = instance;
    module->objectMap = objectMap;
    module->heap = GetProcessHeap();
    for (CRITICAL_SECTION& cs : module->sections) InitializeCriticalSection(&cs);
    for (ObjectMapEntry* entry = objectMap; entry && entry->clsid; ++entry)
        if (entry->objectMain) entry->objectMain(true);
    return S_OK;
}

HRESULT WINAPI ModuleTerminate(ModuleRecord* module) {
    if (!module || module->size != sizeof(ModuleRecord)) return E_INVALIDARG;
    for (ObjectMapEntry* entry = module->objectMap; entry && entry->clsid; ++entry) {
        if (IUnknown* classObject = std::exchange(entry->classObject, nullptr)) classObject->Release();
        if (entry->objectMain) entry->objectMain(false);
    }
    for (CRITICAL_SECTION& cs : module->sections) DeleteCriticalSection(&cs);
    module->objectMap = nullptr;
    return S_OK;
}

HRESULT WINAPI ModuleClassObjectLookup(ModuleRecord* module, REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!module) return E_INVALIDARG;
    ObjectMapEntry* entry = entryFor(*module, clsid);
    if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
    IUnknown* classObject;
    {
        const CriticalSectionGuard guard = enterCriticalSection(classObjectGuard(*module));
        if (!entry->classObject) {
            // The one reference this makes stays in the entry as the cache's.
            HRESULT hr = entry->createClassObject(reinterpret_cast<void*>(entry->createInstance), IID_IUnknown,
                                                  reinterpret_cast<void**>(&entry->classObject));
            if (FAILED(hr)) {
                entry->classObject = nullptr;
                return hr;
            }
        }
        classObject = entry->classObject;
    }
    // Stays cached until termination: safe to ask outside the guard.
    return classObject->QueryInterface(iid, out);
}

// Every entry's registry routine (or clsid's alone) with TRUE, then the type library; the first
// failure ends it.
HRESULT WINAPI ModuleRegisterServer(ModuleRecord* module, BOOL registerTypeLibrary, const CLSID* clsid) {
    if (!module || module->size != sizeof(ModuleRecord)) return E_INVALIDARG;
    for (ObjectMapEntry* entry = module->objectMap; entry && entry->clsid; ++entry) {
        if (clsid && !IsEqualCLSID(*entry->clsid, *clsid)) continue;
        if (!entry->updateRegistry) continue;
        if (HRESULT hr = entry->updateRegistry(TRUE); FAILED(hr)) return hr;
    }
    return registerTypeLibrary ? standin::registerTypeLibrary(module->typeLibInstance) : S_OK;
}

HRESULT WINAPI InterfaceTableLookup(void* object, const InterfaceTableEntry* table, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!object || !table || !table->iid) return E_NOINTERFACE;
    const bool identity = IsEqualIID(iid, IID_IUnknown);
    for (const InterfaceTableEntry* entry = table; entry->iid; ++entry) {
        if (!(identity && entry == table) && !IsEqualIID(*entry->iid, iid)) continue;
        if (entry->kind != kInterfaceAtOffset) return E_NOINTERFACE;
        auto* answer = reinterpret_cast<IUnknown*>(static_cast<char*>(object) + entry->offset);
        answer->AddRef();
        *out = answer;
        return S_OK;
    }
    return E_NOINTERFACE;
}

}  // extern "C"
