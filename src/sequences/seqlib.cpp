// The sequence-file library's format table and keywords, and the detection of a file's format
// from its content.
#include "sequences/seqlib.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sequences/seqio.h"
#include "sequences/seqlib_write.h"
#include "foundation/errors.h"
#include "foundation/input_files.h"
#include "foundation/reader.h"
#include "foundation/scan.h"

const SeqFormName formname[SEQLIB_NFORMNAMES] = {
    {"ig", SEQFORMAT_IG},
    {"stanford", SEQFORMAT_IG},
    {"genbank", SEQFORMAT_GENBANK},
    {"gb", SEQFORMAT_GENBANK},
    {"nbrf", SEQFORMAT_NBRF},
    {"embl", SEQFORMAT_EMBL},
    {"gcg", SEQFORMAT_GCG},
    {"uwgcg", SEQFORMAT_GCG},
    {"dnastrider", SEQFORMAT_STRIDER},
    {"strider", SEQFORMAT_STRIDER},
    {"fitch", SEQFORMAT_FITCH},
    {"pearson", SEQFORMAT_FASTA},
    {"fasta", SEQFORMAT_FASTA},
    {"zuker", SEQFORMAT_ZUKER},
    {"olsen", SEQFORMAT_OLSEN},
    {"phylip", SEQFORMAT_PHYLIP},
    {"phylip3.2", SEQFORMAT_PHYLIP_SEQUENTIAL},
    {"phylip3.3", SEQFORMAT_PHYLIP},
    {"phylip3.4", SEQFORMAT_PHYLIP},
    {"phylip-interleaved", SEQFORMAT_PHYLIP},
    {"phylip-sequential", SEQFORMAT_PHYLIP_SEQUENTIAL},
    {"plain", SEQFORMAT_PLAIN},
    {"raw", SEQFORMAT_PLAIN},
    {"pir", SEQFORMAT_PIR},
    {"codata", SEQFORMAT_PIR},
    {"asn.1", SEQFORMAT_ASN1},
    {"msf", SEQFORMAT_MSF},
    {"paup", SEQFORMAT_PAUP},
    {"nexus", SEQFORMAT_PAUP},
    {"pretty", SEQFORMAT_PRETTY},
    {"HSSP", SEQFORMAT_HSSP},
    {"QorHMM", SEQFORMAT_MODEL},
};

const char *const formats[SEQLIB_NFORMATS] = {
    " 1. IG/Stanford",
    " 2. GenBank/GB",
    " 3. NBRF",
    " 4. EMBL",
    " 5. GCG",
    " 6. DNAStrider",
    " 7. Fitch",
    " 8. Pearson/Fasta",
    " 9. Zuker (in-only)",
    "10. Olsen (in-only)",
    "11. Phylip3.2",
    "12. Phylip",
    "13. Plain/Raw",
    "14. PIR/CODATA",
    "15. MSF",
    "16. ASN.1",
    "17. PAUP/NEXUS",
    "18. Pretty (out-only)",
};

const char *SeqFormatString(int format) {
    for (const SeqFormName &row : formname)
        if (row.number == format) return row.name;
    return "unknown";
}

const char *seqlibFormatStr(int format) {
    if (format >= 1 && format <= SEQLIB_NFORMATS) return formats[format - 1];
    if (format == SEQFORMAT_ASN1_SEQ_ENTRY || format == SEQFORMAT_ASN1_BIOSEQ_SET)
        return formats[SEQFORMAT_ASN1 - 1];
    if (format == SEQFORMAT_PHYLIP_VARIANT_1 || format == SEQFORMAT_PHYLIP_VARIANT_2)
        return formats[SEQFORMAT_PHYLIP - 1];
    return "(unknown)";
}

