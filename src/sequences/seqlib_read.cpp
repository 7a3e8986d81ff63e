// The readers of the sequence-file library: one entry of a file in any readable format, the next
// entry of an open input, or the list of every entry's ID. Line formats are read line by line
// with a push-back of one line; the whole-file formats (interleaved alignments and the like) are
// read in one pass into a list of entries kept with the input.
#include "sequences/seqlib_read.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sequences/seqio.h"
#include "sequences/seqlib_keep.h"
#include "sequences/seqlib.h"
#include "sequences/seqlib_keep_fast.h"
#include "sequences/seqlib_write.h"
#include "foundation/errors.h"
#include "foundation/input_files.h"
#include "foundation/reader.h"
#include "foundation/scan.h"

// A run of an entry's characters in the letter pool of its entries.
struct LetterPiece {
    char *data;
    size_t length;
};

// One entry of a whole-file format.
struct SeqLibEntry {
    std::string id;                   // ID line
    std::string info;                 // text of its listing line
    std::string letters;              // accepted characters
    std::vector<LetterPiece> pieces;  // accepted characters in the pool, after letters
    size_t room = 0;                  // kept for it in the pool after its last piece
    int64_t counted = 0;              // letters counted (sequential layouts)
};

// Characters of entries in blocks that never move, each entry's in a few runs (pieces): an entry
// grows in the room kept after its last run or in a new run, and is never moved or copied while
// the file is read.
struct LetterPool {
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used = 0;  // of the last block
    size_t size = 0;
};

struct SeqLibEntries {
    short format = 0;
    int skiplines = 0;
    short error = SEQERR_NONE;  // error of the whole read (-2 no entries)
    LetterPool pool;            // where the entries' pieces are
    std::vector<SeqLibEntry> list;
    std::string refusal;  // the message of SEQERR_PHYLIP_OPTIONS
};

