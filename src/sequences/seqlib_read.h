// The readers of the sequence-file library: one entry at a time from a file in any readable
// format, by number or the next one from an open input, or the list of every entry's ID (the
// format table and detection are in seqlib.h). Format numbers and error codes are the SEQFORMAT_*
// and SEQERR_* constants of sequences/seqio.h; messages of the error codes come from seqlibErr
// (sequences/seqlib_err.h). Nothing here ends the run except a file that cannot be opened or
// read, and seqlibGuessKind for a Phylip file refused for its option lines: every other problem
// of a file's content comes back as an error code.
#ifndef QOR_SEQLIB_READ_H
#define QOR_SEQLIB_READ_H

#include <cstdint>
#include <cstdio>

struct InputReader;

// One sequence file open for reading through the library: the buffered reader over its stream
// and what the readers keep between calls (set up with seqlib_input_init).
struct SeqLibEntries;  // the entries of a whole-file format, read at once (private)
struct SeqLibInput {
    InputReader *reader = nullptr;     // owned
    bool started = false;              // lines were read since the start of the stream
    int embl_semicolon = -1;           // EMBL: IDs end in ';' (1) or not (0); -1 undecided
    SeqLibEntries *entries = nullptr;  // owned; null until a whole-file format is read
    // Above 0: the most characters an entry of a line format keeps. Its reading stops there, and
    // the next reading starts after it (the rest of the entry is then passed over as text before
    // a head), for a caller that needs only the start of a file.
    int64_t keep_at_most = 0;
};
// Starts reading stream (positioned at its start) under the name, which is kept for messages and
// Plain IDs (not owned; it must outlive the input). Release with seqlib_input_free.
void seqlib_input_init(SeqLibInput *in, FILE *stream, const char *name);
// Releases what the input holds; the stream stays open (close it with close_read). Null is
// ignored.
void seqlib_input_free(SeqLibInput *in);
// A sequence file opened with open_read (flags) and its input: both released when the holder goes,
// also when a fatal error is thrown to a caller; close() releases them now, where a failure of
// the decompressor may end the run. Fatal: those of open_read.
struct SeqLibFile {
    FILE *fp = nullptr;
    SeqLibInput in;
    SeqLibFile(const char *name, int flags);
    ~SeqLibFile();
    void close();
    SeqLibFile(const SeqLibFile &) = delete;
    SeqLibFile &operator=(const SeqLibFile &) = delete;
};

