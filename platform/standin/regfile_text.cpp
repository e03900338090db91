// The text format of a .reg export ("Windows Registry Editor Version 5.00"), in UTF-8. Sections
// name keys from their root, values follow as "name"="text", @= for the default value, dword: for
// a 32-bit number and hex: or hex(type): for anything else; a hex list may go on over lines ending
// in a backslash. "name"=- removes a value and [-key] a key with all below it.
//
// The writer changes only what changed: a line whose value the key still holds is written as it
// stands, a line it does not understand too (a comment, a form of value it does not read, a
// section it cannot place and the lines below it), and new values go at the end of their key's
// last section, new keys at the end of the file. A key that is gone takes its section with it.
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "regfile.h"

namespace standin {
namespace {

using Kind = RegDocument::Kind;

constexpr char oldHeader[] = "REGEDIT4";  // the older export format, read alike

bool isHeader(const std::string& line) { return line == kRegFileHeader || line == oldHeader; }

// ---- writing values ----

std::string escaped(const std::u16string& text) {
    std::string out;
    for (char c : toUtf8(text)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Text that reads back as it was: one NUL at the end, none inside, no line breaks, no lone halves.
bool plainString(const RegValue& v) {
    if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2) return false;
    std::u16string units(v.data.size() / 2, u'\0');
    std::memcpy(units.data(), v.data.data(), v.data.size());
    if (units.back() != 0) return false;
    units.pop_back();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c < 0x20) return false;
        if (c >= 0xD800 && c < 0xDC00 && (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] >= 0xE000))
            return false;
        if (c >= 0xDC00 && c < 0xE000 && (i == 0 || units[i - 1] < 0xD800 || units[i - 1] >= 0xDC00)) return false;
    }
    return true;
}

std::string formatValue(const RegValue& v) {
    std::string line = v.name.empty() ? "@=" : "\"" + escaped(v.name) + "\"=";
    char buffer[16];
    if (plainString(v)) {
        std::u16string units(v.data.size() / 2 - 1, u'\0');
        std::memcpy(units.data(), v.data.data(), units.size() * 2);
        return line + "\"" + escaped(units) + "\"";
    }
    if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD value;
        std::memcpy(&value, v.data.data(), 4);
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(value));
        return line + buffer;
    }
    if (v.type == REG_BINARY) line += "hex:";
    else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", static_cast<unsigned>(v.type));
        line += buffer;
    }
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", v.data[i]);
        line += buffer;
    }
    return line;
}

// ---- reading lines ----

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool endsInContinuation(const std::string& line) {
    return line.size() >= 2 && line.compare(line.size() - 2, 2, ",\\") == 0;
}

// Lines as the format has them, each trimmed, with where its bytes lie in text: a line ending in
// ",\" goes on in the next, and one that goes on past the end of the text ends there.
template <class Visit>
void forEachLine(const std::string& text, std::size_t from, std::size_t to, Visit&& visit) {
    std::string current;
    bool continuing = false;
    std::size_t begin = from;
    for (std::size_t start = from; start < to;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos || end >= to) end = to;
        const std::size_t next = end < to ? end + 1 : to;
        if (!continuing) begin = start, current.clear();
        current += trimmed(text.substr(start, end - start));
        continuing = endsInContinuation(current);
        if (continuing) current.pop_back();
        else visit(begin, next, current);
        start = next;
    }
    if (continuing) visit(begin, to, current);
}

std::string logicalText(const RegDocument& document, std::size_t index) {
    const RegDocument::Line& line = document.lines[index];
    std::string text;
    forEachLine(document.text, line.begin, line.end, [&](std::size_t, std::size_t, const std::string& t) { text = t; });
    return text;
}

