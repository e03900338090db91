// The registry-script service: a module's REGISTRY resource in the registrar script format, applied
// to the registry or removed from it through the registry routines.
//
// The format, as the platform's registrar reads it:
//     HKCR                               a root: HKCR, HKCU, HKLM or their HKEY_ names
//     {
//         Name = s 'text'                a key with its default value (s: text, d: a number)
//         {
//             val Value = s 'text'       a named value of the enclosing key
//             Child                      a key without a value
//         }
//         'Quoted name'                  a name taken literally; '' in quotes is one '
//         NoRemove Name { ... }          kept at removal; what it names inside is still removed
//         ForceRemove Name { ... }       deleted with all below it before it is written; removed so
//         Delete Name                    deleted with all below it when the script is applied
//     }
// Items are separated by white space, so a name may begin with a brace ({CLSID}) and "=" stands
// alone. Before anything is read, %name% is replaced: the caller's replacements first, then the
// service's own MODULE (the module's full path), names compared without regard to case; %% is a %.
//
// The service reads the whole script before it writes anything: a script it cannot read (or a
// %name% it does not know) changes nothing and gives DISP_E_EXCEPTION, whether it is applied or
// removed. (The platform's under Wine 8 answers the same for a script it applies, but may leave an
// enclosing key it had made; it loops for ever on an unclosed brace, and removing a script with a
// value of an unknown type it answers S_OK.)
//
// Removal is careful: a key is deleted only when the script names it. A plain key whose named
// children are gone is deleted once no other subkey is left in it (its values go with it); if
// subkeys that the script does not name remain, it stays, values and all, as the platform leaves it.
// A ForceRemove key is removed the same way (the platform's under Wine 8 does so: a subkey added
// by another keeps it, with its value); NoRemove keys stay. A key already absent is nothing to
// remove.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "internal.h"
#include "platform/module_services.h"
#include "platform/native/standin.h"
#include "platform/registry_value.h"

namespace {

// ---- the script ----

enum class Kind { Plain, NoRemove, ForceRemove, Delete };

struct Value {
    std::u16string name;  // empty: the default value
    DWORD type = REG_SZ;  // REG_SZ or REG_DWORD
    std::u16string text;
    DWORD number = 0;
};

struct Key {
    std::u16string name;
    Kind kind = Kind::Plain;
    bool hasDefault = false;
    Value defaultValue;
    std::vector<Value> values;
    std::vector<Key> subkeys;
};

struct Root {
    HKEY key;
    std::vector<Key> keys;
};

// Thrown while the script is read; turned into DISP_E_EXCEPTION.
struct ScriptError {};

bool isSpace(char16_t c) noexcept { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool sameIgnoringCase(const std::u16string& a, const char16_t* b) {
    return standin::foldCase(a) == standin::foldCase(std::u16string(b));
}

// %name% replaced, %% made a single %.
std::u16string substitute(const std::u16string& text, const RegistryReplacement* replacements,
                          const std::u16string& modulePath) {
    std::u16string out;
    out.reserve(text.size() + modulePath.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            out += text[i];
            continue;
        }
        const std::size_t end = text.find(u'%', i + 1);
        if (end == std::u16string::npos) throw ScriptError{};
        const std::u16string name = text.substr(i + 1, end - i - 1);
        i = end;
        if (name.empty()) {
            out += u'%';
            continue;
        }
        const std::u16string folded = standin::foldCase(name);
        bool found = false;
        for (const RegistryReplacement* r = replacements; r && r->key; ++r) {
            if (standin::foldCase(std::u16string(r->key)) == folded) {
                out += r->data ? std::u16string(r->data) : std::u16string();
                found = true;
                break;
            }
        }
        if (!found && folded == standin::foldCase(std::u16string(u"MODULE"))) {
            out += modulePath;
            found = true;
        }
        if (!found) throw ScriptError{};
    }
    return out;
}

struct Token {
    std::u16string text;
    bool quoted = false;