const char *unread_format_name(int format) {
    switch (format) {
        case SEQFORMAT_CLUSTAL: return "a Clustal alignment";
        case SEQFORMAT_STOCKHOLM: return "a Stockholm alignment";
        case SEQFORMAT_FASTQ: return "a FASTQ file";
        default: return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------------------------

namespace {

// Most lines detection reads before it decides (grows by one for each long Olsen header line).
constexpr long DETECT_LINE_LIMIT = 500;
// Column where Phylip sequence data begin (the name takes the 10 columns before it).
constexpr size_t PHYLIP_NAME_WIDTH = 10;
// At most this many leading blanks of a Phylip row are counted.
constexpr int PHYLIP_MAX_INDENT = 10;
// Detection result while no format is decided yet.
constexpr short UNDECIDED = -2;

bool holds(const char *line, const char *text) {
    return strstr(line, text) != nullptr;
}

bool is_letter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_print(unsigned char c) {
    return c >= ' ' && c < 127;
}

bool blank_line(const char *line, size_t length) {
    for (size_t i = 0; i < length; i++)
        if (!is_space(static_cast<unsigned char>(line[i]))) return false;
    return true;
}

// The text of a line from a column on ("" past its end).
const char *from_column(const std::string &line, size_t column) {
    return column < line.size() ? line.c_str() + column : "";
}

}  // namespace

std::string phylip_header_options(const char *line, size_t length) {
    const char *end = line + length;
    long count = 0;
    const char *p = scan_long(line, end, &count);
    if (p) p = scan_long(p, end, &count);
    std::string options;
    if (!p) return options;
    for (; p < end; p++)
        if (is_letter(static_cast<unsigned char>(*p)))
            options.push_back(static_cast<char>(toupper(static_cast<unsigned char>(*p))));
    return options;
}

long phylip_count_numbers(const char *text, size_t length) {
    const char *end = text + length;
    long count = 0;
    const char *token = nullptr;
    size_t n = 0;
    for (const char *p = text; (p = next_token(p, end, SPACE_SEPARATORS, &token, &n)) != nullptr;
         count++) {
        double value = 0;
        if (scan_double(token, token + n, &value) != token + n) return -1;
    }
    return count;
}

PhylipOptionLine phylip_option_line(const char *line, size_t length, const std::string &options) {
    if (options.empty() || length == 0 || !is_letter(static_cast<unsigned char>(line[0])))
        return PHYLIP_OPTION_NONE;
    size_t word = 0;
    while (word < length && !is_space(static_cast<unsigned char>(line[word]))) word++;
    std::string first(line, word);
    for (char &c : first) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    bool weights = options.find('W') != std::string::npos;
    bool categories = options.find('C') != std::string::npos;
    if ((weights && (first == "W" || starts_with(first.c_str(), "WEIGHT"))) ||
        (categories && starts_with(first.c_str(), "CATEG")))
        return PHYLIP_OPTION_SITES;
    if (categories && first == "C") return PHYLIP_OPTION_RATES;
    if (first.size() == 1 && options.find(first[0]) != std::string::npos &&
        phylip_count_numbers(line + word, length - word) > 0)
        return PHYLIP_OPTION_VALUES;
    return PHYLIP_OPTION_NONE;
}

namespace {

// A Phylip file is known by its header and first row, which come before anything else: the
// signs of text after its data (a user tree "(A,(B,C));", a note) do not outweigh them.
enum Sign {
    SIGN_PHYLIP,
    SIGN_STRIDER,
    SIGN_GENBANK,
    SIGN_PIR,
    SIGN_EMBL,
    SIGN_NBRF,
    SIGN_IG,
    SIGN_PEARSON,
    SIGN_ZUKER,
    SIGN_FITCH,
    SIGN_COUNT
};

// Format of each sign, in the order in which a set sign wins.
const short sign_format[SIGN_COUNT] = {
    SEQFORMAT_PHYLIP, SEQFORMAT_STRIDER, SEQFORMAT_GENBANK, SEQFORMAT_PIR,   SEQFORMAT_EMBL,
    SEQFORMAT_NBRF,   SEQFORMAT_IG,      SEQFORMAT_FASTA,   SEQFORMAT_ZUKER, SEQFORMAT_FITCH};

// Reads two decimal numbers after leading blanks ("%ld%ld"); false when either is missing.
bool two_numbers(const char *line, long *a, long *b) {
    char *end = nullptr;
    long x = strtol(line, &end, 10);
    if (end == line) return false;
    const char *rest = end;
    long y = strtol(rest, &end, 10);
    if (end == rest) return false;
    *a = x;
    *b = y;
    return true;
}

// The text holds gap symbols and blanks only, at least one gap: the first row of an alignment
// whose first sequence starts later than the others.
bool gaps_only(const char *text) {
    bool gap = false;
    for (; *text; text++) {
        if (strchr(SEQ_NOCOUNT_SYMBOLS, *text))
            gap = true;
        else if (!is_space(static_cast<unsigned char>(*text)))
            return false;
    }
    return gap;
}

long printable_count(const char *text) {
    long n = 0;
    for (; *text; text++)
        if (is_print(static_cast<unsigned char>(*text))) n++;
    return n;
}

bool nucleic_kind(int kind) {
    return kind == SEQKIND_DNA || kind == SEQKIND_RNA;
}

// The lines of a possible Phylip file from its header line on, as far as detection read them;
// the vote reads further lines from the reader.
struct PhylipLines {
    std::vector<std::string> lines;
    size_t next = 0;
    InputReader *in = nullptr;
    // The next non-blank line; false at the end of the stream.
    bool get(std::string &line) {
        for (;;) {
            if (next < lines.size()) {
                line = lines[next++];
            } else {
                char *text = nullptr;
                size_t length = 0;
                if (!reader_line(in, &text, &length)) return false;
                line.assign(text, length);
            }
            if (!blank_line(line.c_str(), line.size())) return true;
        }
    }
};

// After a Phylip header with options, whether the line is one that they announce before the rows:
// an option's line, or one that goes on from it (it begins with no letter, as the rest of the
// weights or categories does).
bool phylip_announced(const std::string &line, const std::string &options) {
    return !options.empty() && !line.empty() &&
           (phylip_option_line(line.c_str(), line.size(), options) != PHYLIP_OPTION_NONE ||
            !is_letter(static_cast<unsigned char>(line[0])));
}

// Tells the Phylip layouts apart: 12 interleaved or 11 sequential, from the header line (first
// stored line) and up to twice the header's count of rows after it. Blank lines are no rows, and
// the vote ends at the end of the stream.
short phylip_vote(PhylipLines &src) {
    std::string line;
    if (!src.get(line)) return SEQFORMAT_PHYLIP;
    long n = 0, m = 0;
    if (!two_numbers(line.c_str(), &n, &m) || n <= 0 || m <= 0) return SEQFORMAT_PHYLIP;
    std::string options = phylip_header_options(line.c_str(), line.size());
    do {
        if (!src.get(line)) return SEQFORMAT_PHYLIP;
    } while (phylip_announced(line, options));
    long interleaved = 0, sequential = 0;
    long running = printable_count(from_column(line, PHYLIP_NAME_WIDTH));
    for (long row = 2; row <= 2 * n; row++) {
        if (!src.get(line)) break;
        const char *data = from_column(line, PHYLIP_NAME_WIDTH);
        int s = getseqtype(data, static_cast<long>(strlen(data)));
        int t =
            getseqtype(line.c_str(), static_cast<long>(std::min(line.size(), PHYLIP_NAME_WIDTH)));
        int w = 0;
        while (w < PHYLIP_MAX_INDENT && w < static_cast<int>(line.size()) &&
               is_space(static_cast<unsigned char>(line[w])))
            w++;
        running += printable_count(line.c_str());
        if (row <= n) {
            if (w > 8) {
                sequential += 10;
            } else {
                if (s == t)
                    sequential++;
                else
                    interleaved++;
                if (nucleic_kind(t))
                    sequential++;
                else
                    interleaved++;
            }
            if (running <= m && w <= 8) {
                if (t == SEQKIND_OTHER)
                    interleaved += 10;
                else if (t == SEQKIND_PROTEIN || nucleic_kind(t))
                    sequential++;
                else
                    interleaved++;
            } else if (running > m) {
                running = 0;
            }
        } else {
            if (w <= 8) {
                if (t == SEQKIND_OTHER) sequential += 10;
                if (s == t)
                    interleaved++;
                else
                    sequential++;
                if (nucleic_kind(t))
                    interleaved++;
                else
                    sequential++;
            }
            if (running > m) {
                if (w >= PHYLIP_MAX_INDENT)
                    interleaved += 10;
                else if (t == SEQKIND_OTHER)
                    sequential += 10;
                running = 0;
            }
        }
    }
    return interleaved > sequential ? SEQFORMAT_PHYLIP : SEQFORMAT_PHYLIP_SEQUENTIAL;
}

// The format that a line decides alone, in the order of the tests (MSF, GCG, Olsen, ASN.1,
// PAUP/NEXUS); UNDECIDED when none. ig: IG signs stand before the line (a GCG line under them
// makes the file IG).
short certain_format(const char *s, bool ig) {
    if (holds(s, "MSF:") && holds(s, "Type:") && holds(s, "Check:")) return SEQFORMAT_MSF;
    if (holds(s, "..") && holds(s, "Check:")) return ig ? SEQFORMAT_IG : SEQFORMAT_GCG;
    if (holds(s, "identity:   Data:")) return SEQFORMAT_OLSEN;
    if (holds(s, "::=") && (holds(s, "Bioseq") || holds(s, "Seq-entry") || holds(s, "Seq-submit")))
        return holds(s, "Bioseq-set")  ? SEQFORMAT_ASN1_BIOSEQ_SET
               : holds(s, "Seq-entry") ? SEQFORMAT_ASN1_SEQ_ENTRY
                                       : SEQFORMAT_ASN1;
    if (starts_with(s, "#NEXUS")) return SEQFORMAT_PAUP;
    return UNDECIDED;
}

// The ';' lines of a file: signs of IG (or of DNA Strider, when they name it), or FASTA comments.
// The question is decided once, at the first line after the first of them: a '>' line there, or
// one before them, makes them comments (an IG name line never begins with '>', nor does a DNA
// Strider line).
struct SemicolonLines {
    enum State { NONE, OPEN, SIGNS, COMMENTS } state = NONE;
    bool ig = false, strider = false;  // kinds of the ';' lines while they may be signs
};

// Takes a line that decides no format alone.
void semicolon_take(SemicolonLines &c, const char *s) {
    if (s[0] == ';' && c.state != SemicolonLines::COMMENTS) {
        if (c.state == SemicolonLines::NONE) c.state = SemicolonLines::OPEN;
        (holds(s, "Strider") ? c.strider : c.ig) = true;
    } else if (s[0] != ';' && (c.state == SemicolonLines::OPEN ||
                               (c.state == SemicolonLines::NONE && s[0] == '>'))) {
        c.state = s[0] == '>' ? SemicolonLines::COMMENTS : SemicolonLines::SIGNS;
    }
}

// True when the ';' lines so far are signs (of IG or DNA Strider), not FASTA comments.
bool semicolon_signs(const SemicolonLines &c) {
    return c.state == SemicolonLines::OPEN || c.state == SemicolonLines::SIGNS;
}

// The head of a possible Phylip file: a header of two positive counts as the first line after
// the mail header, its PHYLIP 3 options, and the line where its first row is due (after the lines
// that the options announce). The Phylip sign: that row begins with no blank and holds residues
// after a name of ten columns, or after its first word (relaxed Phylip).
struct PhylipHead {
    bool header = false;
    std::string options;
    long row_at = 0;
    bool sign = false;
};

// Takes the line numbered at after the mail header (1 the first) that carries no other sign; the
// one place that sets the head. True when the line is text of the header's options, which is no
// residues.
bool phylip_head_take(PhylipHead &h, const std::string &line, long at) {
    const char *s = line.c_str();
    long n = 0, m = 0;
    if (at == 1 && two_numbers(s, &n, &m) && n > 0 && m > 0) {
        h.header = true;
        h.options = phylip_header_options(s, line.size());
        h.row_at = at + 1;
        return !h.options.empty();
    }
    if (!h.header || at != h.row_at) return false;
    if (phylip_announced(line, h.options)) {
        h.row_at++;
        return true;
    }
    const char *data = from_column(line, PHYLIP_NAME_WIDTH);
    const char *relaxed = s + strcspn(s, " \t");
    h.sign =
        !is_space(static_cast<unsigned char>(s[0])) &&
        (getseqtype(data, static_cast<long>(strlen(data))) != SEQKIND_OTHER || gaps_only(data) ||
         getseqtype(relaxed, static_cast<long>(strlen(relaxed))) != SEQKIND_OTHER);
    return false;
}

// The head of a possible FASTQ file: its first line that is not blank begins '@', one or more
// residue lines follow (a record's sequence may be wrapped), then a line that begins '+'.
struct FastqHead {
    bool open = false;  // the lines so far may be such a head
    long residue_lines = 0;
};

// Takes each line that is not blank and decides no format alone, first the first of them; true
// at the '+' line that ends the head.
bool fastq_head_take(FastqHead &f, const char *s, size_t length, bool first) {
    if (first) {
        f.open = s[0] == '@';
        f.residue_lines = 0;
    } else if (f.open && s[0] == '+') {
        f.open = false;
        return f.residue_lines > 0;
    } else if (f.open && getseqtype(s, static_cast<long>(length)) != SEQKIND_OTHER) {
        f.residue_lines++;
    } else {
        f.open = false;
    }
    return false;
}

// Fitch: a line longer than 20 characters of groups of three, a blank before each.
bool fitch_line(const std::string &line) {
    if (line.size() <= 20) return false;
    for (size_t i = 0; i < line.size(); i++)
        if ((line[i] == ' ') != (i % 4 == 0)) return false;
    return true;
}

}  // namespace

short seqFileFormatFp(InputReader *in, int *skiplines, short *error) {
    if (skiplines) *skiplines = 0;
    if (!in || !in->stream) {
        if (error) *error = SEQERR_FILE_NOT_FOUND;
        return SEQFORMAT_NO_STREAM;
    }
    if (error) *error = SEQERR_NONE;
    in->long_text_lines = true;  // a line may be a whole sequence

    // Set by single lines; Phylip, IG and DNA Strider come from records.
    bool sign[SIGN_COUNT] = {};
    SemicolonLines semicolons;
    PhylipHead head;
    FastqHead fastq;
    short unread = UNDECIDED;   // a format that is told but not read
    short pending = UNDECIDED;  // the decision, held while a FASTQ head may still end in '+'
    long nonblank = 0;          // lines after the mail header that are not blank
    long nlines = 0, skip = 0, limit = DETECT_LINE_LIMIT;
    long other_lines = 0, nucleic_lines = 0, amino_lines = 0;
    PhylipLines phylip;
    phylip.in = in;
    std::string line;

    for (;;) {
        bool done = reader_at_end(in);
        line.clear();
        if (!done) {
            char *text = nullptr;
            size_t length = 0;
            reader_line(in, &text, &length);
            line.assign(text, length);
            nlines++;
        }
        const char *s = line.c_str();

        // Mail headers before the data.
        if (!done && nlines <= 3 && (starts_with(s, "From ") || starts_with(s, "Received:"))) {
            char *text = nullptr;
            size_t length = 0;
            for (;;) {
                if (!reader_line(in, &text, &length)) {
                    done = true;
                    break;
                }
                nlines++;
                if (blank_line(text, length)) break;
            }
            skip = nlines;
            nonblank = 0;
            line.clear();
            s = line.c_str();
        }

        bool blank = blank_line(s, line.size());
        short certain =
            blank ? UNDECIDED : certain_format(s, semicolon_signs(semicolons) && semicolons.ig);
        if (!blank) nonblank++;
        bool first_line = nonblank == 1;  // the first line that is not blank
        if (!blank && certain == UNDECIDED) {
            semicolon_take(semicolons, s);
            if (fastq_head_take(fastq, s, line.size(), first_line)) unread = SEQFORMAT_FASTQ;
            if (s[0] == ';') {
                // IG, DNA Strider or a FASTA comment: semicolons took it
            } else if (starts_with(s, "LOCUS") || starts_with(s, "ORIGIN")) {
                sign[SIGN_GENBANK] = true;
            } else if (starts_with(s, "ENTRY   ") || starts_with(s, "SEQUENCE")) {
                sign[SIGN_PIR] = true;
            } else if (s[0] == '>') {
                sign[line.size() > 3 && s[3] == ';' ? SIGN_NBRF : SIGN_PEARSON] = true;
            } else if (starts_with(s, "ID   ") || starts_with(s, "SQ   ")) {
                sign[SIGN_EMBL] = true;
            } else if (s[0] == '(') {
                sign[SIGN_ZUKER] = true;
            } else {
                long at = nlines - skip;  // the line's number after the mail header
                if (first_line &&
                    (starts_with(s + strspn(s, " \t"), "CLUSTAL") ||
                     (starts_with(s, "MUSCLE (") && holds(s, " multiple sequence alignment"))))
                    unread = SEQFORMAT_CLUSTAL;
                else if (first_line && starts_with(s, "# STOCKHOLM"))
                    unread = SEQFORMAT_STOCKHOLM;
                // A Phylip header's options and the lines they announce are no residues.
                const bool options_text = phylip_head_take(head, line, at);
                if (fitch_line(line)) sign[SIGN_FITCH] = true;
                int kind =
                    options_text ? SEQKIND_OTHER : getseqtype(s, static_cast<long>(line.size()));
                if (kind == SEQKIND_OTHER)
                    other_lines++;
                else if (nucleic_kind(kind))
                    nucleic_lines++;
                else if (kind == SEQKIND_PROTEIN)
                    amino_lines++;
            }
        }
        if (!done && head.header) phylip.lines.push_back(line);  // for the vote

        short result = UNDECIDED;
        if (pending != UNDECIDED) {
            if (unread != UNDECIDED)
                result = unread;
            else if (!fastq.open || certain != UNDECIDED || done || nlines > limit)
                result = pending;
        } else if (certain != UNDECIDED) {
            result = certain;
        } else if (unread != UNDECIDED) {
            result = unread;
        } else if (nucleic_lines > 1 || done || nlines > limit) {
            sign[SIGN_PHYLIP] = head.sign;
            sign[SIGN_STRIDER] = semicolon_signs(semicolons) && semicolons.strider;
            sign[SIGN_IG] = semicolon_signs(semicolons) && semicolons.ig;
            int first = 0;
            while (first < SIGN_COUNT && !sign[first]) first++;
            if (first < SIGN_COUNT)
                result = sign_format[first];
            else
                result = other_lines == 0 && (nucleic_lines > 0 || amino_lines > 0)
                             ? SEQFORMAT_PLAIN
                             : SEQFORMAT_UNKNOWN;
            // Wrapped residues under an '@' line: FASTQ when a '+' line ends them.
            if (fastq.open && !done && nlines <= limit) {
                pending = result;
                result = UNDECIDED;
            }
        } else if (holds(s, "): ")) {
            limit++;
        }
        if (result == UNDECIDED) continue;
        if (skiplines) *skiplines = static_cast<int>(skip);
        if (result == SEQFORMAT_PHYLIP) {
            phylip.next = 0;
            result = phylip_vote(phylip);
        }
        return result;
    }
}

short seqFileFormat(const char *filename, int *skiplines, short *error) {
    FILE *fp = open_read(filename, OPEN_FATAL);
    InputReader in;
    reader_init(&in, fp, filename);
    short format = seqFileFormatFp(&in, skiplines, error);
    reader_free(&in);
    close_read(fp);
    return format;
}
