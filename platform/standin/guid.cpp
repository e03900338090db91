// Interface identifiers and the text form of GUIDs: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include "internal.h"

extern "C" {
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Doubles as the "no class" answer: the lookups store it before they try and put it back when they
// fail.
const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

namespace {
constexpr int guidTextLength = 38;  // braces, 32 digits and four hyphens

// The terminating NUL also gives -1, which is how a text that ends too early stops the parser.
int hexValue(OLECHAR c) noexcept {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads digits hex digits at text[pos...] into value.
bool readHex(const OLECHAR* text, int& pos, int digits, std::uint32_t& value) noexcept {
    // On failure pos stays at the offending character, so a short text is never read past its NUL.
    // The digit count must not exceed 8, the most that value can hold.
    value = 0;
    for (int i = 0; i < digits; ++i, ++pos) {
        const int v = hexValue(text[pos]);
        if (v < 0) return false;
        // The first digit read ends up highest: "1F" goes from 0 to 1 to 0x1F.
        value = value << 4 | static_cast<std::uint32_t>(v);
    }
    return true;
}

// Moves pos even on a mismatch, possibly past the NUL, so a caller must stop reading as soon as
// this answers false.
bool expect(const OLECHAR* text, int& pos, OLECHAR c) noexcept { return text[pos++] == c; }
}  // namespace

namespace standin {
// The braced form only, digits in either case.
bool parseGuid(const OLECHAR* text, GUID& guid) noexcept {
    // Fields are written as they are read, so a text that fails halfway leaves guid partly filled;
    // callers reset it.
    std::uint32_t v;
    int pos = 0;
    if (!expect(text, pos, u'{') || !readHex(text, pos, 8, v)) return false;
    guid.Data1 = v;
    if (!expect(text, pos, u'-') || !readHex(text, pos, 4, v)) return false;
    guid.Data2 = static_cast<std::uint16_t>(v);
    if (!expect(text, pos, u'-') || !readHex(text, pos, 4, v)) return false;
    guid.Data3 = static_cast<std::uint16_t>(v);
    if (!expect(text, pos, u'-')) return false;
    for (int i = 0; i < 8; ++i) {
        // The first two bytes of Data4 form the fourth group and the other six the last, so the
        // hyphen comes before byte 2.
        if (i == 2 && !expect(text, pos, u'-')) return false;
        if (!readHex(text, pos, 2, v)) return false;
        guid.Data4[i] = static_cast<std::uint8_t>(v);
    }
    // Anything after the closing brace makes the text invalid.
    return expect(text, pos, u'}') && text[pos] == 0;
}

void formatGuid(REFGUID guid, OLECHAR* text) noexcept {
    static const char digits[] = "0123456789ABCDEF";
    int pos = 0;
    auto put = [&](std::uint32_t value, int count) {
        // Highest digit first, keeping leading zeros: 0x1F with count 4 uses shifts 12, 8, 4 and 0
        // and gives "001F".
        for (int shift = (count - 1) * 4; shift >= 0; shift -= 4)
            text[pos++] = static_cast<OLECHAR>(digits[(value >> shift) & 0xF]);
    };
    text[pos++] = u'{';
    put(guid.Data1, 8);
    text[pos++] = u'-';
    put(guid.Data2, 4);
    text[pos++] = u'-';
    put(guid.Data3, 4);
    text[pos++] = u'-';
    for (int i = 0; i < 8; ++i) {
        if (i == 2) text[pos++] = u'-';
        put(guid.Data4[i], 2);
    }
    text[pos++] = u'}';
    text[pos] = 0;
}
}  // namespace standin

extern "C" {

int WINAPI StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
    // A short buffer is left untouched rather than given a truncated text; capacity counts
    // characters, NUL included.
    if (!text || capacity < guidTextLength + 1) return 0;
    standin::formatGuid(guid, text);
    return guidTextLength + 1;
}

// The caller owns the text and gives it back with CoTaskMemFree.
HRESULT WINAPI StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc((guidTextLength + 1) * sizeof(OLECHAR)));
    if (!*text) return E_OUTOFMEMORY;
    standin::formatGuid(clsid, *text);
    return S_OK;
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR text, LPCLSID clsid) {
    if (!clsid) return E_INVALIDARG;
    *clsid = GUID_NULL;
    if (!text) return S_OK;  // as on the platform: no text is the null identifier
    // Empty text takes the ProgID path too and fails there. On that path every failure, even
    // running out of memory, is answered as CO_E_CLASSSTRING.
    if (text[0] == u'{') {
        if (standin::parseGuid(text, *clsid)) return S_OK;
        *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    // Text without a brace is taken for a ProgID.
    return SUCCEEDED(CLSIDFromProgID(text, clsid)) ? S_OK : CO_E_CLASSSTRING;
}

}  // extern "C"