    bool is(const char16_t* word) const { return !quoted && sameIgnoringCase(text, word); }
    bool isSymbol(char16_t c) const { return !quoted && text.size() == 1 && text[0] == c; }
};

std::vector<Token> tokenize(const std::u16string& text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i == text.size()) return tokens;
        Token token;
        if (text[i] == u'\'') {
            token.quoted = true;
            for (++i;; ++i) {
                if (i == text.size()) throw ScriptError{};  // no closing quote
                if (text[i] == u'\'') {
                    if (i + 1 < text.size() && text[i + 1] == u'\'') {
                        token.text += u'\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                token.text += text[i];
            }
        } else {
            while (i < text.size() && !isSpace(text[i])) token.text += text[i++];
        }
        tokens.push_back(std::move(token));
    }
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::vector<Root> script() {
        std::vector<Root> roots;
        while (!atEnd()) {
            Root root{rootKey(next()), {}};
            expect(u'{');
            block(root.keys, nullptr);
            roots.push_back(std::move(root));
        }
        return roots;
    }

private:
    bool atEnd() const noexcept { return position_ == tokens_.size(); }
    const Token& peek() const {
        if (atEnd()) throw ScriptError{};
        return tokens_[position_];
    }
    const Token& next() {
        const Token& token = peek();
        ++position_;
        return token;
    }
    void expect(char16_t symbol) {
        if (!next().isSymbol(symbol)) throw ScriptError{};
    }

    static HKEY rootKey(const Token& token) {
        if (token.is(u"HKCR") || token.is(u"HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
        if (token.is(u"HKCU") || token.is(u"HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
        if (token.is(u"HKLM") || token.is(u"HKEY_LOCAL_MACHINE")) return HKEY_LOCAL_MACHINE;
        throw ScriptError{};
    }

    // A name: anything but a symbol.
    std::u16string name() {
        const Token& token = next();
        if (token.isSymbol(u'{') || token.isSymbol(u'}') || token.isSymbol(u'=') || token.text.empty())
            throw ScriptError{};
        return token.text;
    }

    // "s 'text'" or "d number", after the "=".
    void value(Value& v) {
        const Token& type = next();
        const Token& data = next();
        if (type.is(u"s")) {
            v.type = REG_SZ;
            v.text = data.text;
        } else if (type.is(u"d")) {
            // Decimal digits, as the platform reads them; reading stops at anything else.
            v.type = REG_DWORD;
            v.number = 0;
            for (char16_t c : data.text) {
                if (c < u'0' || c > u'9') break;
                v.number = v.number * 10 + static_cast<DWORD>(c - u'0');
            }
        } else {
            throw ScriptError{};
        }
    }

    // Items up to the closing brace; values belong to owner (none at a root's level).
    void block(std::vector<Key>& keys, Key* owner) {
        while (true) {
            const Token& token = peek();
            if (token.isSymbol(u'}')) {
                ++position_;
                return;
            }
            if (token.is(u"val")) {
                ++position_;
                if (!owner) throw ScriptError{};
                Value v;
                v.name = name();
                expect(u'=');
                value(v);
                owner->values.push_back(std::move(v));
                continue;
            }
            keys.push_back(key());
        }
    }

    Key key() {
        Key k;
        const Token& first = peek();
        if (first.is(u"NoRemove")) k.kind = Kind::NoRemove;
        else if (first.is(u"ForceRemove")) k.kind = Kind::ForceRemove;
        else if (first.is(u"Delete")) k.kind = Kind::Delete;
        if (k.kind != Kind::Plain) ++position_;
        k.name = name();
        if (!atEnd() && peek().isSymbol(u'=')) {
            ++position_;
            k.hasDefault = true;
            value(k.defaultValue);
        }
        if (!atEnd() && peek().isSymbol(u'{')) {
            ++position_;
            block(k.subkeys, &k);
        }
        return k;
    }

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
};

// ---- the registry ----

LSTATUS subkeyNames(HKEY key, std::vector<std::u16string>& names) {
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        DWORD length = 256;
        const LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS) return status;
        names.emplace_back(name, length);
    }
}

// Deletes parent\name with everything below it; ERROR_FILE_NOT_FOUND when it is not there.
LSTATUS deleteTree(HKEY parent, const std::u16string& name) {
    UniqueRegKey key;
    if (LSTATUS status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, key.put())) return status;
    std::vector<std::u16string> children;
    if (LSTATUS status = subkeyNames(key.get(), children)) return status;
    for (const std::u16string& child : children) {
        LSTATUS status = deleteTree(key.get(), child);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
    }
    key.reset();
    return RegDeleteKeyW(parent, name.c_str());
}

LSTATUS setValue(HKEY key, const Value& v) {
    const char16_t* name = v.name.empty() ? nullptr : v.name.c_str();
    if (v.type == REG_DWORD)
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number), sizeof v.number);
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                          static_cast<DWORD>((v.text.size() + 1) * sizeof(char16_t)));
}

