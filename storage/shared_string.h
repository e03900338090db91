// The shared string holder: one COM string (possibly null) shared by reference count, with its
// narrow form (system ANSI code page) made on first request and kept. A SharedString may also
// hold nothing at all (no holder).
#pragma once

#include "platform/win.h"

class SharedString {
public:
    SharedString() noexcept = default;  // no holder
    SharedString(const SharedString& other) noexcept;
    SharedString& operator=(const SharedString& other) noexcept;
    SharedString(SharedString&& other) noexcept;
    SharedString& operator=(SharedString&& other) noexcept;
    ~SharedString();

    // A holder of a copy of `text` up to its first NUL; a null `text` gives a null string. Raises.
    static SharedString fromWide(const OLECHAR* text);
    // A holder of the narrow text converted with the ANSI code page. Raises.
    static SharedString fromNarrow(const char* text);

    bool hasHolder() const noexcept { return holder_ != nullptr; }
    // The COM string; null when there is no holder or the string is null.
    BSTR bstr() const noexcept;
    // The narrow form, made once and kept by the holder; null when there is no holder or the
    // string is null. Raises when it cannot be made.
    const char* narrow() const;

    // Equal when the same holder, when both strings are null, or when both have the same code
    // units. Otherwise no holder sorts first, then a null string, then strings by their first
    // differing code unit (unsigned) and then by length.
    friend int compare(const SharedString& a, const SharedString& b) noexcept;
    friend bool operator==(const SharedString& a, const SharedString& b) noexcept { return compare(a, b) == 0; }
    friend bool operator!=(const SharedString& a, const SharedString& b) noexcept { return compare(a, b) != 0; }
    friend bool operator<(const SharedString& a, const SharedString& b) noexcept { return compare(a, b) < 0; }
    // Whether this compares equal to a string of length zero, made without allocating one.
    bool equalsEmptyString() const noexcept;

private:
    struct Holder;
    explicit SharedString(Holder* holder) noexcept : holder_(holder) {}
    static SharedString adopt(BSTR text);

    Holder* holder_ = nullptr;
};
