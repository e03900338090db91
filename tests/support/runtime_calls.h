// The COM runtime's creation calls a reader makes (CLSIDFromProgID, CoCreateInstance), written down
// with their arguments and, for CLSIDFromProgID, the number of host calls recorded before it, so
// that a test can place it among the host's. Natively the stand-in reports them; under Windows the loaded DLL's
// imports of the two routines are patched for as long as the log lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/test_hooks.h"
#include "platform/win.h"
#include "support/iat_patch.h"
#include "witness/recorder.h"

struct RuntimeCallRecord {
    bool creation = false;  // CoCreateInstance; otherwise CLSIDFromProgID
    std::u16string progId;
    CLSID clsid{};
    bool outer = false;
    DWORD context = 0;
    IID iid{};
    HRESULT result = S_OK;
    std::size_t hostCallsBefore = 0;  // CLSIDFromProgID: the host calls recorded before it
};

class RuntimeCallLog {
public:
    RuntimeCallLog(HMODULE module, const witness::Recorder& host) : host_(host) {
        current() = this;
#ifdef _WIN32
        progId_ = std::make_unique<ImportPatch>(module, "ole32.dll", "CLSIDFromProgID",
                                                reinterpret_cast<const void*>(&clsidFromProgId));
        create_ = std::make_unique<ImportPatch>(module, "ole32.dll", "CoCreateInstance",
                                                reinterpret_cast<const void*>(&coCreateInstance));
#else
        (void)module;
        test_hooks::observeRuntimeCalls(&observe, this);
#endif
    }
    RuntimeCallLog(const RuntimeCallLog&) = delete;
    RuntimeCallLog& operator=(const RuntimeCallLog&) = delete;
    ~RuntimeCallLog() {
#ifndef _WIN32
        test_hooks::observeRuntimeCalls(nullptr, nullptr);
#endif
        current() = nullptr;
    }

    bool ready() const noexcept {
#ifdef _WIN32
        return progId_->applied() && create_->applied();
#else
        return true;
#endif
    }
    const std::vector<RuntimeCallRecord>& calls() const noexcept { return calls_; }

private:
    static RuntimeCallLog*& current() {
        static RuntimeCallLog* log = nullptr;
        return log;
    }
    void add(RuntimeCallRecord r) {
        r.hostCallsBefore = host_.calls().size();
        calls_.push_back(std::move(r));
    }
#ifdef _WIN32
    static HRESULT WINAPI clsidFromProgId(LPCOLESTR progId, LPCLSID clsid) {
        const HRESULT hr = CLSIDFromProgID(progId, clsid);
        RuntimeCallRecord r;
        if (progId) r.progId.assign(progId, progId + lstrlenW(progId));
        if (clsid) r.clsid = *clsid;
        r.result = hr;
        if (current()) current()->add(std::move(r));
        return hr;
    }
    static HRESULT WINAPI coCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
        RuntimeCallRecord r;
        r.creation = true;
        r.clsid = clsid;
        r.outer = outer != nullptr;
        r.context = context;
        r.iid = iid;
        r.result = CoCreateInstance(clsid, outer, context, iid, out);
        if (current()) current()->add(r);
        return r.result;
    }
    std::unique_ptr<ImportPatch> progId_, create_;
#else
    static void observe(const test_hooks::RuntimeCall& call, void* context) {
        auto* log = static_cast<RuntimeCallLog*>(context);
        RuntimeCallRecord r;
        r.creation = call.kind == test_hooks::RuntimeCall::Kind::CreateInstance;
        if (call.progId) r.progId = call.progId;
        r.clsid = call.clsid;
        r.outer = call.outer;
        r.context = call.context;
        r.iid = call.iid;
        r.result = call.result;
        log->add(std::move(r));
    }
#endif

    const witness::Recorder& host_;
    std::vector<RuntimeCallRecord> calls_;
};