LSTATUS apply(HKEY parent, const Key& k) {
    if (k.kind == Kind::Delete || k.kind == Kind::ForceRemove) {
        const LSTATUS status = deleteTree(parent, k.name);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
        if (k.kind == Kind::Delete) return ERROR_SUCCESS;
    }
    UniqueRegKey key;
    if (LSTATUS status = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                         nullptr, key.put(), nullptr))
        return status;
    if (k.hasDefault)
        if (LSTATUS status = setValue(key.get(), k.defaultValue)) return status;
    for (const Value& v : k.values)
        if (LSTATUS status = setValue(key.get(), v)) return status;
    for (const Key& child : k.subkeys)
        if (LSTATUS status = apply(key.get(), child)) return status;
    return ERROR_SUCCESS;
}

LSTATUS remove(HKEY parent, const Key& k) {
    switch (k.kind) {
    case Kind::Delete: return ERROR_SUCCESS;  // acts when the script is applied only
    case Kind::ForceRemove:                   // removed as a plain key is, as the platform's registrar does
    case Kind::Plain:
    case Kind::NoRemove: break;
    }
    UniqueRegKey key;
    LSTATUS status = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, key.put());
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // nothing to remove
    if (status != ERROR_SUCCESS) return status;
    for (const Key& child : k.subkeys)
        if ((status = remove(key.get(), child))) return status;
    if (k.kind == Kind::NoRemove) return ERROR_SUCCESS;
    std::vector<std::u16string> left;
    if ((status = subkeyNames(key.get(), left))) return status;
    if (!left.empty()) return ERROR_SUCCESS;  // holds keys the script does not name
    key.reset();
    status = RegDeleteKeyW(parent, k.name.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// The whole script as one change of the registry's file: one write, which a process reading the
// file sees whole or not at all. What was applied before a failure is kept, as on the platform.
LSTATUS applyAll(const std::vector<Root>& roots, BOOL doRegister) {
    RegistryChangesTogether changes;
    if (changes.begun() != ERROR_SUCCESS) return changes.begun();
    LSTATUS status = ERROR_SUCCESS;
    for (const Root& root : roots)
        for (const Key& key : root.keys)
            if (status == ERROR_SUCCESS) status = doRegister ? apply(root.key, key) : remove(root.key, key);
    const LSTATUS ended = changes.end();
    return status != ERROR_SUCCESS ? status : ended;
}

// The script's text: single-byte text in the ANSI code page, up to a NUL if it holds one.
bool scriptText(HMODULE module, LPCOLESTR resource, std::u16string& text, HRESULT& failure) {
    HRSRC found = FindResourceW(module, resource, u"REGISTRY");
    const BYTE* bytes = nullptr;
    if (found) bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    if (!bytes) {
        const DWORD error = GetLastError();
        failure = error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
        return false;
    }
    const DWORD size = SizeofResource(module, found);
    const void* nul = std::memchr(bytes, 0, size);
    const std::string narrow(reinterpret_cast<const char*>(bytes),
                             nul ? static_cast<std::size_t>(static_cast<const BYTE*>(nul) - bytes) : size);
    text = standin::widen(narrow.c_str(), CP_ACP);
    return true;
}

bool modulePath(HMODULE module, std::u16string& path, HRESULT& failure) {
    char16_t buffer[4096];
    const DWORD length = GetModuleFileNameW(module, buffer, 4096);
    if (length == 0 || length >= 4096) {
        failure = HRESULT_FROM_WIN32(length ? ERROR_INSUFFICIENT_BUFFER : GetLastError());
        return false;
    }
    path.assign(buffer, length);
    return true;
}

}  // namespace

extern "C" {

HRESULT WINAPI ModuleUpdateRegistryFromResource(ModuleRecord* module, LPCOLESTR resource, BOOL doRegister,
                                                RegistryReplacement* replacements, IUnknown* registrar) {
    if (!module || module->size != sizeof(ModuleRecord)) return E_INVALIDARG;
    if (registrar) return E_NOTIMPL;  // the stand-in runs scripts with its own registrar only
    try {
        HRESULT failure = S_OK;
        std::u16string text, path;
        if (!scriptText(module->resourceInstance, resource, text, failure)) return failure;
        if (!modulePath(module->instance, path, failure)) return failure;
        std::vector<Root> roots;
        try {
            roots = Parser(tokenize(substitute(text, replacements, path))).script();
        } catch (const ScriptError&) {
            return DISP_E_EXCEPTION;
        }
        return hresultFromLStatus(applyAll(roots, doRegister));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // extern "C"
