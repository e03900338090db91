// Replacing one import of a loaded module, for tests on Windows: the slot of the module's import
// address table that the loader filled for DLL!name (or DLL!#ordinal) is pointed at a replacement,
// and restored when the patch ends. Only calls the module itself makes through that slot are
// affected; the rest of the process calls the real routine.
#pragma once

#ifdef _WIN32
#include <cstring>

#include "platform/win.h"

class ImportPatch {
public:
    // By name, as the module imports it from `dll` (the DLL's name compared without case).
    ImportPatch(HMODULE module, const char* dll, const char* name, const void* replacement) noexcept {
        slot_ = find(module, dll, name, 0);
        apply(replacement);
    }
    // By ordinal.
    ImportPatch(HMODULE module, const char* dll, WORD ordinal, const void* replacement) noexcept {
        slot_ = find(module, dll, nullptr, ordinal);
        apply(replacement);
    }
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;
    ~ImportPatch() {
        if (slot_) write(original_);
    }

    // Whether the module imports the routine: only then is anything replaced.
    bool applied() const noexcept { return slot_ != nullptr; }
    // The routine the slot held before.
    const void* original() const noexcept { return original_; }

private:
    static ULONG_PTR* find(HMODULE module, const char* dll, const char* name, WORD ordinal) noexcept {
        auto* base = reinterpret_cast<BYTE*>(module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (imports.VirtualAddress == 0) return nullptr;
        for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), dll) != 0) continue;
            // The lookup table names each import; the address table, in step with it, holds it.
            const DWORD lookupAt = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
            auto* lookup = reinterpret_cast<IMAGE_THUNK_DATA*>(base + lookupAt);
            auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
            for (; lookup->u1.AddressOfData; ++lookup, ++slot) {
                const bool byOrdinal = IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal);
                const bool match =
                    byOrdinal
                        ? ordinal != 0 && IMAGE_ORDINAL(lookup->u1.Ordinal) == ordinal
                        : name &&
                              std::strcmp(
                                  reinterpret_cast<const char*>(
                                      reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData)->Name),
                                  name) == 0;
                if (match) return reinterpret_cast<ULONG_PTR*>(&slot->u1.Function);
            }
        }
        return nullptr;
    }

    void apply(const void* replacement) noexcept {
        if (!slot_) return;
        original_ = reinterpret_cast<const void*>(*slot_);
        write(replacement);
    }

    // The table may lie in read-only pages once the loader is done with it.
    void write(const void* value) noexcept {
        DWORD protection = 0;
        if (!VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection)) return;
        *slot_ = reinterpret_cast<ULONG_PTR>(value);
        VirtualProtect(slot_, sizeof *slot_, protection, &protection);
    }

    ULONG_PTR* slot_ = nullptr;
    const void* original_ = nullptr;
};
#endif
