#include "frame/object_map.h"

namespace frame {

// The class has no description and declares no component categories.
const OLECHAR* WINAPI noDescription() noexcept { return nullptr; }
const void* noCategories() noexcept { return nullptr; }

// Nothing to do when the module starts or ends.
void WINAPI objectMain(bool) noexcept {}

}  // namespace frame
