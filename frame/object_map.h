// The object map's entry for a deliverable's one class: its identifier and the routines that
// serve it. Only the cached class object changes after the library is built.
#pragma once

#include "frame/class_factory.h"
#include "frame/storage_object.h"
#include "platform/module_services.h"

namespace frame {

// The routines that are the same for every class. The registry routine applies (TRUE) or removes
// the deliverable's registry script (registration.cpp).
HRESULT WINAPI updateRegistry(BOOL doRegister) noexcept;
const OLECHAR* WINAPI noDescription() noexcept;
const void* noCategories() noexcept;
void WINAPI objectMain(bool starting) noexcept;

template <class Format>
constexpr ObjectMapEntry classEntry(const CLSID& clsid) noexcept {
    return {
        &clsid,
        &updateRegistry,
        &ClassFactory::create,
        &createStorageObject<Format>,
        nullptr,  // no class factory until the first request
        0,        // an in-process server registers no class object
        &noDescription,
        &noCategories,
        &objectMain,
    };
}

inline constexpr ObjectMapEntry endOfObjectMap{};

}  // namespace frame
