// TALVIK: the in-process server of the M3U reader, class M3UMetaStorage.
#include "frame/object_map.h"
#include "m3u/m3u_format.h"

namespace {
constexpr CLSID CLSID_M3UMetaStorage = {0x858D305F, 0x91DE, 0x4E5F, {0xBF, 0xF8, 0x79, 0x01, 0xC1, 0x9A, 0x77, 0x35}};
}  // namespace

ObjectMapEntry frame::objectMap[] = {
    frame::classEntry<M3UFormat>(CLSID_M3UMetaStorage),
    frame::endOfObjectMap,
};
