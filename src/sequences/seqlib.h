// The sequence-file library: the table of format numbers, names and keywords, and the format
// detection of a file from its content (the readers are in seqlib_read.h, the writers in
// seqlib_write.h). Format numbers and error codes are the SEQFORMAT_* and SEQERR_* constants of
// sequences/seqio.h; messages of the error codes come from seqlibErr (sequences/seqlib_err.h).
// Nothing here ends the run except a file that cannot be opened or read: every other problem
// comes back as an error code.
#ifndef QOR_SEQLIB_H
#define QOR_SEQLIB_H

#include <cstddef>
#include <string>

struct InputReader;

// Highest numbered format (1 .. SEQLIB_NFORMATS have display names).
constexpr int SEQLIB_NFORMATS = 18;
// Rows of the keyword table.
constexpr int SEQLIB_NFORMNAMES = 32;

// One row of the keyword table: a name by which a format may be given, and its number.
struct SeqFormName {
    const char *name;
    short number;
};
// The keyword table, SEQLIB_NFORMNAMES rows in their fixed order ("ig" 1 ... "QorHMM" 20).
extern const SeqFormName formname[SEQLIB_NFORMNAMES];
// Display names of the formats 1 .. SEQLIB_NFORMATS: formats[n - 1] (" 1. IG/Stanford" ...).
extern const char *const formats[SEQLIB_NFORMATS];

// The keyword of the first row of formname holding the number, or "unknown". Static text.
const char *SeqFormatString(int format);
// The display name: formats[] for 1..18, "16. ASN.1" for 51 and 52, "12. Phylip" for 61 and 62,
// "(unknown)" otherwise. Static text.
const char *seqlibFormatStr(int format);
// What a format that detection tells but no reader reads is, for a refusal ("a Clustal
// alignment", "a Stockholm alignment", "a FASTQ file"); null for every other format. Static text.
const char *unread_format_name(int format);

// Detects the format of the text that the reader gives from its position on; returns the format
// number (0 when none fits). *skiplines (may be null) receives the number of mail-header lines to
// pass over before reading, 0 when none; *error (may be null) 0, or -1 with the result -1 for a
// null reader or one without a stream. The reader is left where detection stopped (its position
// is of no further use; reopen or rewind to read the file), taking long lines of text
// (long_text_lines, reader.h): a line that may be residues keeps any length. A file whose first
// line is a Phylip header of two positive counts and whose first row (after the lines that the
// header's PHYLIP 3 options announce) begins with no blank and holds residues after its name of
// ten columns or after its first word (a name of letters, digits or other characters) is Phylip,
// whatever text follows its data (a user tree, a note). Fatal: a longer line of other bytes
// (reader_line_too_long). Lines that begin with ';' are FASTA comments, not signs of IG or DNA
// Strider, when the first line after their first run begins with '>', or a '>' line stands
// before them: decided once, for all the ';' lines of the file. Formats that
// are told but not read, "first" meaning the first line (after the mail header) that is not
// blank: SEQFORMAT_CLUSTAL (a first line that begins "CLUSTAL" after any blanks, or begins
// "MUSCLE (" and holds " multiple sequence alignment"), SEQFORMAT_STOCKHOLM (a first line that
// begins "# STOCKHOLM"), SEQFORMAT_FASTQ (a first line that begins '@', then one or more residue
// lines, then a line that begins '+'; the decision waits for the '+' while residue lines follow).
short seqFileFormatFp(InputReader *in, int *skiplines, short *error);
// seqFileFormatFp on a file opened with open_read. Fatal: "Couldn't open file %s: %s\n".
short seqFileFormat(const char *filename, int *skiplines, short *error);

// PHYLIP 3 options: letters after a Phylip header's two counts ("5 114 W"), some of which announce
// lines between the header and the rows.
// The option letters of a header line, upper-cased in their order; empty when none.
std::string phylip_header_options(const char *line, size_t length);
// What a line after a header with the given option letters is of the lines they announce.
enum PhylipOptionLine {
    PHYLIP_OPTION_NONE,   // none of them (a row)
    PHYLIP_OPTION_SITES,  // W's "Weights" or "W", C's "Categories": then one character a site,
                          // over as many lines as they take
    PHYLIP_OPTION_RATES,  // C's "C": the count of rate categories, then that many rates
    PHYLIP_OPTION_VALUES  // another option's letter alone, then numbers only ("T 2.0", "O 3")
};
PhylipOptionLine phylip_option_line(const char *line, size_t length, const std::string &options);
// The count of the numbers that make up the text, separated by white space; -1 when anything
// else stands in it.
long phylip_count_numbers(const char *text, size_t length);

#endif
