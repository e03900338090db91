#include "frame/object_map.h"

namespace frame {

// The class's registry script is not applied yet: registering reports that it is not done.
HRESULT WINAPI updateRegistry(BOOL) noexcept { return E_NOTIMPL; }

// The class has no description and declares no component categories.
const OLECHAR* WINAPI noDescription() noexcept { return nullptr; }
const void* noCategories() noexcept { return nullptr; }

// Nothing to do when the module starts or ends.
void WINAPI objectMain(bool) noexcept {}

}  // namespace frame
