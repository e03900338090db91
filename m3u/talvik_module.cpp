// TALVIK: the in-process server of the M3U reader, class M3UMetaStorage.
#include "frame/object_map.h"
#include "frame/registration.h"
#include "m3u/m3u_format.h"
#include "m3u/resource.h"
#include "m3u/talvik_extensions.h"
#include "m3u/talvik_ids.h"

ObjectMapEntry frame::objectMap[] = {
    frame::classEntry<M3UFormat>(CLSID_M3UMetaStorage),
    frame::endOfObjectMap,
};

// M3U and XPL playlists; the registry script TALVIK.rgs, TALVIKLib version 1.0.
const frame::ServerRegistration frame::serverRegistration = {
    &CLSID_M3UMetaStorage,
    PROGID_M3UMetaStorage,
    VERSION_INDEPENDENT_PROGID_M3UMetaStorage,
    kTalvikExtensions,
    TALVIK_REGISTRY_SCRIPT,
    &LIBID_TALVIKLib,
    1,
    0,
};
