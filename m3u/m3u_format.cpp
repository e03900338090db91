#include "m3u/m3u_format.h"

#include "m3u/multi_byte_code_page.h"
#include "m3u/text_stream.h"

namespace {

bool isComment(const char* text) noexcept { return text[0] == '#'; }

}  // namespace

void M3UFormat::read(EntryCycle& entries, const SharedString& location) {
    PlaylistFile file(location.narrow());
    if (!file.isOpen()) return;  // a playlist that cannot be opened adds nothing

    TextStream playlist(file);

    const MultiByteCodePage& codePage = MultiByteCodePage::ofModule();
    char piece[TextStream::kBufferBytes];
    std::size_t length = 0;
    ULONG index = 0;  // counts published entries only
    while (playlist.readPiece(piece, length)) {
        entries.run(
            [&]() -> const char* {
                if (isComment(piece)) return nullptr;  // no cut makes a "#" piece anything else
                codePage.cutLineEnd(piece, length);
                return piece;
            },
            [&](UniqueVariant& key, const char*) { key.setI4(static_cast<LONG>(index++)); });
    }
}
