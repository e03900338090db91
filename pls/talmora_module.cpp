// talmora: the in-process server of the PLS reader, class PLSMetaStorage.
#include "frame/object_map.h"
#include "frame/registration.h"
#include "pls/pls_format.h"

namespace {
constexpr CLSID CLSID_PLSMetaStorage = {0x10330640, 0x5F7D, 0x4605, {0xAB, 0x3C, 0x3D, 0x5B, 0xDE, 0x78, 0x29, 0x67}};
constexpr GUID LIBID_TALMORALib = {0xB90883FD, 0x9931, 0x4E02, {0x9F, 0x72, 0x05, 0xA1, 0x98, 0x62, 0x3F, 0x67}};
}  // namespace

ObjectMapEntry frame::objectMap[] = {
    frame::classEntry<PLSFormat>(CLSID_PLSMetaStorage),
    frame::endOfObjectMap,
};

// PLS playlists; the registry script is REGISTRY 101 (talmora.rgs), TALMORALib version 1.0.
const frame::ServerRegistration frame::serverRegistration = {
    &CLSID_PLSMetaStorage, OLESTR("Talmora.PLSMetaStorage.1"), OLESTR("Talmora.PLSMetaStorage"), ".pls", 101,
    &LIBID_TALMORALib, 1, 0,
};