namespace {

// First capacity of the letter buffer (it doubles as needed).
constexpr int64_t LETTERS_START = 4096;
// Unused room a returned letter buffer may keep before it is shrunk to its letters.
constexpr int64_t LETTERS_SLACK = 64;
// Size of the blocks of a letter pool (a line longer than that gets a block of its own).
constexpr size_t LETTER_POOL_BLOCK = size_t(1) << 20;
// Width of a Phylip name; the data begin in the column after it.
constexpr size_t PHYLIP_NAME_WIDTH = 10;
// Most room a Phylip row is given in the pool ahead of its characters (phylip_append).
constexpr size_t PHYLIP_ROOM_MAX = size_t(1) << 16;
// Rows of an interleaved Phylip file whose place in the pool is fetched before their lines come,
// and the bytes fetched at a time.
constexpr size_t PHYLIP_ROWS_AHEAD = 8;
constexpr size_t CACHE_LINE = 64;
// Olsen data begin this many columns after the start of the entry's name.
constexpr size_t OLSEN_DATA_OFFSET = 10;
// An Olsen entry's data end this many columns before a further occurrence of its name.
constexpr size_t OLSEN_NAME_GAP = 2;
// Column of an EMBL entry's name, after "ID   ", and of a GenBank one's, after "LOCUS" and blanks.
constexpr size_t EMBL_ID_COLUMN = 5;
constexpr size_t GENBANK_ID_COLUMN = 12;

// Digit d of Olsen data becomes the (d+1)-th character of this text.
const char digit_substitutes[] = "~!@#$%^&*(";

bool is_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool isAnyChar(unsigned char c) {
    return c < 128;
}

// "//" at the start of a line, where every writer puts it: the end of a GenBank, EMBL or DNA
// Strider entry, and the separator of an MSF file's names and rows. A "//" elsewhere in a line
// (a URL in a comment or a feature note) is text.
bool end_line(const char *line) {
    return starts_with(line, "//");
}
bool holds(const char *line, const char *text) {
    return strstr(line, text) != nullptr;
}
bool blank_text(const char *text, size_t length) {
    for (size_t i = 0; i < length; i++)
        if (!is_space(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// Growing buffer of the entry's characters (or of the listing).
struct Letters {
    char *data = nullptr;
    int64_t length = 0;
    int64_t capacity = 0;
    void reserve(int64_t extra) {
        if (length + extra + 1 <= capacity) return;
        int64_t cap = capacity ? capacity : LETTERS_START;
        while (cap < length + extra + 1) cap *= 2;
        data = static_cast<char *>(mem_realloc(data, static_cast<size_t>(cap)));
        capacity = cap;
    }
};

char empty_line[1] = {0};

enum EndTest {
    END_IG,
    END_STRIDER,
    END_PIR,
    END_GENBANK,
    END_NBRF,
    END_PEARSON,
    END_EMBL,
    END_ZUKER,
    END_FITCH
};

// The state of one reading.
struct State {
    SeqLibInput *in = nullptr;
    InputReader *r = nullptr;
    int wanted = 1;  // -1: listing
    short error = SEQERR_NONE;
    int count = 0;  // entries seen
    Letters seq;
    const char *filename = nullptr;
    std::string id;
    bool all_done = false;
    bool entry_done = false;
    bool storing = false;
    bool listing_any = false;  // the acceptor takes any character (listing text)
    bool eof = false;
    char *line = empty_line;  // current line, in place in the reader
    size_t len = 0;
};

// The next line (in place; trailing NUL bytes removed); false and an empty line at the
// end of the stream.
bool get_line(State &st) {
    char *text = nullptr;
    size_t n = 0;
    if (!reader_line(st.r, &text, &n)) {
        st.line = empty_line;
        st.len = 0;
        st.eof = true;
        return false;
    }
    while (n > 0 && text[n - 1] == '\0') text[--n] = '\0';
    st.line = text;
    st.len = n;
    st.eof = false;
    return true;
}

void unget_line(State &st) {
    reader_unget_line(st.r);
}

bool current_blank(const State &st) {
    return blank_text(st.line, st.len);
}

// The text of the current line from a column on ("" past its end).
std::string column_text(const State &st, size_t column) {
    return column < st.len ? std::string(st.line + column, st.len - column) : std::string();
}

// addseq: appends the accepted characters of the text when storing.
// The entry being stored holds all its caller keeps of it (SeqLibInput::keep_at_most).
bool kept_enough(const State &st) {
    return st.storing && st.in && st.in->keep_at_most > 0 && st.seq.length >= st.in->keep_at_most;
}

void add_seq(State &st, const char *text, size_t length) {
    if (!st.storing) return;
    if (st.in && st.in->keep_at_most > 0) {
        int64_t room = st.in->keep_at_most - st.seq.length;
        if (room <= 0) return;
        if (static_cast<int64_t>(length) > room) length = static_cast<size_t>(room);
    }
    st.seq.reserve(static_cast<int64_t>(length + SEQLIB_KEEP_SLACK));
    char *out = st.seq.data + st.seq.length;
    if (st.listing_any) {
        for (size_t i = 0; i < length; i++)
            if (isAnyChar(static_cast<unsigned char>(text[i]))) *out++ = text[i];
        st.seq.length = out - st.seq.data;
    } else {
        st.seq.length += static_cast<int64_t>(seqlib_keep_fast(text, length, out));
    }
}

// addinfo: in listing mode, one line " %d)  %s\n" for the current entry.
void add_info(State &st, const std::string &text) {
    if (st.wanted != -1) return;
    size_t skip = 0;
    while (skip < text.size() && text[skip] == ' ') skip++;
    std::string entry = " " + std::to_string(st.count) + ")  " + text.substr(skip) + "\n";
    bool storing = st.storing;
    st.storing = true;
    st.listing_any = true;
    add_seq(st, entry.c_str(), entry.size());
    st.listing_any = false;
    st.storing = storing;
}

// An NBRF annotation line (as in PIR's full entries): a letter, then ';' ("C;Species: ...",
// "R;Evans, M.J.; ...", "F;2-105/Product: ..."). No residue line has ';' as its second character.
bool annotation_line(const State &st) {
    return st.len >= 2 && is_letter(static_cast<unsigned char>(st.line[0])) && st.line[1] == ';';
}

struct EndResult {
    bool ends = false;
    bool keep = false;
    bool push = false;
    bool skip = false;  // the line does not end the entry and holds no residues
};

EndResult end_test(State &st, EndTest test) {
    EndResult e;
    const char *s = st.line;
    switch (test) {
        case END_IG:
            if (strchr(s, ';')) {
                e.ends = true;
                e.push = true;
            } else if (strchr(s, '1') || strchr(s, '2')) {
                e.ends = true;
                e.keep = true;
            }
            break;
        case END_STRIDER: e.ends = end_line(s); break;
        case END_PIR:
            if (starts_with(s, "///"))
                e.ends = true;
            else if (starts_with(s, "ENTRY"))
                e.ends = e.push = true;
            break;
        case END_GENBANK:
            if (end_line(s))
                e.ends = true;
            else if (starts_with(s, "LOCUS"))
                e.ends = e.push = true;
            break;
        case END_NBRF: {
            char *star = strchr(st.line, '*');
            if (annotation_line(st)) {
                // Annotation comes before the residues, but may stand among them when the line
                // before it went on (a wrapped annotation line, read as residues).
                e.skip = true;
            } else if (star) {
                *star = '\0';
                st.len = static_cast<size_t>(star - st.line);
                e.ends = e.keep = true;
            } else if (s[0] == '>') {
                e.ends = e.push = true;
            }
            break;
        }
        case END_PEARSON:
            e.ends = e.push = s[0] == '>';
            e.skip = s[0] == ';';  // a comment line
            break;
        case END_EMBL:
            if (end_line(s))
                e.ends = true;
            else if (starts_with(s, "ID   "))
                e.ends = e.push = true;
            break;
        case END_ZUKER: e.ends = e.push = s[0] == '('; break;
        case END_FITCH: e.ends = e.push = s[0] != ' '; break;
    }
    return e;
}

// Starts an entry: counts it and decides whether its characters are kept.
void begin_entry(State &st) {
    st.count++;
    st.storing = st.wanted != -1 && st.count == st.wanted;
    if (st.storing) st.seq.length = 0;
}

// Ends an entry: listing line, or all done when it was the wanted one (the ending line then
// pushed back when asked).
void end_entry(State &st, bool push) {
    if (st.wanted == -1) {
        add_info(st, st.id);
        return;
    }
    st.all_done = st.count == st.wanted;
    if (st.all_done && push && !st.eof) unget_line(st);
}

// readLoop: reads the lines of one entry up to the line the end test stops at.
void read_loop(State &st, bool add_first, EndTest test) {
    begin_entry(st);
    if (add_first) add_seq(st, st.line, st.len);
    EndResult e;
    do {
        get_line(st);
        st.entry_done = st.eof;
        e = st.eof ? EndResult{true, false, false} : end_test(st, test);
        if (e.ends) st.entry_done = true;
        if (st.entry_done && !e.keep) break;
        if (!e.skip) add_seq(st, st.line, st.len);  // nothing unless storing
    } while (!st.entry_done && !kept_enough(st));
    end_entry(st, e.push);
}

// An entry without sequence lines (GenBank, EMBL or PIR entry that ends before its sequence).
void empty_entry(State &st, bool push) {
    begin_entry(st);
    end_entry(st, push);
}

// Reads lines until the current one passes the test (the current line is tested first).
template <typename Test>
void skip_to(State &st, Test test) {
    while (!st.eof && !test()) get_line(st);
}

// ---------------------------------------------------------------------------------------------
// Line formats
// ---------------------------------------------------------------------------------------------

void read_ig(State &st) {
    bool need_next = false;
    while (!st.all_done) {
        if (need_next) get_line(st);
        for (;;) {
            if (st.eof) break;
            for (size_t i = 0; i < st.len && static_cast<unsigned char>(st.line[i]) < ' '; i++)
                st.line[i] = ' ';
            if (!current_blank(st) && st.line[0] != ';') break;
            get_line(st);
        }
        if (st.eof) {
            st.all_done = true;
            break;
        }
        st.id.assign(st.line, st.len);
        read_loop(st, false, END_IG);
        need_next = true;
        if (st.eof) st.all_done = true;
    }
}

// GenBank and EMBL: entry head line, sequence after a marker line, "//" at the end.
void read_gb_embl(State &st, bool embl) {
    const char *head = embl ? "ID   " : "LOCUS";
    // The line before the residues: EMBL's "SQ   Sequence 79 BP; ..." (a blank or a tab after SQ)
    // or a bare "SQ".
    auto marker = [&] {
        return embl ? starts_with(st.line, "SQ") &&
                          (st.line[2] == '\0' || st.line[2] == ' ' || st.line[2] == '\t')
                    : starts_with(st.line, "ORIGIN");
    };
    skip_to(st, [&] { return st.len > 0 && starts_with(st.line, head); });
    while (!st.all_done && !st.eof) {
        if (embl) {
            st.id = column_text(st, EMBL_ID_COLUMN);
        } else {
            // The name is the first word after LOCUS, in column 12 or, when long, before it; a
            // line without one (blanks up to the length) keeps its text from column 12.
            size_t start = strlen(head);
            while (start < GENBANK_ID_COLUMN && start < st.len &&
                   is_space(static_cast<unsigned char>(st.line[start])))
                start++;
            st.id = column_text(st, start);
        }
        if (embl) {
            // New-style IDs end their first word in ';': decided by the file's first entry.
            size_t word = st.id.find_first_of(" \t");
            if (word == std::string::npos) word = st.id.size();
            if (st.in->embl_semicolon < 0)
                st.in->embl_semicolon = word > 0 && st.id[word - 1] == ';' ? 1 : 0;
            if (st.in->embl_semicolon == 1 && word > 0 && st.id[word - 1] == ';')
                st.id.erase(word - 1, 1);
        }
        bool has_sequence = false;
        while (get_line(st)) {
            if (marker()) {
                has_sequence = true;
                break;
            }
            if (end_line(st.line) || starts_with(st.line, head)) break;
        }
        if (has_sequence)
            read_loop(st, false, embl ? END_EMBL : END_GENBANK);
        else
            empty_entry(st, !st.eof && starts_with(st.line, head));
        if (!st.all_done) skip_to(st, [&] { return st.len > 0 && starts_with(st.line, head); });
        if (st.eof) st.all_done = true;
    }
}

// Residue letters of one case, with '-', '.', '*' and blanks among them, and at least one
// letter. 'J' and 'O', which the protein and nucleotide alphabets lack, belong to text ("1
// HYPOTHETICAL PROTEIN").
bool residue_text(const char *text, size_t length) {
    bool upper = false, lower = false;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 'J' || c == 'O' || c == 'j' || c == 'o') return false;
        if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c != '-' && c != '.' && c != '*' && !is_space(c))
            return false;
    }
    return upper != lower;
}

// A line that plainly is residues after their position number: blanks, the number (1 with
// first_only), blanks, then residue text ("1 MKVLAWGHPE", "     31 P N L H G").
bool numbered_residues(const State &st, bool first_only) {
    size_t i = 0;
    while (i < st.len && is_space(static_cast<unsigned char>(st.line[i]))) i++;
    size_t digits = i;
    while (i < st.len && is_digit(static_cast<unsigned char>(st.line[i]))) i++;
    if (i == digits || (first_only && (i - digits != 1 || st.line[digits] != '1')) || i >= st.len ||
        !is_space(static_cast<unsigned char>(st.line[i])))
        return false;
    return residue_text(st.line + i, st.len - i);
}

// The line after an NBRF head is its title, as the format defines and every writer makes it
// ("2-oxoglutarate dehydrogenase", "16S ribosomal RNA gene"). It is read as the first line of
// residues only where it plainly is one, numbered 1 ("1 MKVLAWGHPE MSTQAAKLEV").
bool title_is_sequence(const State &st) {
    return numbered_residues(st, true);
}

// The line after a reference line (R;) is its citation ("Proc. Natl. Acad. Sci. U.S.A. 85,
// 9625-9629, 1988", "3 Biotech 5, 1-10, 2015") unless it is the next entry's head or plainly
// residues: it holds the entry's '*', residues after their position number, or one word of
// residue text ("MKVLAAGGHHEE"; a citation of one word, as "Unpublished", is of two cases).
bool citation_line(const State &st) {
    if (st.line[0] == '>' || memchr(st.line, '*', st.len) || numbered_residues(st, false))
        return false;
    size_t i = 0, end = st.len;
    while (i < end && is_space(static_cast<unsigned char>(st.line[i]))) i++;
    while (end > i && is_space(static_cast<unsigned char>(st.line[end - 1]))) end--;
    bool one_word = !memchr(st.line + i, ' ', end - i) && !memchr(st.line + i, '\t', end - i);
    return !(one_word && residue_text(st.line + i, end - i));
}

// Passes over the annotation lines between an NBRF title and its residues, the blank lines among
// them, and the citation line after each reference line.
void skip_annotation(State &st) {
    bool citation_next = false;
    while (get_line(st)) {
        if (current_blank(st)) continue;
        if (annotation_line(st)) {
            citation_next = st.line[0] == 'R';
        } else if (citation_next && citation_line(st)) {
            citation_next = false;
        } else {
            unget_line(st);
            return;
        }
    }
}

void read_nbrf(State &st) {
    while (!st.all_done) {
        skip_to(st, [&] { return st.line[0] == '>'; });
        if (st.eof) break;
        bool nbrf_head = st.len > 3 && st.line[3] == ';';
        st.id = column_text(st, nbrf_head ? 4 : 1);
        // Only an NBRF head (">P1;") has a title line after it, and annotation after that; a '>'
        // there is the next entry's head (an entry without a title). Other heads (files that the
        // position numbers of their lines made NBRF) are followed by sequence lines at once.
        if (nbrf_head && get_line(st)) {
            bool next_head = st.line[0] == '>';
            bool residues = !next_head && title_is_sequence(st);
            // A title line that is itself annotation is passed over with the rest of it.
            bool annotation = !next_head && !residues && annotation_line(st);
            if (next_head || residues || annotation) unget_line(st);
            if (!next_head && !residues) skip_annotation(st);
        }
        read_loop(st, false, END_NBRF);
        if (!st.all_done) skip_to(st, [&] { return st.line[0] == '>'; });
        if (st.eof) st.all_done = true;
    }
}

void read_pearson(State &st) {
    while (!st.all_done) {
        skip_to(st, [&] { return st.line[0] == '>'; });
        if (st.eof) break;
        st.id = column_text(st, 1);
        read_loop(st, false, END_PEARSON);
        if (st.eof) st.all_done = true;
    }
}

void read_zuker(State &st) {
    while (!st.all_done) {
        skip_to(st, [&] { return st.line[0] == '('; });
        if (st.eof) break;
        get_line(st);
        st.id = column_text(st, 6);
        read_loop(st, false, END_ZUKER);
        if (st.eof) st.all_done = true;
    }
}

void read_pir(State &st) {
    while (!st.all_done) {
        skip_to(st, [&] { return holds(st.line, "ENTRY") || holds(st.line, "SEQUENCE"); });
        if (st.eof) break;
        st.id = column_text(st, 16);
        bool has_sequence = false;
        for (;;) {
            if (starts_with(st.line, "SEQUENCE")) {
                has_sequence = true;
                break;
            }
            if (!get_line(st)) break;
            if (starts_with(st.line, "///") || starts_with(st.line, "ENTRY")) break;
        }
        if (has_sequence)
            read_loop(st, false, END_PIR);
        else
            empty_entry(st, !st.eof && starts_with(st.line, "ENTRY"));
        if (!st.all_done) skip_to(st, [&] { return st.len > 0 && starts_with(st.line, "ENTRY"); });
        if (st.eof) st.all_done = true;
    }
}

void read_strider(State &st) {
    bool need_next = false;
    while (!st.all_done) {
        if (need_next) get_line(st);
        skip_to(st, [&] { return !current_blank(st); });
        std::string id, fallback, first;
        bool have = false;
        int comments = 0;
        while (!st.eof && st.line[0] == ';') {
            if (starts_with(st.line, "; DNA sequence  ")) {
                id = column_text(st, 16);
                have = true;
            } else if (comments == 0) {
                first = column_text(st, 1);
            } else if (comments == 1) {
                fallback = column_text(st, 1);
            }
            comments++;
            get_line(st);
        }
        if (st.eof) {
            st.all_done = true;
            break;
        }
        st.id = have ? id : comments > 1 ? fallback : first;
        read_loop(st, true, END_STRIDER);
        need_next = true;
        if (st.eof) st.all_done = true;
    }
}

void read_fitch(State &st) {
    st.id.assign(st.line, st.len);
    get_line(st);
    bool first = true;
    while (!st.all_done) {
        if (!first) st.id.assign(st.line, st.len);
        read_loop(st, first, END_FITCH);
        if (st.eof) st.all_done = true;
        first = false;
    }
}

void read_gcg(State &st) {
    while (!st.all_done && !st.eof) {
        if (!(holds(st.line, "..") && holds(st.line, "Check:"))) {
            get_line(st);
            continue;
        }
        begin_entry(st);
        const char *cut = strstr(st.line, "  Length: ");
        if (!cut) cut = strstr(st.line, "..");
        // The name is the first word: blanks and '>' before it are no part of it.
        const char *name = st.line;
        while (name < cut && (is_space(static_cast<unsigned char>(*name)) || *name == '>')) name++;
        st.id.assign(name, static_cast<size_t>(cut - name));
        while (get_line(st)) {
            if ((holds(st.line, "..") && holds(st.line, "Check:")) || starts_with(st.line, "!!"))
                break;
            add_seq(st, st.line, st.len);
        }
        end_entry(st, true);
    }
    if (st.eof) st.all_done = true;
}

void read_plain(State &st) {
    begin_entry(st);
    const char *name = st.filename;
    if (name) {
        const char *slash = strrchr(name, '/');
        st.id = std::string(slash ? slash + 1 : name) + "(" + std::to_string(st.count) + ")";
    } else {
        st.id = "[" + std::to_string(st.count) + "]";
    }
    do add_seq(st, st.line, st.len);
    while (get_line(st));
    end_entry(st, false);
    st.all_done = true;
}

// ---------------------------------------------------------------------------------------------
// Whole-file formats
// ---------------------------------------------------------------------------------------------

// Appends the accepted characters of text to an entry; returns their number.
int64_t append_letters(SeqLibEntry &e, const char *text, size_t length) {
    size_t old = e.letters.size();
    e.letters.resize(old + length + SEQLIB_KEEP_SLACK);
    size_t n = seqlib_keep_fast(text, length, &e.letters[old]);
    e.letters.resize(old + n);
    return static_cast<int64_t>(n);
}

void rewind_input(State &st) {
    // The reader is released first: releasing may set the stream's position.
    const char *name = st.r->name;
    FILE *stream = st.r->stream;
    reader_free(st.r);
    if (!stream || fseek(stream, 0, SEEK_SET) != 0)
        error("Sequence file %s cannot be rewound; it must be a plain file",
              shown_text(st.filename).c_str());
    reader_init(st.r, stream, name);
    st.r->long_text_lines = true;
    st.eof = false;
    st.line = empty_line;
    st.len = 0;
}

// The first word of a text after leading blanks.
std::string first_word(const char *text, size_t length, size_t *end = nullptr) {
    size_t i = 0;
    while (i < length && is_space(static_cast<unsigned char>(text[i]))) i++;
    size_t start = i;
    while (i < length && !is_space(static_cast<unsigned char>(text[i]))) i++;
    if (end) *end = i;
    return std::string(text + start, i - start);
}

void read_olsen(State &st, SeqLibEntries &out) {
    struct Head {
        std::string name, key;
    };
    std::vector<Head> heads;
    bool data = false;
    while (get_line(st)) {
        if (holds(st.line, "identity:   Data:")) {
            data = true;
            break;
        }
        const char *mark = strstr(st.line, "): ");
        if (!mark) continue;
        const char *paren = strchr(st.line, '(');
        const char *text = paren && paren < mark ? paren + 1 : st.line;
        std::string info(text, st.len - static_cast<size_t>(text - st.line));
        size_t close = info.find(')');
        std::string name = info.substr(0, static_cast<size_t>(mark - text));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (close != std::string::npos) info[close] = ' ';
        std::string id = info;
        size_t colon = id.find(':');
        size_t last = colon == std::string::npos ? id.size() : colon;
        while (last > 0 && id[last - 1] == ' ') last--;
        for (size_t i = 1; i + 1 < last; i++)
            if (id[i] == ' ') id[i] = '_';
        SeqLibEntry e;
        e.id = id;
        e.info = info;
        out.list.push_back(e);
        heads.push_back({name, first_word(st.line, st.len)});
    }
    if (!data) return;
    while (get_line(st)) {
        std::string line(st.line, st.len);
        for (size_t k = 0; k < heads.size(); k++) {
            const Head &h = heads[k];
            if (h.name.empty() || h.key.empty()) continue;
            size_t npos = line.find(h.name);
            size_t kpos = line.find(h.key);
            if (npos == std::string::npos || kpos == std::string::npos) continue;
            if (kpos + h.key.size() >= npos) continue;
            size_t start = npos + OLSEN_DATA_OFFSET;
            if (start >= line.size()) continue;
            size_t stop = line.size();
            size_t again = line.find(h.name, start);
            if (again != std::string::npos)
                stop = again >= OLSEN_NAME_GAP ? again - OLSEN_NAME_GAP : 0;
            if (stop <= start) continue;
            std::string part = line.substr(start, stop - start);
            for (char &c : part) {
                if (c == ' ')
                    c = '.';
                else if (is_digit(static_cast<unsigned char>(c)))
                    c = digit_substitutes[c - '0'];
            }
            append_letters(out.list[k], part.c_str(), part.size());
        }
    }
}

void read_msf(State &st, SeqLibEntries &out) {
    std::unordered_map<std::string, std::vector<size_t>> rows;
    bool data = false;
    bool header = false;  // the line of "MSF:", "Type:" and "Check:" was read
    while (get_line(st)) {
        // The description before that line is free text: it may hold "Name: ", or begin with
        // "//" (a URL wrapped after "http:").
        if (!header) {
            header = holds(st.line, "MSF:") && holds(st.line, "Type:") && holds(st.line, "Check:");
            continue;
        }
        if (end_line(st.line)) {  // the separator of names and rows
            data = true;
            break;
        }
        const char *name = strstr(st.line, "Name: ");
        if (!name) continue;
        name += 6;
        std::string word = first_word(name, st.len - static_cast<size_t>(name - st.line));
        SeqLibEntry e;
        e.id = e.info = word;
        rows[word].push_back(out.list.size());
        out.list.push_back(e);
    }
    if (!data) return;
    while (get_line(st)) {
        size_t end = 0;
        std::string word = first_word(st.line, st.len, &end);
        auto it = rows.find(word);
        if (word.empty() || it == rows.end()) continue;
        std::string rest(st.line + end, st.len - end);
        for (char &c : rest) {
            if (c == '_' || c == '.' || c == '~')
                c = '-';
            else if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        for (size_t k : it->second) append_letters(out.list[k], rest.c_str(), rest.size());
    }
}

// The reading that guesses a file's kind prints its messages and keeps them here: the reading of
// the file that follows it gives each of them again, and that one is not printed a second time.
bool guessing = false;
std::unordered_multiset<std::string> guess_messages;

// Prints a message about the file being read (text without the file and the newline).
void report(const State &st, const std::string &text) {
    std::string message = "SeqLib (file " + shown_text(st.filename) + "): " + text + "\n";
    if (guessing) {
        guess_messages.insert(message);
    } else {
        auto it = guess_messages.find(message);
        if (it != guess_messages.end()) {
            guess_messages.erase(it);
            return;
        }
    }
    fputs(message.c_str(), stderr);
}

// A header count that is not a positive number, shown as written.
void refuse_count(State &st, const char *what, const std::string &shown) {
    report(st,
           std::string(what) + " " + shown_text(shown) + " in the header is not a positive number");
}

// A NEXUS row (read at the current line) whose data are dropped; why completes "row ... is".
void warn_dropped_row(const State &st, const std::string &name, const std::string &why) {
    report(st, "row \"" + shown_text(name) + "\" at line " + std::to_string(st.r->line_number) +
                   " is " + why + "; dropped");
}

// A quoted NEXUS name at text[p] ('dna one', a doubled quote standing for one quote): the text
// between the quotes into *name and the index past the closing quote into *end; false when the
// line has no closing quote.
bool quoted_name(const char *text, size_t length, size_t p, std::string *name, size_t *end) {
    name->clear();
    for (size_t i = p + 1; i < length; i++) {
        if (text[i] != '\'') {
            name->push_back(text[i]);
        } else if (i + 1 < length && text[i + 1] == '\'') {
            name->push_back('\'');
            i++;
        } else {
            *end = i + 1;
            return true;
        }
    }
    return false;
}

// The [...] comments of a NEXUS file, which may span lines and hold comments.
struct NexusComments {
    long depth = 0;            // the depth open at the start of the next line
    long opened = 0;           // the line where the outermost open comment began
    std::vector<bool> inside;  // of each character of the current line: blanked, in a comment
};

// Blanks the comments of the current line, so that nothing in them is read; with lower, A-Z
// outside them are lower-cased. A '[' in a quoted word ('a [b') opens none; a quoted word ends
// with its line.
void blank_comments(State &st, NexusComments &c, bool lower) {
    bool quoted = false;
    c.inside.assign(st.len, false);
    for (size_t i = 0; i < st.len; i++) {
        char ch = st.line[i];
        if (ch == '\'' && c.depth == 0) quoted = !quoted;
        if (ch == '[' && !quoted && c.depth++ == 0) c.opened = st.r->line_number;
        if (c.depth > 0) {
            st.line[i] = ' ';
            c.inside[i] = true;
            if (ch == ']') c.depth--;
        } else if (lower && ch >= 'A' && ch <= 'Z') {
            st.line[i] = static_cast<char>(ch - 'A' + 'a');
        }
    }
}

// The columns of a row's data on the current line from index from up to to, as a match
// character's template counts them: its characters but for blanks and those of its comments.
std::string data_columns(const State &st, const NexusComments &c, size_t from, size_t to) {
    std::string text;
    text.reserve(to - from);
    for (size_t i = from; i < to; i++)
        if (!c.inside[i] && !is_space(static_cast<unsigned char>(st.line[i]))) text += st.line[i];
    return text;
}

// At the end of the file: a comment still open there is reported.
void report_open_comment(const State &st, const NexusComments &c) {
    if (c.depth > 0)
        report(st, "the comment opened at line " + std::to_string(c.opened) + " is not closed");
}

// What the commands of a NEXUS header have said so far, read word by word. A keyword counts
// where it stands as a word of a command (MATRIX only as a command, or the first word of a line),
// not inside a word (TITLE DnaCharacterMatrix), among the names of a TITLE, LINK or TAXLABELS
// command, or in a quoted name ('matrix data').
struct NexusHeader {
    bool command_start = true;  // the next word names a command
    std::string command;        // the current command's name, lower-cased
    // Each TAXLABELS command's names, with the block that holds it.
    struct TaxLabels {
        size_t block;  // index in titles
        std::vector<std::string> names;
    };
    std::vector<TaxLabels> taxlabels;
    std::vector<std::string> titles{std::string()};  // each block's TITLE, lower-cased
    std::string link_key;      // a LINK command's last key (TAXA), lower-cased
    bool link_equals = false;  // its '=' was read
    std::string link;          // LINK TAXA = name in the current block, lower-cased
    bool matrix = false;       // the MATRIX command was read
};

std::string nexus_lower(std::string name) {
    for (char &c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// One token of a LINK command, lower-cased: a key, '=' or a value (LINK TAXA = first).
void nexus_link_token(NexusHeader &h, const std::string &token) {
    if (token == "=") {
        h.link_equals = true;
    } else if (h.link_equals) {
        if (h.link_key == "taxa") h.link = token;
        h.link_key.clear();
        h.link_equals = false;
    } else {
        h.link_key = token;
    }
}

// The names the rows of a NOLABELS matrix take: those of the TAXA block the matrix's block links
// to by its title, else of the last TAXLABELS command before the matrix; empty when there are none.
const std::vector<std::string> &nexus_row_names(const NexusHeader &h) {
    static const std::vector<std::string> none;
    if (h.taxlabels.empty()) return none;
    if (!h.link.empty())
        for (auto t = h.taxlabels.rbegin(); t != h.taxlabels.rend(); ++t)
            if (h.titles[t->block] == h.link) return t->names;
    return h.taxlabels.back().names;
}

bool nexus_word_char(char c) {
    return is_letter(static_cast<unsigned char>(c)) || is_digit(static_cast<unsigned char>(c)) ||
           c == '_';
}

// The first place in the header view where key stands at the start of a word, and, with whole,
// the word ends with it; null when there is none.
const char *nexus_keyword(const std::string &view, const char *key, bool whole) {
    size_t n = strlen(key);
    for (size_t at = view.find(key); at != std::string::npos; at = view.find(key, at + 1)) {
        bool starts = at == 0 || !nexus_word_char(view[at - 1]);
        bool ends = at + n >= view.size() || !nexus_word_char(view[at + n]);
        if (starts && (ends || !whole)) return view.c_str() + at;
    }
    return nullptr;
}

// A keyword's count in a header line's view (nexus_header_view): "key", blanks, '=', blanks, then
// the value up to a blank, ';', '[', '=' or the end of the line; a word followed by '=' is the next
// keyword, and leaves the value empty. *written is the value as the file has it (original is the
// line before lower-casing, of the same length); *value the count when the value is wholly digits
// (held at LONG_MAX past the long range), else 0, refused as not positive (so is an empty value).
// False when the line has no "key =".
bool keyword_number(const std::string &view, const char *original, const char *key, long *value,
                    std::string *written) {
    const char *line = view.c_str();
    const char *p = nexus_keyword(view, key, true);
    if (!p) return false;
    p += strlen(key);
    while (*p == ' ' || *p == '\t') p++;
    if (*p != '=') return false;
    p++;
    while (*p == ' ' || *p == '\t') p++;
    const char *end = p;
    while (*end && !is_space(static_cast<unsigned char>(*end)) && *end != ';' && *end != '[' &&
           *end != '=')
        end++;
    const char *after = end;
    while (*after == ' ' || *after == '\t') after++;
    if (*after == '=') end = p;
    written->assign(original + (p - line), static_cast<size_t>(end - p));
    *value = 0;
    for (const char *d = p; d < end; d++)
        if (!is_digit(static_cast<unsigned char>(*d))) return true;
    scan_long(p, end, value);
    return true;
}

// The header line as its keywords are looked for in it (the current line lower-cased, its
// comments blanked), its names blanked: the words of TITLE, LINK and TAXLABELS commands and
// quoted names. The names of a TAXLABELS command are taken from original, the line as the file
// has it.
std::string nexus_header_view(const State &st, const std::string &original, NexusHeader &h) {
    std::string view(st.line, st.len);
    bool first = true;  // the line's first word
    size_t i = 0;
    while (i < st.len) {
        char ch = view[i];
        if (is_space(static_cast<unsigned char>(ch))) {
            i++;
            continue;
        }
        if (ch == ';') {
            h.command_start = true;
            h.command.clear();
            i++;
            continue;
        }
        size_t end = i + 1;
        std::string name;
        if (ch == '\'') {
            if (!quoted_name(original.c_str(), st.len, i, &name, &end)) end = st.len;
        } else {
            while (end < st.len && !is_space(static_cast<unsigned char>(view[end])) &&
                   view[end] != ';' && view[end] != '\'')
                end++;
            name = original.substr(i, end - i);
        }
        const std::string word = ch == '\'' ? std::string() : view.substr(i, end - i);
        bool keep = true;
        if (h.command_start) {
            h.command = word;
            h.command_start = false;
            if (h.command == "begin") {
                h.titles.emplace_back();
                h.link.clear();
            } else if (h.command == "taxlabels") {
                h.taxlabels.push_back({h.titles.size() - 1, {}});
            } else if (h.command == "link") {
                h.link_key.clear();
                h.link_equals = false;
            }
        } else if (h.command == "taxlabels") {
            h.taxlabels.back().names.push_back(name);
            keep = false;
        } else {
            if (h.command == "title") h.titles.back() = nexus_lower(name);
            if (h.command == "link" && ch == '\'') {
                nexus_link_token(h, nexus_lower(name));
            } else if (h.command == "link") {
                for (size_t at = 0; at < word.size();) {
                    size_t to =
                        word[at] == '=' ? at + 1 : std::min(word.find('=', at), word.size());
                    nexus_link_token(h, word.substr(at, to - at));
                    at = to;
                }
            }
            // Names: a title's, a link's (TITLE Interleaved; LINK TAXA = Interleaved) or any
            // quoted one, but for a quoted value (matchchar='.').
            size_t before = i;
            while (before > 0 && is_space(static_cast<unsigned char>(view[before - 1]))) before--;
            bool value = before > 0 && view[before - 1] == '=';
            keep = h.command != "title" && h.command != "link" && (ch != '\'' || value);
        }
        // A command whose line before it lacks its ';' still begins the matrix on a line of its
        // own.
        if (word == "matrix" && (h.command == "matrix" || first)) h.matrix = true;
        if (!keep)
            std::fill(view.begin() + static_cast<long>(i), view.begin() + static_cast<long>(end),
                      ' ');
        first = false;
        i = end;
    }
    // The file's first line (#NEXUS) ends no command with ';'.
    if (starts_with(st.line, "#nexus")) h.command_start = true;
    return view;
}

void read_paup(State &st, SeqLibEntries &out) {
    long ntax = 0, nchar = 0;
    std::string ntax_text = "0", nchar_text = "0";  // the counts as written
    char matchchar = 0;
    bool interleaved = false, matrix = false;
    bool nolabels = false;  // the rows carry no names: they are the TAXLABELS in order
    NexusComments comments;
    NexusHeader header;
    while (get_line(st)) {
        const std::string original(st.line, st.len);
        blank_comments(st, comments, true);
        const std::string view = nexus_header_view(st, original, header);
        keyword_number(view, original.c_str(), "ntax", &ntax, &ntax_text);
        keyword_number(view, original.c_str(), "nchar", &nchar, &nchar_text);
        const char *mc = nexus_keyword(view, "matchchar", true);
        if (mc) {
            const char *p = mc + 9;
            while (*p == ' ' || *p == '\t') p++;
            if (*p == '=') {
                p++;
                while (*p == ' ' || *p == '\t') p++;
                if (*p == '\'' || *p == '"') p++;
                matchchar = *p;
            }
        }
        const char *il = nexus_keyword(view, "interleav", false);
        if (il) {
            const char *p = il + 9;
            while (is_letter(static_cast<unsigned char>(*p))) p++;
            while (*p == ' ' || *p == '\t') p++;
            bool no = false;
            if (*p == '=') {
                p++;
                while (*p == ' ' || *p == '\t') p++;
                no = starts_with(p, "no");
            }
            interleaved = !no;
        }
        if (nexus_keyword(view, "nolabels", true)) nolabels = true;
        if (header.matrix) {
            matrix = true;
            break;
        }
    }
    if (!matrix) {
        report_open_comment(st, comments);
        return;
    }
    // Counts past the int range are refused with the non-positive ones.
    if (ntax <= 0 || ntax > INT_MAX) {
        refuse_count(st, "ntax", ntax_text);
        return;
    }
    if (!interleaved && (nchar <= 0 || nchar > INT_MAX)) {
        refuse_count(st, "nchar", nchar_text);
        return;
    }
    const std::vector<std::string> &labels = nexus_row_names(header);
    if (nolabels && static_cast<long>(labels.size()) < ntax) {
        report(st, "the matrix rows have no names (nolabels) and the taxlabels give " +
                       std::to_string(labels.size()) + " of their " + std::to_string(ntax) +
                       " names (ntax)");
        return;
    }
    std::unordered_map<std::string, std::vector<size_t>> rows;
    std::unordered_set<std::string> unknown;  // later-block names already warned about
    bool open = true;
    bool first_block = true;
    long later_rows = 0;
    std::string templ;
    long current = -1;  // sequential: the row being read
    SeqLibEntry past;   // sequential: a row past the ntax of the header, read to be dropped
    bool in_past = false;
    // Interleaved: whether a comment left open at the end of the last row's line (its own or one
    // it went on to) carries the row on to the next line; the entries the row went to (none for
    // a row that is dropped), its data's length so far in its block, and whether it is the
    // block's template.
    bool carry = false;
    std::vector<size_t> last_row;
    size_t last_length = 0;
    bool last_is_template = false;
    // Each match character of a row's data, from column at on, takes the template's letter there.
    auto fill_matches = [&](std::string &data, size_t at) {
        for (size_t i = 0; matchchar && i < data.size() && at + i < templ.size(); i++)
            if (data[i] == matchchar) data[i] = templ[at + i];
    };
    // Sequential: the data columns of the current row so far; the first row is the template.
    size_t row_columns = 0;
    auto add_row_data = [&](SeqLibEntry &e, std::string &data) {
        if (matchchar) {
            if (current == 0)
                templ += data;
            else
                fill_matches(data, row_columns);
            row_columns += data.size();
        }
        e.counted += append_letters(e, data.c_str(), data.size());
    };
    while (get_line(st)) {
        const bool carried = carry;
        carry = false;
        blank_comments(st, comments, !open);
        if (!open) {
            if (std::string(st.line, st.len).find("matrix") != std::string::npos) open = true;
            continue;
        }
        // The matrix ends at a ';' at or past index from: the row's text stops there.
        auto row_length = [&](size_t from) {
            const char *semi =
                static_cast<const char *>(memchr(st.line + from, ';', st.len - from));
            if (!semi) return st.len;
            open = false;
            return static_cast<size_t>(semi - st.line);
        };
        if (interleaved && carried) {
            // A row that a comment carried over the line end goes on after the comment.
            std::string data = data_columns(st, comments, 0, row_length(0));
            carry = comments.depth > 0;
            if (last_is_template) templ += data;
            fill_matches(data, last_length);
            last_length += data.size();
            for (size_t k : last_row) append_letters(out.list[k], data.c_str(), data.size());
            continue;
        }
        if (!interleaved && current >= 0) {
            SeqLibEntry &e = in_past ? past : out.list[static_cast<size_t>(current)];
            if (e.counted < nchar) {
                if (matchchar && !in_past) {
                    std::string data = data_columns(st, comments, 0, row_length(0));
                    add_row_data(e, data);
                } else {
                    e.counted += append_letters(e, st.line, row_length(0));
                }
                if (in_past) e.letters.clear();  // a dropped row keeps nothing
                continue;
            }
        }
        size_t p = 0;
        while (p < st.len && is_space(static_cast<unsigned char>(st.line[p]))) p++;
        // A row may begin with a quoted name, which may hold blanks and ';'.
        std::string name;
        size_t end = 0;
        bool quoted = !nolabels && p < st.len && st.line[p] == '\'' &&
                      quoted_name(st.line, st.len, p, &name, &end);
        size_t length = row_length(end);
        bool row = quoted ||
                   (p < length && (nolabels || is_letter(static_cast<unsigned char>(st.line[p])) ||
                                   is_digit(static_cast<unsigned char>(st.line[p]))));
        if (!row) continue;
        if (nolabels) {
            // Without names a row is any line with data: the next name of the TAXLABELS (in
            // later blocks, the row of the same place in the first block).
            size_t index = first_block || !interleaved ? out.list.size()
                                                       : static_cast<size_t>(later_rows % ntax);
            name = index < labels.size() && static_cast<long>(index) < ntax
                       ? labels[index]
                       : std::to_string(index + 1);
            end = p;
        } else if (!quoted) {
            name = first_word(st.line, length, &end);
        }
        size_t d = end;
        while (d < length && is_space(static_cast<unsigned char>(st.line[d]))) d++;
        std::string data = data_columns(st, comments, d, length);
        if (!interleaved) {
            // A row begins when the one before it is complete.
            SeqLibEntry e;
            e.id = e.info = name;
            if (static_cast<long>(out.list.size()) >= ntax) {
                warn_dropped_row(st, name,
                                 "past the " + std::to_string(ntax) + " rows of the header (ntax)");
                past = e;
                in_past = true;
                past.counted = append_letters(past, data.c_str(), data.size());
                past.letters.clear();
                continue;
            }
            out.list.push_back(e);
            current = static_cast<long>(out.list.size()) - 1;
            row_columns = 0;
            add_row_data(out.list[static_cast<size_t>(current)], data);
            continue;
        }
        long index_in_block = 0;
        bool new_row = first_block;
        if (first_block) {
            index_in_block = static_cast<long>(out.list.size());
            SeqLibEntry e;
            e.id = e.info = name;
            rows[name].push_back(out.list.size());
            out.list.push_back(e);
            if (static_cast<long>(out.list.size()) >= ntax) first_block = false;
        } else {
            index_in_block = later_rows % ntax;
            later_rows++;
        }
        if (index_in_block == 0) templ = data;
        fill_matches(data, 0);
        carry = comments.depth > 0;
        last_length = data.size();
        last_is_template = index_in_block == 0;
        if (new_row) {
            last_row.assign(1, out.list.size() - 1);
            append_letters(out.list.back(), data.c_str(), data.size());
            continue;
        }
        if (nolabels) {
            last_row.assign(1, static_cast<size_t>(index_in_block));
            append_letters(out.list[last_row[0]], data.c_str(), data.size());
            continue;
        }
        auto it = rows.find(name);
        if (it == rows.end()) {
            last_row.clear();
            if (unknown.insert(name).second)
                warn_dropped_row(st, name, "not among the rows of the first block");
            continue;
        }
        last_row = it->second;
        for (size_t k : it->second) append_letters(out.list[k], data.c_str(), data.size());
    }
    report_open_comment(st, comments);
}

// Phylip: the header's counts; false when there are none. With quiet false, counts below 1 are
// reported.
bool phylip_header(State &st, long *n, long *m, bool quiet) {
    char *end = nullptr;
    long a = strtol(st.line, &end, 10);
    if (end == st.line) return false;
    const char *rest = end;
    long b = strtol(rest, &end, 10);
    if (end == rest) return false;
    if (a <= 0 || b <= 0) {
        if (!quiet)
            refuse_count(st, a <= 0 ? "sequence count" : "sequence length",
                         std::to_string(a <= 0 ? a : b));
        return false;
    }
    *n = a;
    *m = b;
    return true;
}

std::string phylip_name(const State &st) {
    size_t width = st.len < PHYLIP_NAME_WIDTH ? st.len : PHYLIP_NAME_WIDTH;
    size_t i = 0;
    while (i < width && st.line[i] == ' ') i++;
    return std::string(st.line + i, width - i);
}

// The next line that is not blank. The test starts from its end: the later lines of an
// interleaved file begin with blanks where the names stood, and end in a residue.
bool next_nonblank(State &st) {
    while (get_line(st)) {
        size_t i = st.len;
        while (i > 0 && is_space(static_cast<unsigned char>(st.line[i - 1]))) i--;
        if (i > 0) return true;
    }
    return false;
}

// How a Phylip file is read: its layout, and where its names end.
struct PhylipReading {
    bool interleaved = true;
    // Names end at their first blank (relaxed Phylip, as the phylogenetics programs write names of
    // any length), not after ten columns.
    bool relaxed = false;
};

// The data sets of a Phylip file read in one way.
struct PhylipSets {
    std::vector<SeqLibEntry> list;
    LetterPool pool;  // the rows' characters (their pieces)
    long sets = 0;
    long fitting = 0;         // sets of their header's count of rows of its length each
    long stray_line = 0;      // where text that begins no data set follows the last one (0: none)
    long option_line = 0;     // the first header that gives PHYLIP 3 options (0: none)
    std::string option_text;  // its text
    int64_t dropped = 0;      // characters of the rows that are no residues and no blanks
    // Ten-column names: every row's first word ends by column ten, blanks up to it; names that
    // end at their first blank then read the same.
    bool names_in_ten = true;
    bool given_up = false;      // stopped where it could no longer be taken over the reading it met
    std::string refusal;        // the file is refused (refuse_phylip_options)
    std::vector<char> scratch;  // a line's residues, where they may not fit the row's room
    bool fits() const { return fitting == sets; }
};

// Appends the residues of a Phylip line's data to a row and adds to dropped the characters passed
// over that are no blank (digits, other signs): a name read past its end leaves such ones. The
// residues go to the end of the row's last piece in the pool while the room kept there lasts, else
// to a new piece at the pool's end (joined to the last one where that ends there). A row that
// holds fewer characters than wanted (its header's length) gets room for as many again as it
// holds, up to PHYLIP_ROOM_MAX and to those wanted, given back once it holds them where nothing
// came after it: the rows of an interleaved file, which take the lines in turn, so stay in a few
// runs each, quick to copy out.
void phylip_append(PhylipSets &sets, size_t row, const char *text, size_t length, int64_t wanted) {
    SeqLibEntry &e = sets.list[row];
    LetterPool &pool = sets.pool;
    // The row's room is at the pool's end: it can be given back, or grown there.
    auto at_end = [&] {
        const LetterPiece &p = e.pieces.back();
        return p.data + p.length + e.room == pool.blocks.back().get() + pool.used;
    };
    size_t others = 0;
    size_t kept;
    if (!e.pieces.empty() && e.room >= length + SEQLIB_KEEP_SLACK) {
        LetterPiece &last = e.pieces.back();
        kept = seqlib_keep_fast(text, length, last.data + last.length, &others);
        last.length += kept;
    } else {
        // A line may hold far more than its residues (blanks, digits): they are kept aside first,
        // and the room is sized by them, not by the line.
        sets.scratch.resize(length + SEQLIB_KEEP_SLACK);
        kept = seqlib_keep_fast(text, length, sets.scratch.data(), &others);
        if (e.pieces.empty() || e.room < kept) {
            if (!e.pieces.empty() && at_end()) pool.used -= e.room;
            size_t more = 0;
            if (wanted > e.counted)
                more = std::min({static_cast<size_t>(e.counted), PHYLIP_ROOM_MAX,
                                 static_cast<size_t>(wanted - e.counted)});
            size_t size = std::max(kept, more) + SEQLIB_KEEP_SLACK;
            if (pool.blocks.empty() || pool.size - pool.used < size) {
                pool.size = std::max(LETTER_POOL_BLOCK, size);
                pool.blocks.emplace_back(new char[pool.size]);
                pool.used = 0;
            }
            char *at = pool.blocks.back().get() + pool.used;
            pool.used += size;
            if (e.pieces.empty() || e.pieces.back().data + e.pieces.back().length != at)
                e.pieces.push_back({at, 0});
            e.room = size;
        }
        LetterPiece &last = e.pieces.back();
        if (kept > 0) std::memcpy(last.data + last.length, sets.scratch.data(), kept);
        last.length += kept;
    }
    sets.dropped += static_cast<int64_t>(others);
    e.room -= kept;
    e.counted += static_cast<int64_t>(kept);
    // Room that no more characters are wanted for goes back.
    if (e.counted >= wanted && at_end()) {
        pool.used -= e.room;
        e.room = 0;
    }
}

// A new row from the current line: its name, and the data after it (wanted as for phylip_append).
void phylip_row(const State &st, bool relaxed, int64_t wanted, PhylipSets &sets) {
    size_t row = sets.list.size();
    sets.list.emplace_back();
    SeqLibEntry &e = sets.list.back();
    size_t end = 0;
    std::string word = first_word(st.line, st.len, &end);
    if (relaxed) {
        e.id = e.info = word;
        phylip_append(sets, row, st.line + end, st.len - end, wanted);
        return;
    }
    size_t width = st.len < PHYLIP_NAME_WIDTH ? st.len : PHYLIP_NAME_WIDTH;
    if (end > width || !blank_text(st.line + end, width - end)) sets.names_in_ten = false;
    e.id = e.info = phylip_name(st);
    if (st.len > PHYLIP_NAME_WIDTH)
        phylip_append(sets, row, st.line + PHYLIP_NAME_WIDTH, st.len - PHYLIP_NAME_WIDTH, wanted);
}

// A line of digits and blanks whose first two numbers are positive, which no row's data are: the
// header of a further data set.
bool phylip_set_header(State &st) {
    // Rows' lines end in a residue mostly: the last character that is no blank tells them first.
    size_t last = st.len;
    while (last > 0 && is_space(static_cast<unsigned char>(st.line[last - 1]))) last--;
    if (last == 0 || !is_digit(static_cast<unsigned char>(st.line[last - 1]))) return false;
    for (size_t i = 0; i < last; i++)
        if (!is_digit(static_cast<unsigned char>(st.line[i])) &&
            !is_space(static_cast<unsigned char>(st.line[i])))
            return false;
    long n = 0, m = 0;
    return phylip_header(st, &n, &m, true);
}

// One interleaved data set of n rows of m characters after its header: the first block names the
// rows, and every later line goes to the rows in turn until each holds its m characters (or a
// further set's header comes first). True when a non-blank line follows the set; it is then the
// current line.
bool read_phylip_interleaved(State &st, bool relaxed, long n, int64_t m, PhylipSets &sets) {
    std::vector<SeqLibEntry> &list = sets.list;
    size_t first = list.size();
    long k = 0, complete = 0;
    size_t end = first + static_cast<size_t>(n), row = first;  // row first + k % n
    while (next_nonblank(st)) {
        if ((k >= n && complete == n) || phylip_set_header(st)) return true;
        int64_t before = 0;
        if (k < n) {
            phylip_row(st, relaxed, m, sets);
        } else {
            before = list[row].counted;
            phylip_append(sets, row, st.line, st.len, m);
            // The row some lines ahead will be written where no recent line was: fetch it now.
            size_t ahead = row + PHYLIP_ROWS_AHEAD;
            if (ahead >= end) ahead -= static_cast<size_t>(n);
            if (ahead < end && !list[ahead].pieces.empty()) {
                const LetterPiece &p = list[ahead].pieces.back();
                __builtin_prefetch(p.data + p.length, 1);
                __builtin_prefetch(p.data + p.length + CACHE_LINE, 1);
            }
        }
        if (before < m && list[row].counted >= m) complete++;
        k++;
        if (++row == end) row = first;
    }
    return false;
}

// One sequential data set of n rows after its header, each row read on until it holds its m
// characters (or a further set's header comes first). True when a non-blank line follows the
// set; it is then the current line.
bool read_phylip_sequential(State &st, bool relaxed, long n, int64_t m, PhylipSets &sets) {
    std::vector<SeqLibEntry> &list = sets.list;
    for (long rows = 0; rows < n; rows++) {
        if (!next_nonblank(st)) return false;
        if (phylip_set_header(st)) return true;
        phylip_row(st, relaxed, m, sets);
        size_t row = list.size() - 1;
        while (list[row].counted < m && get_line(st)) {
            if (phylip_set_header(st)) return true;
            phylip_append(sets, row, st.line, st.len, m);
        }
    }
    return next_nonblank(st);
}

// Refuses the file for a header with PHYLIP 3 options whose lines before the rows cannot be
// passed over with certainty: the message that ends the run, why saying what was found (the
// first refusal stays). False: the reading stops.
bool refuse_phylip_options(const State &st, PhylipSets &sets, const std::string &why) {
    if (sets.refusal.empty())
        sets.refusal = "Phylip file " + shown_text(st.filename) + ": line " +
                       std::to_string(sets.option_line) + " \"" + shown_text(sets.option_text) +
                       "\" gives options, and " + why + "; the file is not read";
    return false;
}

// Passes over the lines that the PHYLIP 3 options of the header (the current line) announce
// before the rows: W's weights and C's categories, one character a site on as many lines as they
// take ("Weights 1101..."), C's count of rates and the rates ("C 2 0.5 1"), and any option's
// letter with numbers alone ("T 2.0"). The line after them is left to be read again. Option
// lines that do not read so refuse the file (false).
bool pass_phylip_options(State &st, long m, PhylipSets &sets) {
    std::string options = phylip_header_options(st.line, st.len);
    if (options.empty()) return true;
    if (sets.option_line == 0) {
        sets.option_line = st.r->line_number;
        sets.option_text.assign(st.line, st.len);
    }
    while (next_nonblank(st)) {
        PhylipOptionLine kind = phylip_option_line(st.line, st.len, options);
        if (kind == PHYLIP_OPTION_NONE) {
            unget_line(st);
            return true;
        }
        if (kind == PHYLIP_OPTION_VALUES) continue;
        long at = st.r->line_number;
        size_t from = 0;
        first_word(st.line, st.len, &from);
        long wanted = m, got = 0;
        if (kind == PHYLIP_OPTION_RATES) {
            // The count, then that many rates, on this line and lines of numbers after it.
            const char *p = scan_long(st.line + from, st.line + st.len, &wanted);
            if (!p || wanted <= 0)
                return refuse_phylip_options(
                    st, sets, "line " + std::to_string(at) + " gives no count of rate categories");
            from = static_cast<size_t>(p - st.line);
        }
        for (;;) {
            long here = 0;
            const char *text = st.line + from;
            size_t length = st.len - from;
            if (kind == PHYLIP_OPTION_RATES) {
                here = phylip_count_numbers(text, length);
            } else {
                for (size_t i = 0; i < length && here >= 0; i++) {
                    unsigned char c = static_cast<unsigned char>(text[i]);
                    if (is_letter(c) || is_digit(c))
                        here++;
                    else if (!is_space(c))
                        here = -1;
                }
            }
            if (here < 0 || got + here > wanted) break;
            got += here;
            if (got == wanted || !next_nonblank(st)) break;
            from = 0;
        }
        if (got != wanted)
            return refuse_phylip_options(
                st, sets,
                "the option lines from line " + std::to_string(at) + " do not give " +
                    std::to_string(wanted) +
                    (kind == PHYLIP_OPTION_RATES ? " rates" : " characters, one a site"));
    }
    return true;
}

// Reads data set after data set (as bootstrap programs write them, each with its own header)
// from the current line, the first header (counts n and m), in one way. Against a rival that fits
// every set, the reading gives up at the first set that does not, or once it has passed over as
// many characters: it can no longer be taken (phylip_better).
PhylipSets read_phylip_sets(State &st, PhylipReading how, long n, long m, const PhylipSets *rival) {
    PhylipSets sets;
    for (;;) {
        size_t first = sets.list.size();
        if (!pass_phylip_options(st, m, sets)) return sets;
        bool more = how.interleaved ? read_phylip_interleaved(st, how.relaxed, n, m, sets)
                                    : read_phylip_sequential(st, how.relaxed, n, m, sets);
        bool fits = static_cast<long>(sets.list.size() - first) == n;
        for (size_t i = first; i < sets.list.size(); i++)
            if (sets.list[i].counted != m) fits = false;
        sets.sets++;
        if (fits) sets.fitting++;
        if (rival && rival->fits() && (!fits || sets.dropped >= rival->dropped)) {
            sets.given_up = true;
            return sets;
        }
        if (!more) return sets;
        if (!phylip_header(st, &n, &m, true)) {
            sets.stray_line = st.r->line_number;
            return sets;
        }
    }
}

// Whether reading a, tried after b, is taken instead. Where b fits every set, a must fit too,
// pass over fewer characters that are no residues and read as far: one that leaves text unread
// sooner (a name's rest taken for residues, so that the last lines of data are left over) is no
// better. Else a must fit more sets (as when only a last set cut short fits in neither layout).
bool phylip_better(const PhylipSets &a, const PhylipSets &b) {
    if (a.given_up) return false;
    if (!b.fits()) return a.fitting > b.fitting;
    bool reads_as_far = a.stray_line == 0 || (b.stray_line != 0 && a.stray_line >= b.stray_line);
    return a.fits() && a.dropped < b.dropped && reads_as_far;
}

// Phylip: the readings are tried in one order, each taken over the one kept when it is better
// (phylip_better): the layout asked for with names of ten columns, the other layout, then names
// that end at their first blank in the layout asked for and the other. A reading is not made where
// it cannot be taken: ten-column names that fit stay in their layout, and a reading that fits
// without passing over any character stays; names that end at their first blank are not tried in
// a layout whose ten-column names all ended so (the same reading).
void read_phylip(State &st, short format, int skiplines, SeqLibEntries &out) {
    bool asked = format == SEQFORMAT_PHYLIP;  // interleaved
    const PhylipReading order[] = {{asked, false}, {!asked, false}, {asked, true}, {!asked, true}};
    bool same_relaxed[2] = {false, false};  // by layout (interleaved 1)
    PhylipSets kept;
    bool first = true;
    for (const PhylipReading &how : order) {
        if (!kept.refusal.empty()) break;
        if (!first && kept.fits() && (!how.relaxed || kept.dropped == 0)) continue;
        if (how.relaxed && same_relaxed[how.interleaved]) continue;
        rewind_input(st);
        for (int i = 0; i < skiplines; i++)
            if (!get_line(st)) break;
        long n = 0, m = 0;
        // The header is read again for the later readings: its message is given once.
        if (!next_nonblank(st) || !phylip_header(st, &n, &m, !first)) break;
        PhylipSets attempt = read_phylip_sets(st, how, n, m, first ? nullptr : &kept);
        if (!how.relaxed) same_relaxed[how.interleaved] = attempt.names_in_ten;
        if (first || !attempt.refusal.empty() || phylip_better(attempt, kept))
            std::swap(kept, attempt);
        first = false;
    }
    // Rows that do not fit after option lines may be lines of options not known here.
    if (!kept.fits() && kept.option_line > 0)
        refuse_phylip_options(st, kept, "the rows after it do not fit its counts");
    out.refusal = kept.refusal;
    if (!out.refusal.empty()) return;
    if (!kept.fits() && !kept.list.empty())
        report(st, "the rows do not match the counts of their header (rows, or characters in a "
                   "row) in either layout; read as they stand");
    if (kept.stray_line > 0)
        report(st, "the text from line " + std::to_string(kept.stray_line) +
                       " on follows the last data set but begins no further one (a header of its "
                       "two counts); not read");
    out.list.swap(kept.list);
    std::swap(out.pool, kept.pool);
}

// Reads the whole file of a whole-file format into the input's entries.
SeqLibEntries *whole_file_entries(State &st, short format, int skiplines) {
    SeqLibEntries *cached = st.in->entries;
    if (cached && cached->format == format && cached->skiplines == skiplines) return cached;
    delete cached;
    st.in->entries = nullptr;
    // Owned here until the read is whole: a fatal error thrown by a reader (an input that cannot
    // be rewound or read) must not leak it.
    auto e = std::make_unique<SeqLibEntries>();
    e->format = format;
    e->skiplines = skiplines;
    if (format == SEQFORMAT_PHYLIP || format == SEQFORMAT_PHYLIP_SEQUENTIAL) {
        read_phylip(st, format, skiplines, *e);
    } else {
        rewind_input(st);
        if (format == SEQFORMAT_OLSEN)
            read_olsen(st, *e);
        else if (format == SEQFORMAT_MSF)
            read_msf(st, *e);
        else
            read_paup(st, *e);
    }
    if (!e->refusal.empty())
        e->error = SEQERR_PHYLIP_OPTIONS;
    else if (e->list.empty())
        e->error = SEQERR_NO_DATA;
    st.in->entries = e.release();
    return st.in->entries;
}

void read_whole_file(State &st, short format, int skiplines) {
    SeqLibEntries *e = whole_file_entries(st, format, skiplines);
    st.count = static_cast<int>(e->list.size());
    if (e->error) {
        st.error = e->error;
        return;
    }
    if (st.wanted == -1) {
        int saved = st.count;
        st.count = 0;
        for (const SeqLibEntry &x : e->list) {
            st.count++;
            add_info(st, x.info);
        }
        st.count = saved;
        return;
    }
    if (st.wanted > st.count) {
        st.error = SEQERR_NO_DATA;
        return;
    }
    const SeqLibEntry &x = e->list[static_cast<size_t>(st.wanted - 1)];
    st.id = x.id;
    size_t length = x.letters.size();
    for (const LetterPiece &p : x.pieces) length += p.length;
    st.seq.reserve(static_cast<int64_t>(length));
    memcpy(st.seq.data, x.letters.data(), x.letters.size());
    st.seq.length = static_cast<int64_t>(x.letters.size());
    for (const LetterPiece &p : x.pieces) {
        memcpy(st.seq.data + st.seq.length, p.data, p.length);
        st.seq.length += static_cast<int64_t>(p.length);
    }
    st.all_done = true;
}

bool whole_file_format(short format) {
    return format == SEQFORMAT_OLSEN || format == SEQFORMAT_PHYLIP_SEQUENTIAL ||
           format == SEQFORMAT_PHYLIP || format == SEQFORMAT_MSF || format == SEQFORMAT_PAUP;
}

bool readable_format(short format) {
    return format >= SEQFORMAT_IG && format <= SEQFORMAT_PAUP && format != SEQFORMAT_ASN1;
}

// seqlibMain: the dispatch.
void seqlib_main(State &st, int skiplines, short format) {
    if (!st.in || !st.r || !st.r->stream) {
        st.error = SEQERR_FILE_NOT_FOUND;
        return;
    }
    if (whole_file_format(format)) {
        read_whole_file(st, format, skiplines);
        return;
    }
    if (!st.in->started) {
        st.in->started = true;
        for (int i = 0; i < skiplines; i++)
            if (!get_line(st)) break;
    }
    for (;;) {
        if (!get_line(st)) {
            st.error = SEQERR_NO_DATA;
            return;
        }
        if (!current_blank(st)) break;
    }
    switch (format) {
        case SEQFORMAT_IG: read_ig(st); break;
        case SEQFORMAT_GENBANK: read_gb_embl(st, false); break;
        case SEQFORMAT_NBRF: read_nbrf(st); break;
        case SEQFORMAT_EMBL: read_gb_embl(st, true); break;
        case SEQFORMAT_GCG: read_gcg(st); break;
        case SEQFORMAT_STRIDER: read_strider(st); break;
        case SEQFORMAT_FITCH: read_fitch(st); break;
        case SEQFORMAT_FASTA: read_pearson(st); break;
        case SEQFORMAT_ZUKER: read_zuker(st); break;
        case SEQFORMAT_PLAIN: read_plain(st); break;
        case SEQFORMAT_PIR: read_pir(st); break;
        default: st.error = SEQERR_UNKNOWN_FORMAT; return;
    }
    // A wanted entry that the file does not hold is no success.
    if (st.wanted != -1 && !st.all_done) st.error = SEQERR_ITEM_NOT_FOUND;
    if (st.wanted != -1 && st.count < st.wanted) st.error = SEQERR_ITEM_NOT_FOUND;
}

}  // namespace

void seqlib_input_init(SeqLibInput *in, FILE *stream, const char *name) {
    *in = SeqLibInput();
    in->reader = new InputReader();
    reader_init(in->reader, stream, name);
    in->reader->long_text_lines = true;  // residue lines keep any length
}

void seqlib_input_free(SeqLibInput *in) {
    if (!in) return;
    if (in->reader) {
        reader_free(in->reader);
        delete in->reader;
    }
    delete in->entries;
    *in = SeqLibInput();
}

char *seqlibReadFp(int wanted, SeqLibInput *in, int skiplines, short format, int64_t *seqlen,
                   int *nseqs, short *error, char **seqid) {
    if (seqlen) *seqlen = 0;
    if (nseqs) *nseqs = 0;
    if (seqid) *seqid = nullptr;
    if (!readable_format(format)) {
        if (error) *error = SEQERR_UNKNOWN_FORMAT;
        if (seqid) *seqid = str_dup("");
        return nullptr;
    }
    State st;
    st.in = in;
    st.r = in ? in->reader : nullptr;
    st.filename = st.r ? st.r->name : nullptr;
    st.wanted = wanted == -1 ? -1 : wanted <= 0 ? 1 : wanted;
    st.storing = st.wanted > 0;
    seqlib_main(st, skiplines, format);
    if (st.error) {
        free(st.seq.data);
        if (error) *error = st.error;
        if (nseqs) *nseqs = st.count;
        if (seqid) *seqid = str_dup("");
        return nullptr;
    }
    st.seq.reserve(0);
    st.seq.data[st.seq.length] = '\0';
    // The entry keeps no more room than its letters.
    if (st.seq.capacity > st.seq.length + 1 + LETTERS_SLACK)
        st.seq.data =
            static_cast<char *>(mem_realloc(st.seq.data, static_cast<size_t>(st.seq.length + 1)));
    if (seqlen) *seqlen = st.seq.length;
    if (nseqs) *nseqs = st.count;
    if (error) *error = SEQERR_NONE;
    if (seqid) *seqid = str_dup(st.id.c_str());
    return st.seq.data;
}

SeqLibFile::SeqLibFile(const char *name, int flags) : fp(open_read(name, flags | OPEN_FATAL)) {
    seqlib_input_init(&in, fp, name);
}

SeqLibFile::~SeqLibFile() {
    seqlib_input_free(&in);
    close_read(fp);
}

void SeqLibFile::close() {
    seqlib_input_free(&in);
    FILE *stream = fp;
    fp = nullptr;
    close_read(stream);
}

char *seqlibRead(int wanted, const char *filename, int skiplines, short format, int64_t *seqlen,
                 int *nseqs, short *error, char **seqid) {
    SeqLibFile file(filename, whole_file_format(format) ? OPEN_REWIND : 0);
    char *result = seqlibReadFp(wanted, &file.in, skiplines, format, seqlen, nseqs, error, seqid);
    file.close();
    return result;
}

char *listSeqs(const char *filename, int skiplines, short format, int *nseqs, short *error) {
    char *id = nullptr;
    char *text = seqlibRead(-1, filename, skiplines, format, nullptr, nseqs, error, &id);
    free(id);
    return text;
}

const char *seqlib_refusal(const SeqLibInput *in) {
    return in && in->entries ? in->entries->refusal.c_str() : "";
}

bool seqlibNeedsRewind(short format) {
    return whole_file_format(format);
}

int seqlibGuessKind(const char *filename, int skiplines, short format) {
    if (!readable_format(format)) return 0;
    struct Guessing {
        // Only the latest guess's messages wait for their reading: a guess whose file was never
        // read leaves nothing behind to hide later messages.
        Guessing() {
            guess_messages.clear();
            guessing = true;
        }
        ~Guessing() { guessing = false; }
    } marked;
    SeqLibFile file(filename, whole_file_format(format) ? OPEN_REWIND : 0);
    int kind = 0;
    for (int n = 1;; n++) {
        int64_t length = 0;
        short err = SEQERR_NONE;
        int wanted = whole_file_format(format) ? n : 1;
        char *letters =
            seqlibReadFp(wanted, &file.in, skiplines, format, &length, nullptr, &err, nullptr);
        if (err == SEQERR_PHYLIP_OPTIONS) error("%s", seqlib_refusal(&file.in));
        if (!letters) break;
        bool any = length > 0;
        if (any) kind = getseqtype(letters, length);
        free(letters);
        if (any || err) break;
    }
    file.close();
    return kind;
}
