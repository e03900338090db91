// Shared between the stand-in's own sources; nothing outside platform/standin includes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/test_hooks.h"
#include "platform/unique.h"
#include "platform/win.h"

namespace standin {

// Fault hooks: each answers whether the call being made is the one armed to fail.
bool allocationShouldFail() noexcept;
bool conversionShouldFail(DWORD& lastError) noexcept;
bool variantClearShouldFail(HRESULT& result) noexcept;
bool registryWritesRefused() noexcept;
// Reports a CLSIDFromProgID or CoCreateInstance to the test's observer, if one is set.
void noteRuntimeCall(const test_hooks::RuntimeCall& call) noexcept;

// Memory that every allocating routine shares, so that the allocation hook counts them alike.
void* allocate(std::size_t bytes, bool zero) noexcept;
void release(void* block) noexcept;
// The blocks allocated so and not released yet.
long allocatedBlocks() noexcept;

// Text: conversions that do not count as calls of the public routines (the hook ignores them).
std::u16string widen(const char* text, UINT codePage);  // null: empty
std::string narrow(const std::u16string& text, UINT codePage);
std::u16string fromUtf8(const std::string& text);
std::string toUtf8(const std::u16string& text);
UINT activeCodePage() noexcept;
char16_t foldCase(char16_t c) noexcept;  // for case-insensitive names
std::u16string foldCase(const std::u16string& s);
std::size_t length(const char16_t* s) noexcept;

// GUIDs in their braced text form.
bool parseGuid(const OLECHAR* text, GUID& guid) noexcept;
void formatGuid(REFGUID guid, OLECHAR* text) noexcept;  // 39 units with the NUL

// Registry lookups for the COM runtime, without handles: the default value (REG_SZ or
// REG_EXPAND_SZ) of HKEY_CLASSES_ROOT\path, or false when the key or value is missing.
bool readClassesDefault(const std::u16string& path, std::u16string& value);
// Drops what the registry holds in memory; the next use reads STANDIN_REGISTRY anew.
void reloadRegistry();
// A number that changes with every change of the registry (a key or value written or removed,
// the tree dropped or read anew): what is remembered of a lookup holds while it stays the same.
std::uint64_t registryGeneration() noexcept;

// Loaded libraries, for the COM runtime's in-process servers.
HMODULE loadLibrary(const std::string& path) noexcept;
void freeLibrary(HMODULE module) noexcept;
FARPROC procAddress(HMODULE module, const char* name) noexcept;
// The .res file a library (null: the program) carries, or false when it carries none.
bool moduleResources(HMODULE module, const BYTE*& data, std::size_t& size) noexcept;

}  // namespace standin
