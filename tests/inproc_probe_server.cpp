// A minimal in-process server for the stand-in's library and in-process server tests (native
// only). It tells the test program what happens to it through standinProbeRecord, a function the
// test program exports, and serves one class whose objects hold a module lock while they live.
#include <cstdlib>
#include <string>

#include "platform/win.h"

extern "C" __attribute__((weak)) void standinProbeRecord(const char* event);

namespace {

// {0C6F9A11-5B7E-4D2C-9E3A-7F1B2C3D4E5F}
const CLSID probeClass = {0x0C6F9A11, 0x5B7E, 0x4D2C, {0x9E, 0x3A, 0x7F, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}};

LONG volatile moduleLocks = 0;

void record(const std::string& event) {
    if (standinProbeRecord) standinProbeRecord(event.c_str());
}

class Object final : public IUnknown {
public:
    Object() { InterlockedIncrement(&moduleLocks); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

private:
    ~Object() { InterlockedDecrement(&moduleLocks); }
    LONG volatile references_ = 0;
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // The factory lives in static storage; a reference to it is a module lock.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&moduleLocks)); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&moduleLocks)); }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        Object* created = new Object;
        created->AddRef();
        const HRESULT hr = created->QueryInterface(riid, object);
        created->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH];
        GetModuleFileNameA(instance, path, MAX_PATH);
        DisableThreadLibraryCalls(instance);
        record(std::string("attach ") + path);
        // A test asks for a refused attach through the environment.
        return std::getenv("STANDIN_PROBE_REFUSE_ATTACH") ? FALSE : TRUE;
    }
    if (reason == DLL_PROCESS_DETACH) record("detach");
    return TRUE;
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    record("DllGetClassObject");
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, probeClass)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, object);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    const bool unused = moduleLocks == 0;
    record(unused ? "DllCanUnloadNow S_OK" : "DllCanUnloadNow S_FALSE");
    return unused ? S_OK : S_FALSE;
}

}  // extern "C"
