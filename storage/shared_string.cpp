/*
 * Gives copies of a string one shared, counted Holder, which owns the wide text and, once asked
 * for, its narrow form. New text goes through adopt, which takes ownership of a BSTR. Copies and
 * assignments only move or count shares, and the last share to go deletes the holder. Comparison
 * keeps three states apart: no holder, a holder with a null string, and a string, even one of
 * length zero.
 */
#include "storage/shared_string.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/com_error.h"
#include "platform/heap.h"
#include "platform/text.h"
#include "platform/unique.h"

struct SharedString::Holder {
    ULONG references = 1;
    BSTR text = nullptr;
    char* narrow = nullptr;  // made on first request

    ~Holder() {
        SysFreeString(text);
        heapFree(narrow);
    }
};

SharedString::SharedString(const SharedString& other) noexcept : holder_(other.holder_) {
    if (holder_) ++holder_->references;
}

SharedString& SharedString::operator=(const SharedString& other) noexcept {
    // The new share is counted before the old one is dropped, so assigning a string to itself
    // cannot free its holder.
    SharedString copy(other);
    std::swap(holder_, copy.holder_);
    return *this;
}

SharedString::SharedString(SharedString&& other) noexcept : holder_(std::exchange(other.holder_, nullptr)) {}

SharedString& SharedString::operator=(SharedString&& other) noexcept {
    SharedString taken(std::move(other));
    std::swap(holder_, taken.holder_);
    return *this;
}

SharedString::~SharedString() {
    if (holder_ && --holder_->references == 0) heapDelete(holder_);
}

SharedString SharedString::adopt(BSTR text) {
    // Owned from the first line, so the text is freed if the holder cannot be allocated.
    UniqueBstr owned(text);
    Holder* holder = heapNew<Holder>();
    if (!holder) raiseError(E_OUTOFMEMORY);
    holder->text = owned.detach();
    return SharedString(holder);
}

SharedString SharedString::fromWide(const OLECHAR* text) {
    if (!text) return adopt(nullptr);
    BSTR copy = SysAllocStringLen(text, static_cast<UINT>(lstrlenW(text)));
    if (!copy) raiseError(E_OUTOFMEMORY);
    return adopt(copy);
}

SharedString SharedString::fromNarrow(const char* text) { return adopt(bstrFromNarrow(text).detach()); }

BSTR SharedString::bstr() const noexcept { return holder_ ? holder_->text : nullptr; }

// The pointer belongs to the holder and lasts as long as some share of it does.
const char* SharedString::narrow() const {
    if (!holder_ || !holder_->text) return nullptr;
    if (holder_->narrow) return holder_->narrow;

    const BSTR text = holder_->text;
    // Twice the code units and two bytes hold the text in any double-byte code page; a code
    // page whose characters take more bytes (UTF-8) gets the size the conversion asks for.
    const int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length -1 counts the NUL as well, so even empty text needs one byte and 0 can only mean
    // failure.
    if (needed == 0) raiseConversionError();
    // Three ASCII characters need 4 bytes and get 8; three characters of three UTF-8 bytes each
    // need 10 and get 10.
    const int size = std::max(static_cast<int>(2 * SysStringLen(text) + 2), needed);
    char* narrow = static_cast<char*>(heapAllocate(static_cast<SIZE_T>(size)));
    if (!narrow) raiseError(E_OUTOFMEMORY);
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, size, nullptr, nullptr) == 0) {
        heapFree(narrow);
        raiseConversionError();
    }
    // Stored only after a successful conversion, so a failed call leaves nothing behind and the
    // next one converts again.
    holder_->narrow = narrow;
    return narrow;
}

namespace {

// What a holder shows to comparison: nothing, a null string, or code units.
struct View {
    int rank;  // 0 no holder, 1 null string, 2 a string
    const OLECHAR* units;
    UINT length;
};

View viewOf(BSTR text, bool hasHolder) noexcept {
    if (!hasHolder) return {0, nullptr, 0};
    if (!text) return {1, nullptr, 0};
    return {2, text, SysStringLen(text)};
}

// Rank decides first, then the first differing code unit, then length: "ab" sorts before "abc",
// and "abc" before "b".
int compareViews(const View& a, const View& b) noexcept {
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    const UINT common = std::min(a.length, b.length);
    for (UINT i = 0; i < common; ++i) {
        const auto x = static_cast<std::uint16_t>(a.units[i]);
        const auto y = static_cast<std::uint16_t>(b.units[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    return 0;
}

}  // namespace

int compare(const SharedString& a, const SharedString& b) noexcept {
    if (a.holder_ == b.holder_) return 0;
    return compareViews(viewOf(a.bstr(), a.hasHolder()), viewOf(b.bstr(), b.hasHolder()));
}

bool SharedString::equalsEmptyString() const noexcept {
    static const OLECHAR kEmpty[] = {0};
    return compareViews(viewOf(bstr(), hasHolder()), View{2, kEmpty, 0}) == 0;
}
