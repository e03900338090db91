// talmora: the in-process server of the PLS reader, class PLSMetaStorage.
#include "frame/object_map.h"
#include "frame/registration.h"
#include "pls/pls_format.h"
#include "pls/resource.h"
#include "pls/talmora_extensions.h"
#include "pls/talmora_ids.h"

ObjectMapEntry frame::objectMap[] = {
    frame::classEntry<PLSFormat>(CLSID_PLSMetaStorage),
    frame::endOfObjectMap,
};

// PLS playlists; the registry script talmora.rgs, TALMORALib version 1.0.
const frame::ServerRegistration frame::serverRegistration = {
    &CLSID_PLSMetaStorage,
    PROGID_PLSMetaStorage,
    VERSION_INDEPENDENT_PROGID_PLSMetaStorage,
    kTalmoraExtensions,
    TALMORA_REGISTRY_SCRIPT,
    &LIBID_TALMORALib,
    1,
    0,
};
