// The registry's file: the text of a .reg export read into the tree, and written back with every
// line the stand-in does not understand kept as it stands, in its place.
#pragma once

#include <string>
#include <vector>

#include "locked_file.h"
#include "registry_tree.h"

namespace standin {

// The lines of one version of the file, as the writer needs them to keep what it does not
// change: which lines set which values, which name keys, and which it does not understand.
struct RegDocument {
    enum class Encoding { Utf8, Utf8WithMark, Utf16 };
    enum class Kind {
        Kept,     // written as it stands: the header, a comment, a blank line, a line not understood
        Section,  // names a key that the file holds when it has been read
        Value,    // sets a value of the key its section names
    };
    struct Line {
        std::size_t begin = 0, end = 0;  // its bytes in text, line ends included
        Kind kind = Kind::Kept;
        bool effective = false;  // Value: the line whose value the key holds once the file is read
        bool removed = false;    // Value: a later "name"=- removed what it set (or what overrode it)
    };
    // A section line and the lines below it up to the next section line, less the blank and
    // comment lines just above that one, which go with it.
    struct Block {
        std::size_t first = 0, header = 0, contentEnd = 0, end = 0;  // lines: [first, end)
        bool live = false;  // names a key the file holds once read (no later [-key] took it away)
        bool home = false;  // the last live block of its key: where the key's new values go
    };
    Encoding encoding = Encoding::Utf8;
    bool headed = false;  // false: the file is empty or blank
    std::string text;     // the file's text in UTF-8, without a byte order mark
    std::vector<Line> lines;
    std::vector<Block> blocks;  // in the order of the file; lines before the first are kept
    std::string refusal;        // why the file cannot be written back whole; empty when it can
};

// The first line of an export, which the file's first line that is not blank must be (or the
// older format's, REGEDIT4); text that is blank holds no key and is a registry too.
extern const char kRegFileHeader[];
bool isRegistryText(const std::string& text);

// Reads .reg text into tree (keys and values merged in) and, when asked, its document.
void parseRegFile(std::string text, RegTree& tree, RegDocument* document = nullptr);
// The file's new text for tree: the document's lines for what has not changed, new lines for
// what has, and new sections at the end for the keys the document does not hold.
std::string formatRegFile(const RegTree& tree, const RegDocument& document);

// The file behind the registry. Each returns false on a failure, which StandinRegistryFileError
// then reports (the first since clearRegFileError).
void clearRegFileError();

// Reads the file into tree (a fresh one) and its document. A file that does not exist reads as
// an empty registry. A load that fails leaves the tree as it was.
bool loadRegFile(const std::string& path, RegTree& tree, RegDocument& document, FileStamp& stamp);

// Every change of the file happens while this holds the exclusive lock beside it (beside the
// target when the file is a symbolic link).
class RegFileLock {
public:
    bool acquire(const std::string& path);  // waits for other writers; false: reported

private:
    FileLock lock_;
};

// Writes text (from formatRegFile with document) as the file's new version, under the lock, in
// the document's encoding; a symbolic link stays and its target is replaced.
bool saveRegFile(const std::string& path, const std::string& text, const RegDocument& document);

}  // namespace standin
