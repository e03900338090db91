// What the readers call on the host tag library. Only the operations named here are ever called;
// the slots before them keep the host's layout and are never used.
#pragma once

#include "platform/win.h"

// The host's track class, created by ProgID for every entry.
inline constexpr OLECHAR kTrackProgId[] = OLESTR("Merlath.TrackInfo");
inline constexpr DWORD kTrackClassContext = CLSCTX_ALL;  // in-process server and handler, local and remote server

inline constexpr IID IID_ITrackInfo = {0x34792705, 0x6967, 0x4826, {0xB4, 0x26, 0x14, 0x64, 0x01, 0x05, 0x49, 0x27}};
// The host reaches IMetaInfo and ITrackList without QueryInterface; these identifiers are the
// host stand-in's own.
inline constexpr IID IID_IMetaInfo = {0x983A8642, 0xEEE0, 0x4B8D, {0x9A, 0x1E, 0x04, 0x69, 0xEE, 0x31, 0x29, 0x98}};
inline constexpr IID IID_ITrackList = {0x16CAC346, 0xA382, 0x4625, {0xAD, 0x59, 0xED, 0x4F, 0xDB, 0xFB, 0x8A, 0x2B}};

struct ITrackInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Unused1() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTrackLocation(BSTR location) = 0;
};

struct ITrackList;

struct IMetaInfo : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Unused1() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused2() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTrackList(ITrackList** list) = 0;
};

// AddTrack takes both VARIANTs by value, key first; the list copies what it keeps.
struct ITrackList : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Unused1() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused2() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddTrack(VARIANT key, VARIANT item) = 0;
};
