// A host may call back into the reader from inside a load: here it replaces the location from
// GetTrackList or from AddTrack. The load goes on reading the file it tested, whole, and every
// reference is still released exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "m3u/m3u_format.h"
#include "pls/pls_format.h"
#include "support/load.h"

namespace {

// IMetaInfo and its ITrackList in one object on the test's stack, which calls SetLocation on the
// storage object once, at the moment it is told to, and keeps nothing it is given.
template <class Format>
class ReenteringHost final : public IMetaInfo, public ITrackList {
public:
    enum class When { GetTrackList, FirstAddTrack };

    ReenteringHost(MetaStorage<Format>& storage, BSTR replacement, When when)
        : storage_(storage), replacement_(replacement), when_(when) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) noexcept override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return --references_; }
    HRESULT STDMETHODCALLTYPE Unused1() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused2() noexcept override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused3() noexcept override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetTrackList(ITrackList** list) noexcept override {
        if (when_ == When::GetTrackList) replace();
        AddRef();
        *list = this;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddTrack(VARIANT, VARIANT) noexcept override {
        if (when_ == When::FirstAddTrack && added_ == 0) replace();
        ++added_;
        return S_OK;
    }

    LONG* loadArgument() noexcept { return reinterpret_cast<LONG*>(static_cast<IMetaInfo*>(this)); }
    int added() const noexcept { return added_; }
    LONG references() const noexcept { return references_; }

private:
    void replace() noexcept { EXPECT_EQ(storage_.setLocation(replacement_), S_OK); }

    MetaStorage<Format>& storage_;
    BSTR replacement_;
    When when_;
    LONG references_ = 1;  // the test's own
    int added_ = 0;
};

template <class Format>
struct Playlists;
template <>
struct Playlists<M3UFormat> {
    static constexpr const char* name = "list.m3u";
    static constexpr const char* three = "a\nb\nc\n";
    static constexpr const char* other = "other\n";
};
template <>
struct Playlists<PLSFormat> {
    static constexpr const char* name = "list.pls";
    static constexpr const char* three = "[playlist]\nNumberOfEntries=3\nFile1=a\nFile2=b\nFile3=c\n";
    static constexpr const char* other = "[playlist]\nNumberOfEntries=1\nFile1=other\n";
};

template <class Format>
class ReenteringLoad : public ::testing::Test {};
using Formats = ::testing::Types<M3UFormat, PLSFormat>;
TYPED_TEST_SUITE(ReenteringLoad, Formats);

TYPED_TEST(ReenteringLoad, ReadsTheFileItTestedWhateverTheHostSetsMeanwhile) {
    using Format = TypeParam;
    using Host = ReenteringHost<Format>;
    for (const auto when : {Host::When::GetTrackList, Host::When::FirstAddTrack}) {
        SCOPED_TRACE(when == Host::When::GetTrackList ? "from GetTrackList" : "from the first AddTrack");
        witness::Session tracks;  // the host's track class
        ASSERT_EQ(tracks.status(), S_OK);
        TempFolder folder;
        UniqueBstr first = ansiBstr(folder.write(Playlists<Format>::name, Playlists<Format>::three));
        UniqueBstr second =
            ansiBstr(folder.write(std::string("other-") + Playlists<Format>::name, Playlists<Format>::other));
        MetaStorage<Format> storage;
        ASSERT_EQ(storage.initialise(), S_OK);
        ASSERT_EQ(storage.setLocation(first.get()), S_OK);

        Host host(storage, second.get(), when);
        EXPECT_EQ(storage.load(host.loadArgument()), S_OK);
        EXPECT_EQ(host.added(), 3) << "every entry of the file tested";
        std::vector<host::Text> locations;
        for (std::size_t i = 0; i < tracks.tracksCreated(); ++i) locations.push_back(tracks.track(i).location());
        EXPECT_EQ(locations, (std::vector<host::Text>{"a", "b", "c"}));
        EXPECT_EQ(host.references(), 1) << "the list is released once";
        EXPECT_EQ(tracks.imbalance(), "");

        // The next load reads the location set meanwhile.
        Host again(storage, second.get(), Host::When::GetTrackList);
        EXPECT_EQ(storage.load(again.loadArgument()), S_OK);
        EXPECT_EQ(again.added(), 1);
    }
}

}  // namespace
