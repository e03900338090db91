// Interface tables: each class lists the interfaces it answers once, in the order it answers
// them, and QueryInterface is the interface-table lookup over that list.
#pragma once

#include "platform/module_services.h"
#include "platform/win.h"

namespace frame {

// The offset of Interface within Object, which the lookup adds to the object's address.
template <class Interface, class Object>
DWORD_PTR interfaceOffset() noexcept {
    // Any aligned address serves: only the difference is kept, nothing is read through it.
    constexpr DWORD_PTR probe = 0x1000;
    return reinterpret_cast<DWORD_PTR>(static_cast<Interface*>(reinterpret_cast<Object*>(probe))) - probe;
}

template <class Interface, class Object>
InterfaceTableEntry interfaceEntry(const IID& iid) noexcept {
    return {&iid, interfaceOffset<Interface, Object>(), kInterfaceAtOffset};
}

// The lookup neither refuses a null out-pointer nor nulls it when it fails: this does both.
inline HRESULT queryTable(void* object, const InterfaceTableEntry* table, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return InterfaceTableLookup(object, table, iid, out);
}

}  // namespace frame
