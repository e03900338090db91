// The state and the two operations of a storage object, apart from its COM identity: the stored
// location, SetLocation, and the frame of Load around the deliverable's format reader.
//
// A Format supplies what differs between the readers:
//   static SharedString initialLocation();                 // raises
//   static bool locationAccepted(const SharedString&);    // the location test of Load
//   static HRESULT trackListFailure(HRESULT hostResult);  // Load's result when GetTrackList fails
//   static HRESULT raisedFailure(HRESULT raised);         // Load's result when the reading raises
//   static void read(EntryCycle& entries, const SharedString& location);  // raises
#pragma once

#include <new>
#include "platform/com_error.h"
#include "platform/unique.h"
#include "platform/win.h"
#include "storage/entry_cycle.h"
#include "storage/host_interfaces.h"
#include "storage/shared_string.h"

template <class Format>
class MetaStorage {
public:
    // Sets the deliverable's initial location; E_OUTOFMEMORY when it cannot be allocated.
    HRESULT initialise() noexcept {
        try {
            location_ = Format::initialLocation();
            return S_OK;
        } catch (const ComError& e) {
            return e.hr();
        }
    }

    // Copies the text up to its first NUL; on failure the old location stays.
    HRESULT setLocation(BSTR bstrLocation) noexcept {
        try {
            location_ = SharedString::fromWide(bstrLocation);
            return S_OK;
        } catch (const ComError& e) {
            return e.hr();
        }
    }

    HRESULT load(LONG* pMetaInfo) noexcept {
        // The load keeps its own share of the location: a host may call SetLocation from inside
        // one of the calls the load makes on it, and the file read stays the one tested here.
        const SharedString location = location_;
        if (!Format::locationAccepted(location)) return E_POINTER;
        auto* metaInfo = reinterpret_cast<IMetaInfo*>(pMetaInfo);
        if (!metaInfo) return E_POINTER;

        ComPtr<ITrackList> list;
        HRESULT hr = metaInfo->GetTrackList(list.put());
        if (FAILED(hr)) return Format::trackListFailure(hr);  // a list handed back anyway goes with `list`
        if (!list) return S_OK;                               // nothing to add to

        try {
            EntryCycle entries(*list.get());
            Format::read(entries, location);
            return S_OK;
        } catch (const ComError& e) {
            return Format::raisedFailure(e.hr());
        } catch (const std::bad_alloc&) {
            return Format::raisedFailure(E_OUTOFMEMORY);
        } catch (...) {
            return Format::raisedFailure(E_UNEXPECTED);
        }
    }

    const SharedString& location() const noexcept { return location_; }

private:
    SharedString location_;
};