// Reads one entry. wanted: the entry's number from 1 (0 or less than -1 mean 1); -1 lists every
// entry instead (see listSeqs). The result is the entry's characters, NUL-terminated, owned by the
// caller (free()), or null with *error set: -8 for a format that cannot be read (outside 1..18,
// ASN.1, Pretty). *seqlen receives the number of characters, *nseqs the entries seen, *error the
// error code: 0; -1 no input or stream; -2 no data (nothing but blank lines from where reading
// starts; for the whole-file formats 10, 11, 12, 15 and 17 also fewer entries than wanted); -4
// the wanted entry is not in the file; -8; -11 (SEQERR_PHYLIP_OPTIONS) a Phylip file refused for
// its option lines, which is to end the run with the message seqlib_refusal gives. With an error
// the result is null and the ID empty.
// *seqid receives a new copy of the entry's ID line (free()); any out pointer may be null.
// Memory that cannot be had ends the run (mem_alloc).
//
// seqlibReadFp reads from an open input. For the whole-file formats 10, 11, 12, 15 and 17 the
// stream must be rewindable (open_read with OPEN_REWIND): their entries are read in one pass on
// the first call and kept in the input, so that entry n costs no more than its own letters
// afterwards. Every other format goes forward only: the line that begins the next entry is left
// pushed back in the reader, so that calls with wanted 1 hand out the entries one after the
// other. Mail-header lines (skiplines) are passed over only at the start of the stream.
// In FASTA (Pearson) lines that begin with ';' are comments. A GCG entry's ID line is its name
// line up to "  Length: " (or ".."), without the blanks and '>' before the name. A NEXUS match
// character (matchchar=) takes the first row's character in its column, in either layout. NEXUS
// header keywords count as words of a command (MATRIX as a command of its own), not among the
// names of TITLE, LINK and TAXLABELS nor in quoted names; with NOLABELS the rows are named by the
// TAXLABELS, in order, of the TAXA block whose TITLE the matrix's block links to (LINK TAXA =
// name, compared whatever the case), else of the last TAXLABELS before the matrix. A GenBank
// entry's ID line is its LOCUS line from the first word after LOCUS; EMBL residues follow a line
// that is "SQ" or begins "SQ" and a blank or a tab. GenBank, EMBL and DNA Strider entries end at a
// line that begins with "//", PIR entries at one that begins with "///". In NBRF, the line after a
// ">P1;" head is its title unless it is residues numbered 1 ("1 MKVLAWGHPE"); annotation lines (a
// letter and ';') and the citation after each "R;" line are no residues. MSF names and the "//"
// before the rows are read after the line of "MSF:", "Type:" and "Check:". A Phylip file of several
// data sets, each with its own header, gives their rows one after the other, in the layout asked
// for unless more sets fit their headers in the other; names are the first ten columns of a row,
// or, where more sets fit their headers so (relaxed Phylip), the row's first word, in either
// layout; first words also where ten columns fit only by passing over more characters that are no
// residues and no blanks
// ("OTU_0000001 ACGT": the digits past column ten) and first words fit, reading as far. PHYLIP 3
// options after a header's counts ("5 114 WC") have the lines they announce before the rows
// passed over: weights and categories, one character a site over as many lines as they take
// ("Weights 1101", "Categories 1122"), the rates line ("C 2 0.5 1"), and an option's letter alone
// with numbers ("T 2.0").
// Warnings on standard error ("SeqLib (file %s): ..."): a Phylip or NEXUS header count that is not
// positive (for ntax and nchar, also one past the int range); a NOLABELS matrix with fewer
// TAXLABELS than ntax ("the matrix rows have no names (nolabels) and the taxlabels give %d of
// their %ld names (ntax)"; nothing read); a row of a later NEXUS block whose
// name no row of the first block has, and a row of a sequential NEXUS matrix past the ntax of its
// header (their data are dropped); Phylip rows that fit their header in neither layout ("the rows
// do not match the counts of their header (rows, or characters in a row) in either layout; read
// as they stand"); text after the last Phylip data set that is no header of a further one ("the
// text from line %ld on follows the last data set but begins no further one (a header of its two
// counts); not read"). Error -11: option lines that do not give what their options announce, or
// rows after them that fit the counts in no way ("Phylip file %s: line %ld \"%s\" gives options,
// and %s; the file is not read", the header's number and text, and what was found). Fatal: a read
// error ("Could not read file %s: %s"), a stream that cannot be rewound, a line longer than the
// reader's bound that is not text (lines of text keep any length: long_text_lines, reader.h).
char *seqlibReadFp(int wanted, SeqLibInput *in, int skiplines, short format, int64_t *seqlen,
                   int *nseqs, short *error, char **seqid);
// The message of error -11 of the input's last read (the refused Phylip option lines), kept with
// its entries until the input is freed or read in another format; "" for none. Not to be freed.
const char *seqlib_refusal(const SeqLibInput *in);
// seqlibReadFp on a file opened with open_read (rewindable for the formats that need it) and
// closed again (the message of error -11 goes with it). Fatal: "Couldn't open file %s: %s\n".
char *seqlibRead(int wanted, const char *filename, int skiplines, short format, int64_t *seqlen,
                 int *nseqs, short *error, char **seqid);
// True for the whole-file formats (10, 11, 12, 15, 17), whose streams must be rewindable.
bool seqlibNeedsRewind(short format);

// The sequence kind (getseqtype) of the letters of the file's first entry that has any; 0 when
// no entry has letters or the format cannot be read. Fatal: a file that cannot be opened, and the
// message of error -11 (seqlibReadFp).
int seqlibGuessKind(const char *filename, int skiplines, short format);

// The IDs of every entry: one line " %d)  %s\n" per entry (number, ID line without its leading
// blanks), owned by the caller; as seqlibRead with wanted -1.
char *listSeqs(const char *filename, int skiplines, short format, int *nseqs, short *error);

#endif