// Reads a quoted string at line[pos] (just past the opening quote), undoing \\ and \".
bool readQuoted(const std::string& line, std::size_t& pos, std::string& out) {
    for (; pos < line.size(); ++pos) {
        if (line[pos] == '\\' && pos + 1 < line.size()) out += line[++pos];
        else if (line[pos] == '"') return ++pos, true;
        else out += line[pos];
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Up to eight hexadecimal digits as a number; false for none, more or anything else.
bool readNumber(const std::string& digits, DWORD& value) {
    if (digits.empty() || digits.size() > 8) return false;
    value = 0;
    for (char c : digits) {
        if (hexDigit(c) < 0) return false;
        value = value << 4 | static_cast<DWORD>(hexDigit(c));
    }
    return true;
}

// Bytes of two digits each, separated by commas (a last comma may end the list).
bool readHexBytes(const std::string& text, std::vector<BYTE>& bytes) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        const bool last = comma == std::string::npos;
        if (last) comma = text.size();
        const std::string byte = trimmed(text.substr(start, comma - start));
        if (byte.size() != 2 || hexDigit(byte[0]) < 0 || hexDigit(byte[1]) < 0) return false;
        bytes.push_back(static_cast<BYTE>(hexDigit(byte[0]) << 4 | hexDigit(byte[1])));
        start = last ? text.size() : comma + 1;
    }
    return true;
}

// The value's data after "=": a string, dword:, hex: or hex(type):; false when malformed.
bool readData(const std::string& text, DWORD& type, std::vector<BYTE>& data) {
    if (!text.empty() && text[0] == '"') {
        std::size_t pos = 1;
        std::string value;
        if (!readQuoted(text, pos, value) || pos != text.size()) return false;
        std::u16string units = fromUtf8(value);
        units += u'\0';
        type = REG_SZ;
        data.resize(units.size() * 2);
        std::memcpy(data.data(), units.data(), data.size());
        return true;
    }
    if (text.rfind("dword:", 0) == 0) {
        DWORD value = 0;
        if (!readNumber(text.substr(6), value)) return false;
        type = REG_DWORD;
        data.resize(4);
        std::memcpy(data.data(), &value, 4);
        return true;
    }
    const std::size_t colon = text.find(':');
    if (text.rfind("hex", 0) != 0 || colon == std::string::npos) return false;
    type = REG_BINARY;
    // hex(N): with the type in hexadecimal
    if (colon > 3 && (text[3] != '(' || text[colon - 1] != ')' || !readNumber(text.substr(4, colon - 5), type)))
        return false;
    return readHexBytes(text.substr(colon + 1), data);
}

// One value line: what it sets, or that it removes its value (a "-" for data).
struct ValueLine {
    enum { Malformed, Sets, Removes } what = Malformed;
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

ValueLine readValueLine(const std::string& line) {
    ValueLine v;
    std::string name;
    std::size_t pos = 1;
    if (line[0] != '@' && !readQuoted(line, pos, name)) return v;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return v;
    const std::string data = trimmed(line.substr(pos + 1));
    v.name = fromUtf8(name);
    if (data == "-") v.what = ValueLine::Removes;
    else if (readData(data, v.type, v.data)) v.what = ValueLine::Sets;
    return v;
}

// ---- sections ----

// The root a section's path begins with and the keys below it; false for a root the registry
// does not hold.
bool sectionPath(const std::string& path, bool& machine, std::vector<std::u16string>& parts) {
    if (!splitPath(fromUtf8(path), parts) || parts.empty()) return false;
    const std::u16string root = foldCase(parts.front());
    parts.erase(parts.begin());
    machine = true;
    if (root == u"hkey_classes_root" || root == u"hkcr") parts.insert(parts.begin(), {u"SOFTWARE", u"Classes"});
    else if (root == u"hkey_current_user" || root == u"hkcu") machine = false;
    else if (root != u"hkey_local_machine" && root != u"hklm") return false;
    return true;
}

// The key below `key` at parts, or null; `create` makes the keys missing on the way.
RegKey* keyAt(RegKey* key, const std::vector<std::u16string>& parts, bool create) {
    for (const std::u16string& part : parts) {
        RegKey* next = key->child(foldCase(part));
        if (!next && !create) return nullptr;
        key = next ? next : key->addChild(part);
    }
    return key;
}

// The key a section names (made as needed when `create`); null for a root the registry does not hold.
RegKey* sectionKey(RegTree& tree, const std::string& path, bool create) {
    bool machine;
    std::vector<std::u16string> parts;
    if (!sectionPath(path, machine, parts)) return nullptr;
    return keyAt(machine ? tree.machine.get() : tree.user.get(), parts, create);
}

// Where a section of the file lands in a tree that is written out.
struct Placed {
    const RegKey* key = nullptr;  // null: the tree no longer has the key
    bool inVolatile = false;      // the path goes through a volatile key, which hides the file's as it is
};

Placed placeSection(const RegTree& tree, const std::string& path) {
    Placed placed;
    bool machine;
    std::vector<std::u16string> parts;
    if (!sectionPath(path, machine, parts)) return placed;
    const RegKey* key = machine ? tree.machine.get() : tree.user.get();
    for (const std::u16string& part : parts) {
        key = key->child(foldCase(part));
        if (!key) return placed;
        if (key->isVolatile) return placed.inVolatile = true, placed;
    }
    placed.key = key;
    return placed;
}

// The text between [ and the last ]; false when the line has no ].
bool sectionText(const std::string& line, std::string& path) {
    const std::size_t close = line.rfind(']');
    if (close == std::string::npos) return false;
    path = line.substr(1, close - 1);
    return true;
}

// ---- reading the file ----

class Reader {
public:
    Reader(RegTree& tree, RegDocument* document) : tree_(tree), document_(document) {}

