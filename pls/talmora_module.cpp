// talmora: the in-process server of the PLS reader, class PLSMetaStorage.
#include "frame/object_map.h"
#include "pls/pls_format.h"

namespace {
constexpr CLSID CLSID_PLSMetaStorage = {0x10330640, 0x5F7D, 0x4605, {0xAB, 0x3C, 0x3D, 0x5B, 0xDE, 0x78, 0x29, 0x67}};
}  // namespace

ObjectMapEntry frame::objectMap[] = {
    frame::classEntry<PLSFormat>(CLSID_PLSMetaStorage),
    frame::endOfObjectMap,
};
