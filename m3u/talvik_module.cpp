// TALVIK: the in-process server of the M3U reader, class M3UMetaStorage.
#include "frame/object_map.h"
#include "frame/registration.h"
#include "m3u/m3u_format.h"

namespace {
constexpr CLSID CLSID_M3UMetaStorage = {0x858D305F, 0x91DE, 0x4E5F, {0xBF, 0xF8, 0x79, 0x01, 0xC1, 0x9A, 0x77, 0x35}};
constexpr GUID LIBID_TALVIKLib = {0x4849AEFA, 0x01EA, 0x4F3D, {0xAE, 0x50, 0xA7, 0x35, 0x6A, 0x29, 0x95, 0xE1}};
}  // namespace

ObjectMapEntry frame::objectMap[] = {
    frame::classEntry<M3UFormat>(CLSID_M3UMetaStorage),
    frame::endOfObjectMap,
};

// M3U and XPL playlists; the registry script is REGISTRY 102 (TALVIK.rgs), TALVIKLib version 1.0.
const frame::ServerRegistration frame::serverRegistration = {
    &CLSID_M3UMetaStorage, OLESTR("TALVIK.M3UMetaStorage.1"), OLESTR("TALVIK.M3UMetaStorage"), ".m3u;.xpl", 102,
    &LIBID_TALVIKLib, 1, 0,
};