    void read(std::string text) {
        bool seenContent = false;
        forEachLine(text, 0, text.size(), [&](std::size_t begin, std::size_t end, const std::string& line) {
            const Kind kind = readLine(line, seenContent);
            if (!line.empty() && line[0] != ';') {
                seenContent = true;
                contentEnd_ = lines_.size() + 1;
            }
            if (!document_) return;
            lines_.push_back(RegDocument::Line{begin, end, kind, false, false});
            removedAt_.push_back(false);
            overriddenBy_.push_back(none);
        });
        if (document_) finish(std::move(text));
    }

private:
    Kind readLine(const std::string& line, bool seenContent) {
        if (line.empty() || line[0] == ';') return Kind::Kept;
        if (!seenContent) headed_ = isHeader(line);
        // no name can hold a NUL: a section line with one names no key the registry calls can reach
        const bool damaged = line.find('\0') != std::string::npos;
        if (line[0] == '[') return section(line, damaged);
        if (!current_ || damaged || (line[0] != '"' && line[0] != '@')) return Kind::Kept;
        ValueLine v = readValueLine(line);
        if (v.what == ValueLine::Malformed) return Kind::Kept;
        const RegValue* before = current_->value(foldCase(v.name));
        if (document_ && before && before->origin) {
            if (v.what == ValueLine::Removes) removedAt_[before->origin - 1] = true;
            else overriddenBy_[before->origin - 1] = lines_.size();
        }
        if (v.what == ValueLine::Removes) {
            current_->removeValue(foldCase(v.name));
            return Kind::Kept;
        }
        current_->setValue(v.name, v.type, std::move(v.data)).origin = lines_.size() + 1;
        return Kind::Value;
    }

    // A section line begins a block; the blank and comment lines just above it go with it.
    Kind section(const std::string& line, bool damaged) {
        startBlock();
        current_ = nullptr;
        std::string path;
        if (damaged || !sectionText(line, path)) return Kind::Kept;
        if (line.size() > 1 && line[1] == '-') {
            removeKey(path.substr(1));
            return Kind::Kept;
        }
        current_ = sectionKey(tree_, path, true);
        if (!current_) return Kind::Kept;
        if (document_) keys_.back() = current_;
        return Kind::Section;
    }

    void startBlock() {
        if (!document_) return;
        closeBlock(contentEnd_);
        RegDocument::Block block;
        block.first = contentEnd_;
        block.header = lines_.size();
        document_->blocks.push_back(block);
        keys_.push_back(nullptr);
    }

