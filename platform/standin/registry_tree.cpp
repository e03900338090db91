// The registry tree in memory: lookups, ordering and case-insensitive names.
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <chrono>

#include "registry_tree.h"

namespace {
// Keys and values are found by folded names, so lookups ignore case while the spelling as given is
// kept. Callers fold a name first, then pass it to child, value or removeValue; addChild and
// setValue fold for themselves. Edits end in touch, which stamps the key and advances one
// process-wide counter, so equal readings of it mean no touch came between. Only that counter is
// atomic; the keys have no lock here. reconcile merges a freshly read tree into the live one in
// place.
std::atomic<std::uint64_t> generation{1};
void changed() noexcept { generation.fetch_add(1, std::memory_order_acq_rel); }

// Case folding beyond ASCII follows the C library's UTF-8 locale, when there is one.
locale_t foldingLocale() {
    // Created once, on first use, and kept; when it is null, only ASCII letters fold.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}
}  // namespace

namespace standin {

std::uint64_t registryGeneration() noexcept { return generation.load(std::memory_order_acquire); }

char16_t foldCase(char16_t c) noexcept {
    if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    // A surrogate is half a character and has no case of its own, so characters beyond U+FFFF
    // compare exactly.
    if (c >= 0xD800 && c < 0xE000) return c;
    locale_t locale = foldingLocale();
    if (!locale) return c;
    const wint_t lower = towlower_l(static_cast<wint_t>(c), locale);
    return lower < 0x10000 ? static_cast<char16_t>(lower) : c;
}

std::u16string foldCase(const std::u16string& s) {
    std::u16string folded(s);
    for (char16_t& c : folded) c = foldCase(c);
    return folded;
}

RegKey* RegKey::child(const std::u16string& folded) const {
    // Expects a name already folded: "Software" finds nothing, "software" does.
    auto it = children.find(folded);
    return it == children.end() ? nullptr : it->second.get();
}

RegValue* RegKey::value(const std::u16string& folded) {
    for (RegValue& v : values)
        if (v.folded == folded) return &v;
    return nullptr;
}

const RegValue* RegKey::value(const std::u16string& folded) const { return const_cast<RegKey*>(this)->value(folded); }

std::vector<const RegKey*> RegKey::sortedChildren() const {
    std::vector<std::pair<const std::u16string*, const RegKey*>> order;
    order.reserve(children.size());
    for (const auto& [folded, key] : children) order.emplace_back(&folded, key.get());
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
    std::vector<const RegKey*> keys;
    keys.reserve(order.size());
    for (const auto& entry : order) keys.push_back(entry.second);
    return keys;
}

// The caller must know that no child has this folded name: emplace would keep the old child, and
// the returned pointer would outlive the new one.
RegKey* RegKey::addChild(const std::u16string& childName, bool childIsVolatile) {
    auto key = std::make_shared<RegKey>();
    key->name = childName;
    key->parent = this;
    key->isVolatile = childIsVolatile;
    key->touch();
    RegKey* raw = key.get();
    children.emplace(foldCase(childName), std::move(key));
    touch();
    return raw;
}

// An existing value keeps its first spelling and position. The returned reference holds only until
// a value is next inserted or removed.
RegValue& RegKey::setValue(const std::u16string& valueName, DWORD type, std::vector<BYTE> data) {
    const std::u16string folded = foldCase(valueName);
    RegValue* existing = value(folded);
    if (!existing) {
        // Inserting at the lower bound keeps the order: with "a" and "c" present, "B" folds to "b"
        // and lands at index 1.
        auto at = std::lower_bound(values.begin(), values.end(), folded,
                                   [](const RegValue& v, const std::u16string& f) { return v.folded < f; });
        existing = &*values.insert(at, RegValue{valueName, folded, REG_NONE, {}});
    }
    existing->type = type;
    existing->data = std::move(data);
    touch();
    return *existing;
}

bool RegKey::removeValue(const std::u16string& folded) {
    auto it = std::find_if(values.begin(), values.end(), [&](const RegValue& v) { return v.folded == folded; });
    if (it == values.end()) return false;
    values.erase(it);
    touch();
    return true;
}

void RegKey::touch() {
    // FILETIME counts 100 ns intervals since 1601.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // One second after the 1970 epoch gives 1,000,000 µs * 10 + 116444736000000000 =
    // 116444736010000000.
    const ULONGLONG ticks =
        static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) * 10 +
        116444736000000000ULL;
    lastWrite.dwLowDateTime = static_cast<DWORD>(ticks);
    lastWrite.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    changed();  // every change of a key or its values touches it
}

void markDeleted(RegKey& key) {
    key.deleted = true;
    // A handle can keep the key alive after its parent is freed, so the link must not remain.
    key.parent = nullptr;
    for (auto& entry : key.children) markDeleted(*entry.second);
}

namespace {

// Comparing by index relies on both lists being in folded order; a change of spelling alone counts
// as a difference.
bool sameValues(const std::vector<RegValue>& a, const std::vector<RegValue>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].data != b[i].data) return false;
    return true;
}

// Brings one key to the file's (null: the file has no such key); false when the key goes.
bool reconcileKey(RegKey& mine, RegKey* file) {
    if (mine.isVolatile) return true;
    if (file && !sameValues(mine.values, file->values)) {
        mine.values = std::move(file->values);
        mine.touch();
    }
    for (auto it = mine.children.begin(); it != mine.children.end();) {
        if (reconcileKey(*it->second, file ? file->child(it->first) : nullptr)) {
            ++it;
            continue;
        }
        // Marking comes before the erase, which may release the last reference.
        markDeleted(*it->second);
        it = mine.children.erase(it);
        mine.touch();
    }
    if (!file) {
        // If the file lacks A but A\B is volatile, B survives the loop above, so A stays and turns
        // volatile.
        if (mine.children.empty()) return false;
        mine.isVolatile = true;  // kept, in memory only, for the volatile keys below it
        return true;
    }
    for (auto& [folded, key] : file->children) {
        // Already reconciled above, or a volatile key that hides the file's.
        if (mine.children.count(folded)) continue;
        // The old parent belongs to the file's tree and goes with it; links deeper in the subtree
        // stay right.
        key->parent = &mine;
        mine.children.emplace(folded, key);
        mine.touch();
    }
    return true;
}

}  // namespace

void reconcile(RegTree& mine, RegTree& file) {
    reconcileKey(*mine.machine, file.machine.get());
    reconcileKey(*mine.user, file.user.get());
}

RegTree::RegTree() : machine(std::make_shared<RegKey>()), user(std::make_shared<RegKey>()) {
    machine->name = u"HKEY_LOCAL_MACHINE";
    user->name = u"HKEY_CURRENT_USER";
    // The platform's keys that always exist, so that a volatile key made below one stays alone.
    machine->addChild(u"SOFTWARE")->addChild(u"Classes");
    user->addChild(u"Software")->addChild(u"Classes");
    changed();
}

RegTree::~RegTree() { changed(); }

// "a\\b" with two backslashes gives "a" and "b"; an empty path succeeds with no parts.
bool splitPath(const std::u16string& path, std::vector<std::u16string>& parts) {
    parts.clear();
    if (!path.empty() && path[0] == u'\\') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

}  // namespace standin
