// Score files: reading them into sequence tables, the two report columns and the E-value,
// sorting by a column or by E-value, selection by the thresholds of Score, and the merge of a
// score file's ID list with sequences read from sequence files.
//
// Score-file line: ID, length, report column 1, report column 2, optional E-value, optional
// count followed by 'X', optional ':' and a description, each column one blank-separated token
// read whole. Lines beginning with '%' or ';' are comments; blank lines are skipped. A score slot
// or E-value of 1000000 means unset: the columns missing from a line that stops early (a length
// that is not a whole number stops it before its scores) stay unset. An entry
// whose report columns or E-value are not finite numbers as stored (NaN, an infinity, a column
// past the single-precision range) is skipped (next_score_entry).
#ifndef QOR_SEQIO_SCORES_H
#define QOR_SEQIO_SCORES_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct Sequence;
struct SequenceTable;
struct ScoreParams;
struct InputReader;
struct ScoreLine;

// Direction shared by c1compare, c2compare and Zcompare: +1 ascending (smallest value first),
// -1 descending. Starts at +1; sort_scores_as_specified sets it and leaves it set.
extern int sort_direction;

// Reads a score file entry by entry, the one reading path of every score-file reader: writes
// "Reading scores from file %s\n" to standard error, opens the file and hands each entry line,
// in file order, to take (next_score_entry, with its warnings for the entries skipped as not
// finite and for the entries with fewer than two scores). The file is closed also when take or
// the reading ends the run. Fatal: "Couldn't open file %s: %s\n", close_read's messages for a
// failed decompressor, a file still compressed once opened (reader_refuse_compressed: "%s is
// compressed (%s) and is not read as scores: ..."), and a file whose first entry line begins with
// '>': "%s looks like a FASTA file (line %ld begins with '>') and is not read as scores".
void read_score_entries(const char *path, const std::function<void(const ScoreLine &)> &take);

// Reads a score file into a new table (owned by the caller; never null), one entry per entry
// line, in file order: ID, length, both report columns, E-value, X count and annotation.
// Messages and fatal errors: those of read_score_entries.
SequenceTable *read_score_file(const char *path);

// read_select_seqfile_list for a caller that keeps only the entries a score table names (read
// first by read_score_file; it must outlive the call) and those the select and exclude lists
// name: the entries it does not name are freed as soon as they are read
// (read_select_seqfile_list_filtered). Every entry of the databases is read, whatever *max_count
// holds (an out-value: the selected count). The report, the count and every message are those of
// a whole read. Fatal: as read_select_seqfile_list_filtered.
SequenceTable *read_select_seqfile_list_scored(const SequenceTable *scores, int *max_count,
                                               const char *const *files, int nfiles,
                                               const char *const *guides, int nguides,
                                               const char *const *select_ids, int nselect,
                                               const char *const *exclude_ids, int nexclude,
                                               FILE *report, FILE *report2, int mode);

// Comparators over two table slots (Sequence **), for sorting. c1compare: report column 1;
// c2compare: report column 2, ties by column 1; Zcompare: E-value, ties by column 2, then
// column 1. They return sort_direction when the first value is greater, -sort_direction when it
// is smaller, 0 when equal. A NaN always sorts after every number, in either direction.
int c1compare(const void *a, const void *b);
int c2compare(const void *a, const void *b);
int Zcompare(const void *a, const void *b);

// Fills one sequence's report columns from its internal scores: column 1 the simple score,
// column 2 the second score for subtract_null 2 to 5 (4 and 5 also set the E-value), else the raw
// score.
void set_columns(Sequence *seq, ScoreParams *score);
// True when the table's first entry (the first slot that holds one) has both report columns
// unset; false for a null or empty table.
bool columns_unset(const SequenceTable *table);
// Sets dbsize to the table's count when it is 0 or less, then fills every entry's columns, but
// only when the first entry's two report columns are both unset. Null does nothing.
void assign_sort_columns(SequenceTable *table, ScoreParams *score);
// Sets the E-value from the second score with the current dbsize (which it does not change):
// SCORE_UNSET when dbsize is 0 or less, dbsize itself when the second score is unset, else
// dbsize / (1 + e^-g) (g the lambda-scaled score raised to tau) held within 1e-300..1e300.
void evalue_calc(Sequence *seq, ScoreParams *score);

// Changes the sign of both report columns of every entry when flag is non-zero (null: nothing).
void negate_score_list(int flag, SequenceTable *table);
// Report column 1 of every entry becomes its E-value (single precision; null: nothing).
void copy_zscore_to_dist(SequenceTable *table);
// Sorts by report column 1 in the current sort_direction (ties keep their order).
void sort_score_list(SequenceTable *table);
// Sorts as the sort key of Score asks (0 none, bit 4 E-value, else bit 2 column 2, else
// column 1; negative: descending) and leaves sort_direction set.
void sort_scores_as_specified(ScoreParams *score, SequenceTable *table);