    void closeBlock(std::size_t end) {
        if (document_->blocks.empty()) return;
        RegDocument::Block& last = document_->blocks.back();
        last.end = end;
        last.contentEnd = std::min(end, std::max(contentEnd_, last.header + 1));
    }

    // The key is kept (as deleted) while the file is read: a block that named it is told from one
    // that names a key of the same name made afterwards.
    void removeKey(const std::string& path) {
        RegKey* key = sectionKey(tree_, path, false);
        RegKey* parent = key ? key->parent : nullptr;
        if (!parent) return;
        auto it = parent->children.find(foldCase(key->name));
        removed_.push_back(it->second);
        parent->children.erase(it);
        markDeleted(*key);
    }

    void finish(std::string text) {
        closeBlock(lines_.size());
        std::unordered_set<const RegKey*> seen;
        for (std::size_t b = document_->blocks.size(); b-- > 0;) {
            RegDocument::Block& block = document_->blocks[b];
            block.live = keys_[b] && !keys_[b]->deleted;
            block.home = block.live && seen.insert(keys_[b]).second;
        }
        markEffective(*tree_.machine);
        markEffective(*tree_.user);
        // A line another overrode shares the fate of the last in its chain; each points later.
        for (std::size_t i = lines_.size(); i-- > 0;)
            lines_[i].removed = removedAt_[i] || (overriddenBy_[i] != none && lines_[overriddenBy_[i]].removed);
        document_->headed = headed_;
        document_->text = std::move(text);
        document_->lines = std::move(lines_);
    }

    void markEffective(const RegKey& key) {
        for (const RegValue& v : key.values)
            if (v.origin) lines_[v.origin - 1].effective = true;
        for (const auto& entry : key.children) markEffective(*entry.second);
    }

    RegTree& tree_;
    RegDocument* document_;
    RegKey* current_ = nullptr;
    bool headed_ = false;
    std::size_t contentEnd_ = 0;  // just after the last line that is neither blank nor a comment
    static constexpr std::size_t none = ~std::size_t{0};
    std::vector<bool> removedAt_;            // a "name"=- removed the value this line set
    std::vector<std::size_t> overriddenBy_;  // the next line that set the same value, or none
    std::vector<RegDocument::Line> lines_;
    std::vector<RegKey*> keys_;                     // the key each block named, as the file is read
    std::vector<std::shared_ptr<RegKey>> removed_;  // keys that a [-key] took away
};

// ---- writing the file ----

// Which of the keys that always exist a key is: 0 a root, 1 its Software, 2 Software\Classes; -1 none.
int alwaysThere(const RegKey& key, int parentLevel) {
    const std::u16string name = foldCase(key.name);
    if (parentLevel == 0 && name == u"software") return 1;
    if (parentLevel == 1 && name == u"classes") return 2;
    return -1;
}

class Writer {
public:
    Writer(const RegTree& tree, const RegDocument& document) : tree_(tree), document_(document) {}

    std::string write() {
        const std::size_t preamble = document_.blocks.empty() ? document_.lines.size() : document_.blocks[0].first;
        kept(0, preamble);
        for (const RegDocument::Block& block : document_.blocks) writeBlock(block);
        newKeys(*tree_.machine, "HKEY_LOCAL_MACHINE", 0);
        newKeys(*tree_.user, "HKEY_CURRENT_USER", 0);
        if (document_.headed || !generated_) return std::move(out_);
        return std::string(kRegFileHeader) + "\r\n\r\n" + out_;
    }

private:
    void kept(std::size_t from, std::size_t to) {
        if (from >= to) return;
        const std::size_t begin = document_.lines[from].begin;
        out_.append(document_.text, begin, document_.lines[to - 1].end - begin);
    }

