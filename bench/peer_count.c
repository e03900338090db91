/* The peer a load through playlist-load is measured against: a general playlist parser
 * (totem-pl-parser) parsing one playlist and counting its entries, printing nothing per entry.
 * Entries are not followed into further playlists ("recurse" off), as our readers never open
 * what an entry names.
 *
 *   peer_count PLAYLIST
 */
#include <stdio.h>

#include <gio/gio.h>
#include <totem-pl-parser.h>

static void countEntry(TotemPlParser* parser, const char* uri, GHashTable* metadata, gpointer count) {
    (void)parser;
    (void)uri;
    (void)metadata;
    ++*(unsigned long*)count;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: peer_count PLAYLIST\n");
        return 2;
    }
    GFile* file = g_file_new_for_commandline_arg(argv[1]);
    char* uri = g_file_get_uri(file);
    TotemPlParser* parser = totem_pl_parser_new();
    g_object_set(parser, "recurse", FALSE, NULL);
    unsigned long count = 0;
    g_signal_connect(parser, "entry-parsed", G_CALLBACK(countEntry), &count);
    const TotemPlParserResult result = totem_pl_parser_parse(parser, uri, FALSE);
    printf("%s: %lu entries, %s\n", argv[1], count, result == TOTEM_PL_PARSER_RESULT_SUCCESS ? "parsed" : "not parsed");
    g_object_unref(parser);
    g_free(uri);
    g_object_unref(file);
    return result == TOTEM_PL_PARSER_RESULT_SUCCESS ? 0 : 1;
}
