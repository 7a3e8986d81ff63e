// The characters that the sequence-file library's readers keep: the plain version.
#include "sequences/seqlib_keep.h"

#include <cstring>

#include "foundation/scan.h"

namespace {

// The non-letter characters kept as sequence symbols.
const char seq_symbols[] = "_.-*?";

struct KeepTable {
    bool keep[256] = {};
    bool other[256] = {};  // neither kept nor blank
    KeepTable() {
        // Starts at 1: strchr finds the terminator of seq_symbols for c = 0, which would mark NUL
        // as kept.
        for (int c = 1; c < 256; c++)
            keep[c] =
                (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || std::strchr(seq_symbols, c);
        // Blank here means is_space; every byte lands in keep, other or neither, never both.
        for (int c = 0; c < 256; c++) other[c] = !keep[c] && !is_space(c);
    }
};
const KeepTable keep_table;

}  // namespace

size_t seqlib_keep_plain(const char *text, size_t length, char *out, size_t *others) {
    size_t n = 0;
    for (size_t i = 0; i < length; i++)
        if (keep_table.keep[static_cast<unsigned char>(text[i])]) out[n++] = text[i];
    // A second pass, made only when others is given; it adds to *others without resetting it, so
    // the caller sets the starting value.
    if (others)
        for (size_t i = 0; i < length; i++)
            *others += keep_table.other[static_cast<unsigned char>(text[i])];
    return n;
}