    // A line of its own: the text before it ends its line first, and a hex list left going on at
    // the end of the file is ended by a blank line, as the end of the file ended it.
    void add(const std::string& line) {
        if (!out_.empty()) {
            if (out_.back() != '\n') out_ += "\r\n";
            const std::size_t end = out_.size() - 1;  // the last line's \n
            const std::size_t before = end == 0 ? std::string::npos : out_.rfind('\n', end - 1);
            const std::size_t start = before == std::string::npos ? 0 : before + 1;
            if (endsInContinuation(trimmed(out_.substr(start, end - start)))) out_ += "\r\n";
        }
        out_ += line;
        out_ += "\r\n";
        generated_ = true;
    }

    void writeBlock(const RegDocument::Block& block) {
        const RegDocument::Line& head = document_.lines[block.header];
        if (head.kind != Kind::Section || !block.live) return kept(block.first, block.end);
        std::string path;
        sectionText(logicalText(document_, block.header), path);
        const Placed placed = placeSection(tree_, path);
        if (placed.inVolatile) return kept(block.first, block.end);
        if (!placed.key) return;  // the key is gone, and its section with it
        kept(block.first, block.header + 1);
        for (std::size_t i = block.header + 1; i < block.contentEnd; ++i) writeLine(i, *placed.key);
        if (block.home) {
            for (const RegValue& v : placed.key->values)
                if (written_.insert(&v).second) add(formatValue(v));
            placedKeys_.insert(placed.key);
        }
        for (std::size_t i = block.contentEnd; i < block.end; ++i) writeLine(i, *placed.key);
    }

    // A value line as it stands while the key holds the value it reads as; otherwise the value as
    // the key now holds it, or nothing when the key no longer holds one of that name. A line that
    // another of the same value overrode stays while the key holds the value.
    void writeLine(std::size_t index, const RegKey& key) {
        const RegDocument::Line& line = document_.lines[index];
        if (line.kind != Kind::Value || line.removed) return kept(index, index + 1);
        const ValueLine read = readValueLine(logicalText(document_, index));
        const RegValue* now = key.value(foldCase(read.name));
        if (!now) return;
        if (!line.effective) return kept(index, index + 1);
        written_.insert(now);
        // (a name differs in case only where an earlier line of the value gave the name it keeps)
        if (now->type == read.type && now->data == read.data) kept(index, index + 1);
        else add(formatValue(*now));
    }

    // Keys that no section of the document holds, each with a section at the end of the file; a
    // key without values that keys below it imply, or one that always exists, needs none.
    void newKeys(const RegKey& key, const std::string& path, int level) {
        if (key.isVolatile) return;
        if (!placedKeys_.count(&key) && needsSection(key, level >= 0)) {
            const bool afterBlank = out_.empty() ||
                                    (out_.size() >= 2 && out_.compare(out_.size() - 2, 2, "\n\n") == 0) ||
                                    (out_.size() >= 3 && out_.compare(out_.size() - 3, 3, "\n\r\n") == 0);
            if (!afterBlank) add("");  // sections apart, as an export has them
            add("[" + path + "]");
            for (const RegValue& v : key.values)
                if (written_.insert(&v).second) add(formatValue(v));
            out_ += "\r\n";
        }
        for (const RegKey* child : key.sortedChildren())
            newKeys(*child, path + "\\" + toUtf8(child->name), alwaysThere(*child, level));
    }

    static bool needsSection(const RegKey& key, bool alwaysExists) {
        if (!key.values.empty()) return true;
        for (const auto& entry : key.children)
            if (!entry.second->isVolatile) return false;
        return !alwaysExists;
    }

    const RegTree& tree_;
    const RegDocument& document_;
    std::string out_;
    bool generated_ = false;
    std::unordered_set<const RegValue*> written_;
    std::unordered_set<const RegKey*> placedKeys_;
};

}  // namespace

const char kRegFileHeader[] = "Windows Registry Editor Version 5.00";

bool isRegistryText(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return true;
    const std::size_t end = text.find('\n', start);
    const std::string first = trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    return isHeader(first);
}

void parseRegFile(std::string text, RegTree& tree, RegDocument* document) {
    Reader(tree, document).read(std::move(text));
}

std::string formatRegFile(const RegTree& tree, const RegDocument& document) { return Writer(tree, document).write(); }

}  // namespace standin
