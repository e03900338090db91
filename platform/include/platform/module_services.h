// The module services: module initialisation and termination, the class-object lookup, the
// interface-table lookup, server registration and the registry-script service, and the records
// they work on. On win32 they are ATL.DLL's
// (version 3.0), bound by ordinal through the import definition in platform/win32; elsewhere the
// stand-in provides the same routines with the same arguments, so that the frame is one source.
// The records' layouts are the services' binary interface on win32: every field keeps its place.
#pragma once

#include <cstddef>

#include "platform/win.h"

// One class that a module serves. An object map is an array of these that ends with an entry
// whose every field is zero.
struct ObjectMapEntry {
    const CLSID* clsid;
    // Writes (TRUE) or removes (FALSE) the class's registry entries.
    HRESULT(WINAPI* updateRegistry)(BOOL doRegister);
    // Makes the class object; the class-object lookup passes createInstance as the context.
    HRESULT(WINAPI* createClassObject)(void* context, REFIID iid, void** out);
    // Makes an instance of the class, alone (outer null) or inside an outer object.
    HRESULT(WINAPI* createInstance)(void* outer, REFIID iid, void** out);
    // The class object, made by the first lookup and released by module termination.
    IUnknown* classObject;
    // Only an out-of-process server registers its class objects; an in-process one keeps 0.
    DWORD registrationCookie;
    const OLECHAR*(WINAPI* description)();
    // The services call this one without stdcall; it takes no arguments, so either is safe.
    const void* (*categories)();
    // Told true when the module starts.
    void(WINAPI* objectMain)(bool starting);
};

// One interface of an object, found by the interface-table lookup. A table ends with an entry
// whose every field is zero; the first entry also answers IID_IUnknown.
struct InterfaceTableEntry {
    const IID* iid;
    DWORD_PTR offset;  // of the interface within the object
    DWORD_PTR kind;    // kInterfaceAtOffset: the only kind used
};
inline constexpr DWORD_PTR kInterfaceAtOffset = 1;

// One replacement of the registry-script service: %key% in the script stands for data. A table
// ends with an entry whose key is null.
struct RegistryReplacement {
    LPCOLESTR key;
    LPCOLESTR data;
};

// The module record: one per library, in static storage that is zero when the library loads.
// The frame writes size, buildVersion and versionId before initialisation and changes lockCount
// only with InterlockedIncrement and InterlockedDecrement; everything else is the services'.
struct ModuleRecord {
    UINT size;
    HINSTANCE instance;
    HINSTANCE resourceInstance;
    HINSTANCE typeLibInstance;
    ObjectMapEntry* objectMap;
    LONG lockCount;
    HANDLE heap;
    CRITICAL_SECTION sections[3];
    DWORD buildVersion;
    void* windowCreationList;
    bool destroyHeap;
    const GUID* versionId;
    DWORD heapCount;
    HANDLE* heaps;
    int heapIndex;
    void* terminationFunctions;
};

// The version of the services that the record is laid out for, and its identifier.
inline constexpr DWORD kModuleServicesVersion = 0x300;
inline constexpr GUID kModuleServicesVersionId = {
    0xB62F5910, 0x6528, 0x11D1, {0x96, 0x11, 0x00, 0x00, 0xF8, 0x0E, 0x0D, 0x0D}};

#ifdef _WIN32
static_assert(sizeof(ObjectMapEntry) == 36, "object-map entry as the services read it");
static_assert(offsetof(ObjectMapEntry, classObject) == 16 && offsetof(ObjectMapEntry, objectMain) == 32,
              "object-map entry as the services read it");
static_assert(sizeof(InterfaceTableEntry) == 12, "interface-table entry as the services read it");
static_assert(sizeof(RegistryReplacement) == 8, "replacement as the registry-script service reads it");
static_assert(sizeof(CRITICAL_SECTION) == 24, "critical sections of the record");
static_assert(sizeof(ModuleRecord) == 132, "the record of version 3.0 of the services");
static_assert(offsetof(ModuleRecord, objectMap) == 16 && offsetof(ModuleRecord, lockCount) == 20 &&
                  offsetof(ModuleRecord, sections) == 28 && offsetof(ModuleRecord, buildVersion) == 100 &&
                  offsetof(ModuleRecord, versionId) == 112 && offsetof(ModuleRecord, terminationFunctions) == 128,
              "fields of the record at the places the services expect them");
#define MODULE_SERVICE extern "C" __declspec(dllimport) HRESULT WINAPI
#else
#define MODULE_SERVICE extern "C" STANDIN_API HRESULT WINAPI
#endif

// Checks the record's size, makes the record ready for the other services, records the object
// map and the instance, and tells every entry that the module starts. (ATL.DLL ordinal 16)
MODULE_SERVICE ModuleInitialise(ModuleRecord* module, ObjectMapEntry* objectMap, HINSTANCE instance);

// Releases every cached class object and ends the record. (ATL.DLL ordinal 21)
MODULE_SERVICE ModuleTerminate(ModuleRecord* module);

// Finds the object map's entry for clsid, makes its class object on first use and keeps it
// there, and answers iid from it; CLASS_E_CLASSNOTAVAILABLE for a class the map lacks.
// (ATL.DLL ordinal 15)
MODULE_SERVICE ModuleClassObjectLookup(ModuleRecord* module, REFCLSID clsid, REFIID iid, void** out);

// Answers iid from the object's interface table: the interface at the entry's offset within
// object, with one reference added through it; E_NOINTERFACE when the table lacks it.
// (ATL.DLL ordinal 32)
MODULE_SERVICE InterfaceTableLookup(void* object, const InterfaceTableEntry* table, REFIID iid, void** out);

// Calls the registry routine of every object-map entry (clsid null) or of clsid's entry with TRUE,
// then, when registerTypeLibrary is set, registers the type library of the module's own file
// (its resource TYPELIB 1). (ATL.DLL ordinal 18)
MODULE_SERVICE ModuleRegisterServer(ModuleRecord* module, BOOL registerTypeLibrary, const CLSID* clsid);

// Applies the module's registry script: the resource of type "REGISTRY" named resource (an integer
// identifier, as MAKEINTRESOURCEW gives it), with %MODULE% standing for the module's full path and
// each replacement's %key% for its data. doRegister writes the script's keys and values; otherwise
// it removes them. The registrar argument is a registrar object of the caller's (null: the
// service's own). (ATL.DLL ordinal 23)
MODULE_SERVICE ModuleUpdateRegistryFromResource(ModuleRecord* module, LPCOLESTR resource, BOOL doRegister,
                                                RegistryReplacement* replacements, IUnknown* registrar);

// Server unregistration (ATL.DLL ordinal 57) is not bound: under Wine 8 it removes nothing. The
// frame unregisters with its own equivalent, through the registry routines and UnRegisterTypeLib.

#undef MODULE_SERVICE
