#include "tools/report.h"

#include <cstdio>

#include "storage/com_error.h"
#include "storage/text.h"

namespace tool {
namespace {

struct ResultName {
    HRESULT hr;
    const char* name;
};

// The codes a reader, the COM runtime or the registry are likely to give the tool.
const ResultName kResultNames[] = {
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {E_POINTER, "E_POINTER"},
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED"},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL"},
    {HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)"},
};

const char* nameOf(HRESULT hr) {
    for (const ResultName& known : kResultNames)
        if (known.hr == hr) return known.name;
    return nullptr;
}

// For reading: in double quotes, control characters escaped; quotes and backslashes are shown as
// they are, so that a Windows path reads as one.
std::string quotedForReading(const std::string& utf8) {
    std::string s = "\"";
    for (const char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\r') s += "\\r";
        else if (c == '\n') s += "\\n";
        else if (c == '\t') s += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            s += escape;
        } else s += c;
    }
    return s + "\"";
}

std::string jsonString(const std::string& utf8) {
    std::string s = "\"";
    for (const char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"') s += "\\\"";
        else if (c == '\\') s += "\\\\";
        else if (c == '\n') s += "\\n";
        else if (c == '\r') s += "\\r";
        else if (c == '\t') s += "\\t";
        else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            s += escape;
        } else s += c;
    }
    return s + "\"";
}

// A key as the readers give it: VT_I4 a number, VT_BSTR a string, anything else by its type.
std::string textKey(const host::Key& key) {
    if (key.vt() == VT_I4) return std::to_string(key.number());
    if (key.vt() == VT_BSTR) return quotedForReading(key.text().utf8());
    return "(type " + std::to_string(key.vt()) + ")";
}

std::string jsonKey(const host::Key& key) {
    if (key.vt() == VT_I4) return std::to_string(key.number());
    if (key.vt() == VT_BSTR) return jsonString(key.text().utf8());
    return "null";
}

std::string textLocation(const host::Text& location) {
    return location.isNull() ? "(no location)" : quotedForReading(location.utf8());
}

std::string jsonLocation(const host::Text& location) {
    return location.isNull() ? "null" : jsonString(location.utf8());
}

std::string jsonOrNull(const std::string& text) { return text.empty() ? "null" : jsonString(text); }

}  // namespace

std::string describeResult(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(static_cast<ULONG>(hr)));
    const char* name = nameOf(hr);
    return name ? std::string(code) + " " + name : std::string(code);
}

std::string utf8FromAnsi(const std::string& narrow) {
    try {
        const UniqueBstr wide = bstrFromNarrow(narrow.c_str());
        return host::Text::fromBstr(wide.get()).utf8();
    } catch (const ComError&) {
        return narrow;
    }
}

void printText(std::ostream& out, const LoadReport& report) {
    if (!report.loadCalled) return;
    out << utf8FromAnsi(report.file) << ' ' << report.reader << '\n';
    for (const host::Entry& entry : report.entries)
        out << "  " << textKey(entry.key) << ' ' << textLocation(entry.location) << '\n';
    out << "  " << describeResult(*report.result) << '\n';
}

void printJson(std::ostream& out, const LoadReport& report) {
    out << "{\"file\": " << jsonString(utf8FromAnsi(report.file)) << ", \"class\": " << jsonOrNull(report.reader)
        << ", \"result\": " << (report.result ? jsonString(describeResult(*report.result)) : "null");
    if (!report.loaded()) out << ", \"error\": " << jsonString(report.error);
    out << ", \"entries\": [";
    const char* separator = "";
    for (const host::Entry& entry : report.entries) {
        out << separator << "{\"key\": " << jsonKey(entry.key) << ", \"location\": " << jsonLocation(entry.location)
            << '}';
        separator = ", ";
    }
    out << "]}";
}

}  // namespace tool
