// The module services: module initialisation and termination, the class-object lookup, the
// interface-table lookup, server registration and the registry-script service, and the records
// they work on. On Windows (win32, win64) they are ATL.DLL's of the process's own bitness
// (version 3.0), bound by ordinal through the import definition in platform/win32; elsewhere the
// stand-in provides the same routines with the same arguments, so that the frame is one source.
// The records' layouts are the services' binary interface on win32 and win64: every field keeps
// its place, and on each width its offset (checked below).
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
// The layouts the services read, for each width (docs/platform.md has the tables). The fields
// are pointers, handles and 4-byte integers at their natural alignment, so one declaration
// serves both: these check that the compiler lays them out where the services look.
#ifdef _WIN64
inline constexpr std::size_t kCriticalSectionSize = 40;
inline constexpr std::size_t kObjectMapEntrySize = 72, kInterfaceTableEntrySize = 24, kModuleRecordSize = 240;
static_assert(offsetof(ObjectMapEntry, classObject) == 32 && offsetof(ObjectMapEntry, registrationCookie) == 40 &&
                  offsetof(ObjectMapEntry, description) == 48 && offsetof(ObjectMapEntry, objectMain) == 64,
              "object-map entry as the services read it");
static_assert(offsetof(InterfaceTableEntry, offset) == 8 && offsetof(InterfaceTableEntry, kind) == 16,
              "interface-table entry as the services read it");
static_assert(offsetof(ModuleRecord, instance) == 8 && offsetof(ModuleRecord, objectMap) == 32 &&
                  offsetof(ModuleRecord, lockCount) == 40 && offsetof(ModuleRecord, heap) == 48 &&
                  offsetof(ModuleRecord, sections) == 56 && offsetof(ModuleRecord, buildVersion) == 176 &&
                  offsetof(ModuleRecord, windowCreationList) == 184 && offsetof(ModuleRecord, destroyHeap) == 192 &&
                  offsetof(ModuleRecord, versionId) == 200 && offsetof(ModuleRecord, heapCount) == 208 &&
                  offsetof(ModuleRecord, heaps) == 216 && offsetof(ModuleRecord, heapIndex) == 224 &&
                  offsetof(ModuleRecord, terminationFunctions) == 232,
              "fields of the record at the places the services expect them");
#else
inline constexpr std::size_t kCriticalSectionSize = 24;
inline constexpr std::size_t kObjectMapEntrySize = 36, kInterfaceTableEntrySize = 12, kModuleRecordSize = 132;
static_assert(offsetof(ObjectMapEntry, classObject) == 16 && offsetof(ObjectMapEntry, registrationCookie) == 20 &&
                  offsetof(ObjectMapEntry, description) == 24 && offsetof(ObjectMapEntry, objectMain) == 32,
              "object-map entry as the services read it");
static_assert(offsetof(InterfaceTableEntry, offset) == 4 && offsetof(InterfaceTableEntry, kind) == 8,
              "interface-table entry as the services read it");
static_assert(offsetof(ModuleRecord, instance) == 4 && offsetof(ModuleRecord, objectMap) == 16 &&
                  offsetof(ModuleRecord, lockCount) == 20 && offsetof(ModuleRecord, heap) == 24 &&
                  offsetof(ModuleRecord, sections) == 28 && offsetof(ModuleRecord, buildVersion) == 100 &&
                  offsetof(ModuleRecord, windowCreationList) == 104 && offsetof(ModuleRecord, destroyHeap) == 108 &&
                  offsetof(ModuleRecord, versionId) == 112 && offsetof(ModuleRecord, heapCount) == 116 &&
                  offsetof(ModuleRecord, heaps) == 120 && offsetof(ModuleRecord, heapIndex) == 124 &&
                  offsetof(ModuleRecord, terminationFunctions) == 128,
              "fields of the record at the places the services expect them");
#endif
static_assert(sizeof(ObjectMapEntry) == kObjectMapEntrySize, "object-map entry as the services read it");
static_assert(sizeof(InterfaceTableEntry) == kInterfaceTableEntrySize, "interface-table entry as the services read it");
static_assert(sizeof(RegistryReplacement) == 2 * sizeof(void*), "replacement as the registry-script service reads it");
static_assert(sizeof(CRITICAL_SECTION) == kCriticalSectionSize, "critical sections of the record");
static_assert(sizeof(ModuleRecord) == kModuleRecordSize, "the record of version 3.0 of the services");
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