// The selection rule: true when the selection value keeps the entry (bit 1 column 1 below
// NLLnull, bit 2 column 2 below NLLcomplex, bit 4 E-value below Emax, bit 8 every entry; a
// negative value keeps the complement; 0 keeps nothing).
bool score_selected(const Sequence *seq, const ScoreParams *score, int select);
// Keeps the entries that the selection value keeps, releases the others and compacts the table;
// the columns are filled first as assign_sort_columns does. Null or empty: nothing.
void trim_sequence_table(SequenceTable *table, ScoreParams *score, int select);

// The IDs of a score table that a merge found in no record of the full table, each ID once.
struct UnmatchedIds {
    long count = 0;
    std::vector<std::string> first;  // the first UNMATCHED_SHOWN of them, in score-file order
};
constexpr size_t UNMATCHED_SHOWN = 5;

// Replaces each entry of list (a score-file table) by the record of the same ID from full
// (sequences read from files), carrying the score-file entry's report columns, E-value and
// X count into that record; drops entries without a match and repeated IDs; releases full and
// the replaced score-file records. With unmatched, the IDs without a match are counted into it.
// Fatal "No sequences specified" when nothing matched and required is non-zero.
void merge_selected_sequences(SequenceTable *full, SequenceTable *list, int required,
                              UnmatchedIds *unmatched = nullptr);
// Says the unmatched IDs of a merge once on standard error, when there are any: "Warning: %ld
// ID%s of %s %s %s: %s\n" (the count, "s" unless 1, the score file, "is" or "are", where, e.g.
// "in no database file", then the first UNMATCHED_SHOWN IDs joined by ", ", followed by ", ..."
// when there are more; names through shown_text).
void say_unmatched_ids(const UnmatchedIds &ids, const char *score_file, const char *where);

// ---------------------------------------------------------------------------------------------
// Line-level reading, shared by read_score_file and the compact column reader of the plotting
// programs.
// ---------------------------------------------------------------------------------------------

// The fields of one entry line. id and annotation point into the line buffer.
struct ScoreLine {
    const char *id;          // start of the ID
    size_t id_len;           // its length (no line end)
    int length;              // 0 when missing or not a whole number
    float report1;           // 1000000 when missing
    float report2;           // 1000000 when missing
    double evalue;           // 1000000 when missing
    float xcount;            // 0 when there is no 'X'
    const char *annotation;  // text after the first ':' (line end included), or null
    size_t annotation_len;
    int scores;  // report columns read after a whole-number length: 0, 1 or 2
};

// Entry lines of one kind counted in a score file.
struct ShortLines {
    long count = 0;
    long first = 0;  // line number of the first
};
// The entry lines of one score file read with fewer than two scores, said once at its end.
struct UnscoredLines {
    ShortLines none;  // no score (scores 0)
    ShortLines one;   // report column 1 only (scores 1)
};

// Parses one line (len bytes, its line end, when present, the "\n" of reader_line_with_end).
// Returns false for a comment or blank line, true for an entry, whose fields are stored in *out.
// After the ID, the length (a decimal integer), the two report columns and the E-value are read in
// turn, each from one token of white-space-separated text before the first ':' that must read whole
// as its number; the first token that does not (or a number followed by the 'X' of the count, for
// the E-value) leaves it and every later one unset. The values are stored as read, NaN and
// infinities included.
bool parse_score_line(const char *line, size_t len, ScoreLine *out);

// The next entry of a score file read through reader, parsed into *out; false at the end of the
// file. Comment and blank lines are passed over, and so is an entry whose report columns or
// E-value are not finite as stored (NaN, an infinity, or a column past the single-precision
// range; the unset 1000000 is a number), with, when warn is set, "Warning: score file %s line
// %ld: a score or E-value is not a finite number; line skipped.\n" on standard error (the
// reader's name through shown_text). With unscored, the entries with fewer than two scores are
// counted into it, and at the end of the file, for each kind there was, standard error gets
// "Warning: %ld line%s of %s ha%s no whole-number length followed by a score after the ID (first:
// line %ld); both scores are unset (1000000)\n" and then "Warning: %ld line%s of %s ha%s one score
// after the ID and length (first: line %ld); the score is used as the first score, the second is
// unset (1000000)\n" ("1 line ... has", "2 lines ... have"); the entries are returned all the
// same, their missing values unset. Once it has returned false, it is not called again with the
// same tally.
bool next_score_entry(InputReader *reader, ScoreLine *out, bool warn,
                      UnscoredLines *unscored = nullptr);

#endif
