// Score files: line rules, reading, columns and E-values, sorting, selection and the merge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/params.h"
#include "sequences/seqio.h"
#include "scorefiles/seqio_scores.h"
#include "sequences/sequence.h"
#include "testutil.h"

namespace {

// Fixture for every score test below; the tests read and write the global Score settings and
// sort_direction directly.
struct ScoresTest : LibraryTest {};

// The ID and annotation point into the line, which is kept until the next call.
ScoreLine parse(const std::string &text, bool *entry = nullptr) {
    // Because the text lives in one static string, a second call overwrites the bytes that an
    // earlier ScoreLine's id and annotation point at, so each test reads a result before parsing
    // again.
    static std::string line;
    line = text;
    ScoreLine out;
    // Zeroed so that any field the parser does not write compares as zero instead of holding
    // leftover stack bytes.
    std::memset(&out, 0, sizeof out);
    // The size is passed explicitly, so an embedded NUL stays inside the buffer the parser sees.
    // The return says whether the line is an entry at all.
    bool e = parse_score_line(line.data(), line.size(), &out);
    if (entry) *entry = e;
    return out;
}

// The ID is not NUL-terminated inside the line, so its length bounds the copy.
std::string id_of(const ScoreLine &l) {
    return std::string(l.id, l.id_len);
}
// The "<null>" marker tells a line without a ':' description apart from one whose description is
// empty.
std::string annot_of(const ScoreLine &l) {
    return l.annotation ? std::string(l.annotation, l.annotation_len) : "<null>";
}

// Builds a bare table entry with only an ID, both report columns and an E-value, the fields that
// sorting, selection and the merge look at.
Sequence *entry(const char *id, float c1, float c2, double e = SCORE_UNSET) {
    Sequence *s = alloc_sequence(0, 1);
    s->id = str_dup(id);
    s->report1 = c1;
    s->report2 = c2;
    s->evalue = e;
    return s;
}

// Joins IDs with single spaces. An empty ID leaves a double space, as in "seqB  seqC" below, and a
// null slot prints as "<null>".
std::string ids(const SequenceTable *t) {
    std::string r;
    for (int i = 0; i < t->count; i++)
        r += std::string(i ? " " : "") + (t->seqs[i] ? t->seqs[i]->id : "<null>");
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Line rules
// ---------------------------------------------------------------------------------------------

TEST_F(ScoresTest, PlainLineHasNoEvalueCountOrAnnotation) {
    // There are only the ID, the length and two scores. The E-value falls back to 1000000, and
    // xcount and annotation keep their zeroed values because the line has neither a count nor a
    // ':'.
    ScoreLine l = parse("seqA  120  -12.50  -8.25\n");
    EXPECT_EQ(id_of(l), "seqA");
    EXPECT_EQ(l.length, 120);
    EXPECT_EQ(l.report1, -12.5f);
    EXPECT_EQ(l.report2, -8.25f);
    EXPECT_EQ(l.evalue, 1000000.0);
    EXPECT_EQ(l.xcount, 0.0f);
    EXPECT_EQ(l.annotation, nullptr);
}

TEST_F(ScoresTest, FullLineWithEvalueCountAndDescription) {
    // After the E-value, a number followed by 'X' is the count. The text after ':' is the
    // annotation with its line end kept, and the 'X' inside it is not read as a count.
    ScoreLine l = parse("seqB  98  -3.10  -2.00  4.50e-02  7 X\t:a description with an X inside\n");
    EXPECT_EQ(l.length, 98);
    EXPECT_EQ(l.report1, -3.1f);
    EXPECT_EQ(l.report2, -2.0f);
    EXPECT_EQ(l.evalue, 0.045);
    EXPECT_EQ(l.xcount, 7.0f);
    EXPECT_EQ(annot_of(l), "a description with an X inside\n");
}

TEST_F(ScoresTest, CommentsBlankLinesAndEmptyId) {
    bool e;
    // Lines starting with '%' or ';', and lines of only blanks, tabs and a carriage return, are
    // not entries.
    parse("% comment 1 2 3\n", &e);
    EXPECT_FALSE(e);
    parse("; comment\n", &e);
    EXPECT_FALSE(e);
    parse("\n", &e);
    EXPECT_FALSE(e);
    parse(" \t \r\n", &e);
    EXPECT_FALSE(e);
    // A line starting with a blank is still an entry: its ID is empty and the numbers after it
    // fill length and scores.
    ScoreLine l = parse(" 5 1.0 2.0\n", &e);
    EXPECT_TRUE(e);
    EXPECT_EQ(id_of(l), "");
    EXPECT_EQ(l.length, 5);
    EXPECT_EQ(l.report2, 2.0f);
}

TEST_F(ScoresTest, ShortLinesGetDefinedValues) {
    // Missing columns get defined values: length 0, and both scores and the E-value 1000000.
    ScoreLine l = parse("seqD\n");
    EXPECT_EQ(id_of(l), "seqD");  // the line end is not part of the ID
    EXPECT_EQ(l.length, 0);
    EXPECT_EQ(l.report1, 1000000.0f);
    EXPECT_EQ(l.report2, 1000000.0f);
    EXPECT_EQ(l.evalue, 1000000.0);
    l = parse("last");  // no line end at the end of a file
    EXPECT_EQ(id_of(l), "last");
    // With a length but no score, both scores stay unset.
    l = parse("seqH 120\n");
    EXPECT_EQ(l.length, 120);
    EXPECT_EQ(l.report1, 1000000.0f);
    // "two" is no number, so reading stops there. report1 keeps -1.5, and report2 stays unset even
    // though a 3 follows.
    l = parse("seqH 120 -1.5 two 3\n");
    EXPECT_EQ(l.report1, -1.5f);
    EXPECT_EQ(l.report2, 1000000.0f);
    // A word in the length column stops the reading at once: length 0 and every score unset.
    l = parse("seqH word 1 2\n");
    EXPECT_EQ(l.length, 0);
    EXPECT_EQ(l.report1, 1000000.0f);
}

TEST_F(ScoresTest, CountIsNeverTheEvalue) {
    // The 'X' glued to 12 makes it the count, so it is not taken as an E-value.
    ScoreLine l = parse("seqE 10 1.0 2.0 12X\n");
    EXPECT_EQ(l.xcount, 12.0f);
    EXPECT_EQ(l.evalue, 1000000.0);
    l = parse("seqE 10 1.0 2.0       7 X\t:text\n");  // as a report without E-values writes it
    EXPECT_EQ(l.xcount, 7.0f);
    EXPECT_EQ(l.evalue, 1000000.0);
    // When both are present, the number before the count is the E-value; blanks between the count
    // and its 'X' are allowed.
    l = parse("seqE 10 1.0 2.0 3.5e-4 11   X\n");
    EXPECT_EQ(l.xcount, 11.0f);
    EXPECT_EQ(l.evalue, 3.5e-4);
}

TEST_F(ScoresTest, XCountSearchStaysInsideTheRestOfTheLine) {
    // An 'X' right after the ID has no number before it, so the count stays 0 and the length
    // column stays unset.
    ScoreLine l = parse("id X\n");
    EXPECT_EQ(l.xcount, 0.0f);
    EXPECT_EQ(l.length, 0);
    // The X sits in the length column with nothing before it, so no count is found and the digits
    // after it are not read as one.
    l = parse("id    X 1 2 3\n");
    EXPECT_EQ(l.xcount, 0.0f);
    l = parse("idX 1 2 3\n");  // an 'X' in the ID is not a count
    EXPECT_EQ(l.xcount, 0.0f);
    EXPECT_EQ(l.evalue, 1000000.0);
    l = parse("id 1 2 3 :9 X\n");  // after the ':' it is description
    EXPECT_EQ(l.xcount, 0.0f);
    EXPECT_EQ(l.evalue, 1000000.0);
    EXPECT_EQ(annot_of(l), "9 X\n");
}

TEST_F(ScoresTest, NumbersReadAsTheConversionsReadThem) {
    // A sign, a leading '.', a trailing '.' and a signed exponent are all accepted, as strtod
    // accepts them: +1.25e+1 gives 12.5.
    ScoreLine l = parse("id +7 +1.25e+1 -.5 1.\n");
    EXPECT_EQ(l.length, 7);
    EXPECT_EQ(l.report1, 12.5f);
    EXPECT_EQ(l.report2, -0.5f);
    EXPECT_EQ(l.evalue, 1.0);
    // nan, inf and infinity are read in any letter case. The parser keeps them; read_score_file is
    // what later skips such lines with a warning.
    l = parse("id 1 nan -INF Infinity\n");
    EXPECT_TRUE(std::isnan(l.report1));
    EXPECT_EQ(l.report2, -HUGE_VALF);
    EXPECT_EQ(l.evalue, HUGE_VAL);
    l = parse("id 1 0x10 5\n");  // no hexadecimal forms: the token stops the reading
    EXPECT_EQ(l.report1, 1000000.0f);
    EXPECT_EQ(l.report2, 1000000.0f);
    l = parse("id 1 2e 5\n");  // an exponent needs digits
    EXPECT_EQ(l.report1, 1000000.0f);
    EXPECT_EQ(l.report2, 1000000.0f);
    // A length past the int range is clamped to 2147483647, not wrapped.
    l = parse("id 99999999999 1 2\n");
    EXPECT_EQ(l.length, 2147483647);
    // 1e400 overflows float to infinity, and -1e-400 underflows to a negative zero. 1e-320 stays a
    // double subnormal equal to strtod's result.
    l = parse("id 1 1e400 -1e-400 1e-320\n");
    EXPECT_EQ(l.report1, HUGE_VALF);
    EXPECT_EQ(l.report2, -0.0f);
    EXPECT_EQ(l.evalue, std::strtod("1e-320", nullptr));
    // Tabs separate fields like blanks, and the carriage return of CRLF joins no token. With three
    // numbers after the ID, the E-value stays unset.
    l = parse("a\t1 2 3\r\n");
    EXPECT_EQ(id_of(l), "a");
    EXPECT_EQ(l.evalue, 1000000.0);
    l = parse(std::string("id 1 2\0 3 4\n", 12));  // a NUL byte ends the line's text
    EXPECT_EQ(l.report1, 2.0f);
    EXPECT_EQ(l.report2, 1000000.0f);
}

// Each column is one token read whole: a token that is not all one number of its kind leaves it
// and the columns after it unset.
TEST_F(ScoresTest, EachColumnIsOneTokenReadWhole) {
    const float U = 1000000.0f;
    // length and scores are the expected length and the number of score columns read (0 to 2). The
    // last three fields are the expected column values, with U for unset.
    struct Case {
        const char *line;
        int length, scores;
        float report1, report2;
        double evalue;
    } cases[] = {
        {"a1 -8.50\n", 0, 0, U, U, U},  // ID and score: no whole-number length
        {"a1 12.5 3 4\n", 0, 0, U, U, U},
        {"a1 1e2 3 4\n", 0, 0, U, U, U},
        {"a1 -8\n", -8, 0, U, U, U},
        {"a1 10 -8.50\n", 10, 1, -8.5f, U, U},
        {"a1 10 -8.5x 2 3\n", 10, 0, U, U, U},
        {"a1 10 1 2-3 4\n", 10, 1, 1.0f, U, U},
        {"a1 10 1 2 3e\n", 10, 2, 1.0f, 2.0f, U},
        {"a1 10 1 2:3 4\n", 10, 2, 1.0f, 2.0f, U},  // the ':' ends the last token
        {"a1\t10\t1\t2\t3\r\n", 10, 2, 1.0f, 2.0f, 3.0},
    };
    // For "a1 10 -8.5x 2 3", the token -8.5x is not one number, so scores is 0 and every later
    // column is unset although numbers follow. "a1 -8" shows a negative length is accepted.
    for (const Case &c : cases) {
        ScoreLine l = parse(c.line);
        EXPECT_EQ(l.length, c.length) << c.line;
        EXPECT_EQ(l.scores, c.scores) << c.line;
        EXPECT_EQ(l.report1, c.report1) << c.line;
        EXPECT_EQ(l.report2, c.report2) << c.line;
        EXPECT_EQ(l.evalue, c.evalue) << c.line;
    }
}

// The quick conversion gives exactly what strtod gives for every decimal form.
TEST_F(ScoresTest, NumberConversionMatchesStrtod) {
    // A fixed seed gives the same 200000 tokens on each run, so a failing token can be reproduced.
    std::mt19937_64 rng(12345);
    for (int n = 0; n < 200000; n++) {
        std::string tok;
        if (rng() % 2) tok += '-';
        // Up to 21 integer and 21 fractional digits run past double's 17 significant digits, so
        // the rounding of long tokens is checked too.
        int idigits = static_cast<int>(rng() % 22);
        for (int i = 0; i < idigits; i++) tok += static_cast<char>('0' + rng() % 10);
        // A token without integer digits always gets a '.' and at least one fractional digit, so
        // it is never empty or a bare '.'.
        if (idigits == 0 || rng() % 2) {
            tok += '.';
            int fdigits = static_cast<int>(rng() % 22) + (idigits == 0);
            for (int i = 0; i < fdigits; i++) tok += static_cast<char>('0' + rng() % 10);
        }
        // Exponents range from -40 to 39, enough to overflow and underflow float.
        if (rng() % 3 == 0) tok += "e" + std::to_string(static_cast<int>(rng() % 80) - 40);
        // The same token goes into the first score column and the E-value column, so one line
        // checks both the float and the double conversion.
        ScoreLine l = parse("id 1 " + tok + " 0 " + tok + "\n");
        double expect = std::strtod(tok.c_str(), nullptr);
        ASSERT_EQ(l.evalue, expect) << tok;
        ASSERT_EQ(l.report1, static_cast<float>(expect)) << tok;
    }
}

// ---------------------------------------------------------------------------------------------
// Reading files
// ---------------------------------------------------------------------------------------------

TEST_F(ScoresTest, ReadScoreFile) {
    testing::internal::CaptureStderr();
    std::string path = test_data("scores_basic.dist");
    SequenceTable *t = read_score_file(path.c_str());
    // A non-finite entry is warned about with its line number. Lines lacking a length-and-score
    // pair are summed up in one warning that names the first such line.
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Reading scores from file " + path + "\nWarning: score file " + path +
            " line 12: a score or E-value is not a finite number; line skipped.\n"
            "Warning: 1 line of " +
            path +
            " has no whole-number length followed by a score after the ID (first: line 8); both "
            "scores are unset (1000000)\n");
    ASSERT_EQ(t->count, 7);
    EXPECT_EQ(ids(t), "seqA seqB  seqC seqD seqE seqF");  // seqG: "nan -inf"
    EXPECT_EQ(t->seqs[0]->len, 120);
    EXPECT_EQ(t->seqs[0]->ntracks, 1);
    // A score entry carries one track with no residues; only metadata comes from the score file.
    EXPECT_EQ(t->seqs[0]->tracks[0].res, nullptr);
    EXPECT_EQ(t->seqs[1]->evalue, 0.045);
    EXPECT_EQ(t->seqs[1]->xcount, 7.0f);
    EXPECT_STREQ(t->seqs[1]->annotation, "a description with an X inside\n");
    EXPECT_EQ(t->seqs[2]->len, 5);
    // An 'X' after the ':' stays in the annotation and gives no count.
    EXPECT_STREQ(t->seqs[3]->annotation, "note X 9\n");
    EXPECT_EQ(t->seqs[3]->xcount, 0.0f);
    EXPECT_EQ(t->seqs[4]->report1, 1000000.0f);
    EXPECT_EQ(t->seqs[5]->xcount, 12.0f);
    EXPECT_EQ(t->seqs[5]->evalue, 1000000.0);
    EXPECT_EQ(t->seqs[6]->evalue, 1e-300);
    EXPECT_EQ(t->seqs[6]->xcount, 4.0f);
    free_sequence_table(t);
}

// The lines with fewer than two scores are said once per kind, with what they count as.
TEST_F(ScoresTest, LinesWithFewerThanTwoScoresSaidByKind) {
    std::string path = scratch_dir() + "/short.dist";
    write_text(path, "% c\na1 -8.50\nb1 10 -2\nc1 10 1 2\nd1\ne1 5 3 : x\n");
    testing::internal::CaptureStderr();
    SequenceTable *t = read_score_file(path.c_str());
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "Reading scores from file " + path + "\nWarning: 2 lines of " + path +
            " have no whole-number length followed by a score after the ID (first: line 2); both "
            "scores are unset (1000000)\nWarning: 2 lines of " +
            path +
            " have one score after the ID and length (first: line 3); the score is used as "
            "the first score, the second is unset (1000000)\n");
    // Lines that draw a warning are still kept as entries.
    ASSERT_EQ(ids(t), "a1 b1 c1 d1 e1");
    EXPECT_EQ(t->seqs[0]->report1, 1000000.0f);
    // A lone score goes to report1, so b1 gets -2 and an unset report2.
    EXPECT_EQ(t->seqs[1]->report1, -2.0f);
    EXPECT_EQ(t->seqs[1]->report2, 1000000.0f);
    free_sequence_table(t);
}

// An entry is skipped, with a warning naming the line, when a column or the E-value is not finite
// as stored: a column in single precision, the E-value in double. The unset value is a number.
TEST_F(ScoresTest, NonFiniteEntriesSkippedWithAWarning) {
    std::string path = scratch_dir() + "/nf.dist";
    struct Case {
        const char *line;
        bool kept;
    } cases[] = {
        {"k1 1 2 3", true},
        {"n1 1 nan 3", false},
        {"n2 1 2 -inf", false},
        {"n3 1 1e39 3", false},         // past FLT_MAX = 3.4028235e38
        {"n4 1 2 -3.5e38", false},      // likewise below -FLT_MAX
        {"n5 1 2 3 NaN", false},        // E-value
        {"n6 1 2 3 1e309 : x", false},  // past DBL_MAX = 1.797e308
        {"k2 1 3.4e38 -3.4e38", true},  // just within single precision
        {"k3 1 2 3 1e300", true},       // the E-value is kept in double precision
        {"k4 1 1000000.00 1000000.00 1000000.00", true},
        {"k5 1 2 3 4 inf X", true},  // the token before the 'X' is no score
    };
    std::string text = "% scores\n", kept, warnings;
    for (size_t i = 0; i < sizeof cases / sizeof *cases; i++) {
        text += std::string(cases[i].line) + "\n";
        // std::string(line, 2) takes the first two characters of the case, its ID.
        if (cases[i].kept)
            kept += std::string(kept.empty() ? "" : " ") + std::string(cases[i].line, 2);
        else
            warnings += "Warning: score file " + path + " line " + std::to_string(i + 2) +
                        ": a score or E-value is not a finite number; line skipped.\n";
    }
    write_text(path, text);
    testing::internal::CaptureStderr();
    SequenceTable *t = read_score_file(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Reading scores from file " + path + "\n" + warnings);
    EXPECT_EQ(ids(t), kept);

    // The IDs that select the database entries leave them out too.
    SeqIdSet *set = make_seq_id_set(t);
    EXPECT_TRUE(seq_id_set_contains("k1", set));
    EXPECT_FALSE(seq_id_set_contains("n1", set));
    EXPECT_FALSE(seq_id_set_contains("n6", set));
    free_seq_id_set(set);
    free_sequence_table(t);
}

TEST_F(ScoresTest, ReadingEdgeFiles) {
    std::string dir = scratch_dir();
    testing::internal::CaptureStderr();
    // Missing file: fatal through open_read.
    try {
        read_score_file((dir + "/missing.dist").c_str());
        FAIL() << "no error";
    } catch (const FatalError &e) {
        // rfind at position 0 checks only that the message starts with the path. The system's
        // reason after ": " is not compared.
        EXPECT_EQ(e.message.rfind("Couldn't open file " + dir + "/missing.dist: ", 0), 0u)
            << e.message;
    }
    // Empty, comment-only, no final line end, CRLF, and a line far longer than any buffer.
    write_text(dir + "/empty.dist", "");
    write_text(dir + "/comments.dist", "% a\n;b\n\n");
    std::string longid(300000, 'q');
    // The file mixes a CRLF line, a line with a 300000-byte ID and a 2500000-byte annotation, and
    // a last line with no line end.
    write_text(dir + "/mixed.dist",
               "a 1 2 3\r\n" + longid + " 4 5 6 :" + std::string(2500000, 'X') + "\nlast 7 8 9");
    SequenceTable *t = read_score_file((dir + "/empty.dist").c_str());
    EXPECT_EQ(t->count, 0);
    free_sequence_table(t);
    t = read_score_file((dir + "/comments.dist").c_str());
    EXPECT_EQ(t->count, 0);
    free_sequence_table(t);
    t = read_score_file((dir + "/mixed.dist").c_str());
    // The warnings are discarded; only the table is checked.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(t->count, 3);
    EXPECT_STREQ(t->seqs[0]->id, "a");
    // The '\r' of "a 1 2 3\r\n" is not read as an E-value, which stays unset.
    EXPECT_EQ(t->seqs[0]->evalue, 1000000.0);
    EXPECT_EQ(std::string(t->seqs[1]->id), longid);
    EXPECT_EQ(t->seqs[1]->len, 4);
    // 2500000 'X's plus the kept line end make 2500001 bytes. Being after ':', none of those X's
    // counts.
    EXPECT_EQ(std::strlen(t->seqs[1]->annotation), 2500001u);
    EXPECT_EQ(t->seqs[1]->xcount, 0.0f);
    EXPECT_STREQ(t->seqs[2]->id, "last");
    EXPECT_EQ(t->seqs[2]->report2, 9.0f);
    free_sequence_table(t);
}

TEST_F(ScoresTest, ReadsCompressedFiles) {
    std::string dir = scratch_dir();
    write_text(dir + "/z.dist", "z1 1 2 3\nz2 4 5 6\n");
    REQUIRE_PROGRAM("gzip");
    // -n leaves the name and time stamp out of the gzip header; gzip replaces z.dist with
    // z.dist.gz, the name read below.
    ASSERT_EQ(std::system(("gzip -n " + dir + "/z.dist").c_str()), 0);
    testing::internal::CaptureStderr();
    SequenceTable *t = read_score_file((dir + "/z.dist.gz").c_str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ids(t), "z1 z2");
    free_sequence_table(t);
}

// ---------------------------------------------------------------------------------------------
// Sorting
// ---------------------------------------------------------------------------------------------

TEST_F(ScoresTest, ComparatorsAndNaNLast) {
    SequenceTable *t = alloc_sequence_table();
    add_seq_to_table(t, entry("a", 3, 1));
    add_seq_to_table(t, entry("n", NAN, 0));
    add_seq_to_table(t, entry("b", 1, 2));
    add_seq_to_table(t, entry("c", 2, 2));
    add_seq_to_table(t, entry("d", 1, 5));
    // Ascending by report1: b and d at 1, c at 2, a at 3. The NaN entry n goes after every number.
    sort_score_list(t);
    EXPECT_EQ(ids(t), "b d c a n");  // equal values keep their order
    sort_direction = -1;
    // Descending, the numbers reverse order (b still before d), yet n stays last.
    sort_score_list(t);
    EXPECT_EQ(ids(t), "a c b d n");
    // x is a (3) and y is c (2) after the descending sort.
    Sequence *x = t->seqs[0], *y = t->seqs[1];
    EXPECT_EQ(c1compare(&x, &y), -1);  // 3 > 2, descending
    sort_direction = 1;
    // The comparator reads the global sort_direction on each call, so flipping it flips the result
    // for the same pair.
    EXPECT_EQ(c1compare(&x, &y), 1);
    EXPECT_EQ(c1compare(&x, &x), 0);
    free_sequence_table(t);
}

TEST_F(ScoresTest, SortAsSpecified) {
    SequenceTable *t = alloc_sequence_table();
    add_seq_to_table(t, entry("a", 1, 2, 0.5));
    add_seq_to_table(t, entry("b", 3, 2, 0.1));
    add_seq_to_table(t, entry("c", 2, 1, 0.5));
    add_seq_to_table(t, entry("d", 0, 2, 0.5));
    // Sort code 0 leaves the table in insertion order.
    Score.sort = 0;
    sort_scores_as_specified(&Score, t);
    EXPECT_EQ(ids(t), "a b c d");
    Score.sort = 3;  // bit 2: column 2, ties by column 1
    sort_scores_as_specified(&Score, t);
    // By report2, c (1) comes first. a, b and d tie at 2 and go by report1: d 0, a 1, b 3.
    EXPECT_EQ(ids(t), "c d a b");
    Score.sort = 4;  // E-value, then column 2, then column 1
    sort_scores_as_specified(&Score, t);
    // b has the lowest E-value, 0.1. a, c and d tie at 0.5 and go by report2: c 1 first, then d
    // before a by report1.
    EXPECT_EQ(ids(t), "b c d a");
    Score.sort = -1;
    sort_scores_as_specified(&Score, t);
    // A negative code sorts column 1 descending (b 3, c 2, a 1, d 0) and sets sort_direction to
    // -1.
    EXPECT_EQ(ids(t), "b c a d");
    EXPECT_EQ(sort_direction, -1);
    sort_score_list(t);  // stays descending
    EXPECT_EQ(ids(t), "b c a d");
    free_sequence_table(t);
}

// ---------------------------------------------------------------------------------------------
// Columns and E-values
// ---------------------------------------------------------------------------------------------

TEST_F(ScoresTest, Evalues) {
    Sequence *s = alloc_sequence(0, 1);
    // With dbsize 0, no E-value is worked out from the score; the result is 1000000.
    Score.dbsize = 0;
    s->second_score = -3;
    evalue_calc(s, &Score);
    EXPECT_EQ(s->evalue, 1000000.0);
    Score.dbsize = 1000;
    // An unset second score gives N itself: 1000.
    s->second_score = SCORE_UNSET;
    evalue_calc(s, &Score);
    EXPECT_EQ(s->evalue, 1000.0);
    // A score of 0 gives N / (1 + e^0) = 1000 / 2 = 500.
    s->second_score = 0;
    evalue_calc(s, &Score);
    EXPECT_EQ(s->evalue, 500.0);
    s->second_score = -2;  // lambda 1, tau 1: 1000 / (1 + e^2)
    evalue_calc(s, &Score);
    EXPECT_DOUBLE_EQ(s->evalue, 1000 / (1 + std::exp(2.0)));
    s->second_score = -200;  // far below the bound: N e^g
    evalue_calc(s, &Score);
    EXPECT_DOUBLE_EQ(s->evalue, std::exp(std::log(1000.0) - 200));
    s->second_score = -800;  // floored
    evalue_calc(s, &Score);
    EXPECT_EQ(s->evalue, 1e-300);
    s->second_score = 200;  // very large g: the limit N
    evalue_calc(s, &Score);
    EXPECT_EQ(s->evalue, 1000.0);
    Score.tau = 2;
    s->second_score = -3;  // g = -(3^2)
    evalue_calc(s, &Score);
    EXPECT_DOUBLE_EQ(s->evalue, 1000 / (1 + std::exp(9.0)));
    Score.tau = 1;
    Score.query = str_dup("q");  // swlambda with a query
    s->second_score = -4;
    evalue_calc(s, &Score);
    // With a query, lambda is 0.34657, so a score of -4 gives 1000 / (1 + e^(4 * 0.34657)).
    EXPECT_DOUBLE_EQ(s->evalue, 1000 / (1 + std::exp(4 * 0.34657)));
    free(Score.query);
    Score.query = nullptr;
    // evalue_calc reads dbsize but does not change it.
    EXPECT_EQ(Score.dbsize, 1000);
    free_sequence(s);
}

TEST_F(ScoresTest, SetColumnsBySubtractNull) {
    Sequence *s = alloc_sequence(0, 1);
    s->raw_score = 11;
    s->simple_score = 22;
    s->second_score = 0;
    Score.dbsize = 10;
    // For subtract_null 0, 1, -1 and 6, report1 is simple_score (22) and report2 is raw_score
    // (11), and the E-value is left at 7.
    for (int sn : {0, 1, -1, 6}) {
        Score.subtract_null = sn;
        s->evalue = 7;
        set_columns(s, &Score);
        EXPECT_EQ(s->report1, 22.0f);
        EXPECT_EQ(s->report2, 11.0f);
        EXPECT_EQ(s->evalue, 7.0);
    }
    // Mode 3 puts second_score (0) into report2; the E-value is still left alone.
    Score.subtract_null = 3;
    set_columns(s, &Score);
    EXPECT_EQ(s->report2, 0.0f);
    EXPECT_EQ(s->evalue, 7.0);
    // Mode 5 works out the E-value from second_score 0 over dbsize 10: 10 / (1 + e^0) = 5.
    Score.subtract_null = 5;
    set_columns(s, &Score);
    EXPECT_EQ(s->evalue, 5.0);
    free_sequence(s);
}

TEST_F(ScoresTest, AssignSortColumnsAndNegation) {
    SequenceTable *t = alloc_sequence_table();
    for (int i = 0; i < 4; i++) {
        Sequence *s = alloc_sequence(0, 1);
        s->simple_score = static_cast<float>(i);
        s->second_score = 0;
        add_seq_to_table(t, s);
    }
    Score.dbsize = 0;
    Score.subtract_null = 4;
    assign_sort_columns(t, &Score);
    // An unset dbsize is filled with the table's count, 4.
    EXPECT_EQ(Score.dbsize, 4);
    EXPECT_EQ(t->seqs[3]->report1, 3.0f);
    EXPECT_EQ(t->seqs[3]->evalue, 2.0);  // N / 2 over N = the count
    t->seqs[0]->simple_score = 9;        // columns set: kept
    assign_sort_columns(t, &Score);
    EXPECT_EQ(t->seqs[0]->report1, 0.0f);
    // Flag 0 changes nothing. Flag 1 negates both report columns, 0 becoming -0, but not the
    // E-value.
    negate_score_list(0, t);
    EXPECT_EQ(t->seqs[3]->report1, 3.0f);
    negate_score_list(1, t);
    EXPECT_EQ(t->seqs[3]->report1, -3.0f);
    EXPECT_EQ(t->seqs[3]->report2, -0.0f);
    EXPECT_EQ(t->seqs[3]->evalue, 2.0);
    copy_zscore_to_dist(t);
    EXPECT_EQ(t->seqs[3]->report1, 2.0f);
    free_sequence_table(t);
}

// ---------------------------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------------------------

namespace {
// Entries a..d: column 1 against NLLnull -10, E-value against Emax 0.01.
SequenceTable *selection_table() {
    SequenceTable *t = alloc_sequence_table();
    add_seq_to_table(t, entry("a", -12, 0, 0.001));  // col1 passes, E passes
    add_seq_to_table(t, entry("b", -12, 0, 0.5));    // col1 passes
    add_seq_to_table(t, entry("c", -10, 0, 0.001));  // col1 equal to the threshold: fails
    add_seq_to_table(t, entry("d", 3, -11, 0.01));   // col2 passes, E equal: fails
    return t;
}
}  // namespace

TEST_F(ScoresTest, TrimByEverySelectionValue) {
    struct Case {
        int value;
        const char *kept;
    } cases[] = {{0, ""},       {8, "a b c d"}, {-8, ""}, {16, "a b c d"}, {5, "a"},
                 {-5, "b c d"}, {1, "a b"},     {2, "d"}, {-2, "a b c"},   {4, "a c"},
                 {7, ""},       {9, "a b c d"}, {3, ""},  {-3, "a b c d"}};
    // Bits 1, 2 and 4 pick the column 1, column 2 and E-value tests, and every picked test must
    // pass: 5 keeps only a, and 3 keeps nothing since no entry passes both columns. A negative
    // value keeps the others, so -5 gives b c d. 0 and -8 keep none; 8, 16 and 9 keep all.
    for (const Case &c : cases) {
        SequenceTable *t = selection_table();
        trim_sequence_table(t, &Score, c.value);
        EXPECT_EQ(ids(t), c.kept) << "value " << c.value;
        free_sequence_table(t);
    }
    SequenceTable *t = alloc_sequence_table();
    // An empty table trims to empty without error.
    trim_sequence_table(t, &Score, 0);
    EXPECT_EQ(t->count, 0);
    free_sequence_table(t);
}

TEST_F(ScoresTest, TrimFillsUnsetColumnsFirst) {
    SequenceTable *t = alloc_sequence_table();
    for (float simple : {-20.0f, 5.0f, -11.0f}) {
        Sequence *s = alloc_sequence(0, 1);
        s->simple_score = simple;
        s->second_score = simple;
        add_seq_to_table(t, s);
    }
    Score.dbsize = 0;
    // Trimming first fills the report columns from the scores and sets dbsize to the count, 3.
    // Then column 1 keeps -20 and -11, which are below the -10 threshold, and drops 5.
    trim_sequence_table(t, &Score, 1);
    EXPECT_EQ(Score.dbsize, 3);
    ASSERT_EQ(t->count, 2);
    EXPECT_EQ(t->seqs[0]->report1, -20.0f);
    EXPECT_EQ(t->seqs[1]->report1, -11.0f);
    free_sequence_table(t);
}

// ---------------------------------------------------------------------------------------------
// Merge
// ---------------------------------------------------------------------------------------------

TEST_F(ScoresTest, MergeIntoScoreFileOrder) {
    SequenceTable *full = alloc_sequence_table();
    for (const char *id : {"s4", "s1", "s3", "s2"}) {
        // Length 3 marks records that came from the sequence files, so the merged entries show
        // which object they are.
        Sequence *s = alloc_sequence(3, 1);
        s->id = str_dup(id);
        add_seq_to_table(full, s);
    }
    SequenceTable *list = alloc_sequence_table();
    add_seq_to_table(list, entry("s3", -5, -6, 0.25));
    // An ID with no record is dropped without a message; the repeated s3 below draws one.
    add_seq_to_table(list, entry("missing", 1, 1));
    add_seq_to_table(list, entry("s1", -7, -8));
    add_seq_to_table(list, entry("s3", 0, 0));
    Sequence *noid = alloc_sequence(0, 1);
    add_seq_to_table(list, noid);
    // This is s1's entry, whose count must be carried onto the merged record.
    list->seqs[2]->xcount = 4;
    testing::internal::CaptureStderr();
    merge_selected_sequences(full, list, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ID s3 selected twice; skipping repeat.\n");
    // s3, s1 and the entry without ID remain, in score-file order.
    ASSERT_EQ(list->count, 3);
    EXPECT_STREQ(list->seqs[0]->id, "s3");
    EXPECT_EQ(list->seqs[0]->len, 3);  // the record read from the sequence files
    // The score-file columns are copied onto the sequence-file record.
    EXPECT_EQ(list->seqs[0]->report1, -5.0f);
    EXPECT_EQ(list->seqs[0]->report2, -6.0f);
    EXPECT_EQ(list->seqs[0]->evalue, 0.25);
    EXPECT_STREQ(list->seqs[1]->id, "s1");
    EXPECT_EQ(list->seqs[1]->xcount, 4.0f);
    EXPECT_EQ(list->seqs[2], noid);  // an entry without ID stays
    // Selection after the merge sees the score-file columns.
    Score.NLLnull = -6;
    trim_sequence_table(list, &Score, 1);
    EXPECT_EQ(ids(list), "s1");
    free_sequence_table(list);
}

// A large merge: IDs in random score-file order, repeats, IDs absent from the sequence files and
// IDs that differ only in letter case (IDs compare byte for byte). The expectation is worked out
// from the rules: first place of each ID present in the full table, a message for each repeat.
TEST_F(ScoresTest, MergeManyEntriesKeepsScoreFileOrder) {
    const int nfull = 3000;
    SequenceTable *full = alloc_sequence_table();
    // Added in reverse so the table is not in ID order; the length i+1 identifies each record.
    for (int i = nfull - 1; i >= 0; i--) {
        Sequence *s = alloc_sequence(i + 1, 1);  // the length tells which record this is
        s->id = str_dup(("P" + std::to_string(i)).c_str());
        add_seq_to_table(full, s);
    }
    std::mt19937 rng(7);
    SequenceTable *list = alloc_sequence_table();
    std::vector<std::string> want_ids;
    std::vector<int> want_len;
    std::vector<float> want_r1;
    std::string want_err;
    std::vector<char> seen(static_cast<size_t>(2 * nfull), 0);
    for (int k = 0; k < 1500; k++) {
        // n runs from 0 to 5999, so about half the IDs have no record.
        int n = static_cast<int>(rng() % static_cast<unsigned>(2 * nfull));
        // About a fifth use a lowercase 'p' and so match no record.
        bool lower = rng() % 5 == 0;
        std::string id = (lower ? "p" : "P") + std::to_string(n);
        // report1 -k tells which score line a merged entry came from.
        add_seq_to_table(list, entry(id.c_str(), static_cast<float>(-k), 0));
        // Absent and lowercase IDs are dropped without a message, so they add nothing to the
        // expectation.
        if (lower || n >= nfull) continue;
        if (seen[static_cast<size_t>(n)]) {
            want_err += "ID " + id + " selected twice; skipping repeat.\n";
        } else {
            seen[static_cast<size_t>(n)] = 1;
            want_ids.push_back(id);
            want_len.push_back(n + 1);
            want_r1.push_back(static_cast<float>(-k));
        }
    }
    // The seed must give at least one repeat, or the message check would prove nothing.
    ASSERT_FALSE(want_err.empty());
    testing::internal::CaptureStderr();
    merge_selected_sequences(full, list, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), want_err);
    ASSERT_EQ(list->count, static_cast<int>(want_ids.size()));
    for (int i = 0; i < list->count; i++) {
        EXPECT_EQ(list->seqs[i]->id, want_ids[static_cast<size_t>(i)]);
        EXPECT_EQ(list->seqs[i]->len, want_len[static_cast<size_t>(i)]);
        EXPECT_EQ(list->seqs[i]->report1, want_r1[static_cast<size_t>(i)]);
    }
    free_sequence_table(list);
}

// One ID on several records of the sequence files: the records are ordered by ID (ties keep
// their order) and searched by bisection, which lands on the middle one of [a a b]; the repeat
// in the score file is reported. An empty ID matches a record without ID.
TEST_F(ScoresTest, MergeWithRepeatedIdsInSequenceFiles) {
    SequenceTable *full = alloc_sequence_table();
    // Lengths 1 to 4 tell b, the two a records and the record without ID apart.
    const char *fids[] = {"b", "a", "a", nullptr};
    for (int i = 0; i < 4; i++) {
        Sequence *s = alloc_sequence(i + 1, 1);
        s->id = fids[i] ? str_dup(fids[i]) : nullptr;
        add_seq_to_table(full, s);
    }
    SequenceTable *list = alloc_sequence_table();
    add_seq_to_table(list, entry("a", -1, 0));
    add_seq_to_table(list, entry("b", -2, 0));
    add_seq_to_table(list, entry("a", -3, 0));
    add_seq_to_table(list, entry("", -4, 0));
    testing::internal::CaptureStderr();
    merge_selected_sequences(full, list, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ID a selected twice; skipping repeat.\n");
    ASSERT_EQ(list->count, 3);
    // Length 3 is the second 'a' record. The first score line's -1 goes with it, and the later 'a'
    // line is the repeat reported.
    EXPECT_EQ(list->seqs[0]->len, 3);
    EXPECT_EQ(list->seqs[0]->report1, -1.0f);
    EXPECT_EQ(list->seqs[1]->len, 1);
    // The empty score-file ID took the record without ID, whose id stays null.
    EXPECT_EQ(list->seqs[2]->len, 4);
    EXPECT_EQ(list->seqs[2]->id, nullptr);
    EXPECT_EQ(list->seqs[2]->report1, -4.0f);
    free_sequence_table(list);
}

// An empty score-file ID takes the record without ID when each ID names one record only.
TEST_F(ScoresTest, MergeEmptyIdTakesRecordWithoutId) {
    SequenceTable *full = alloc_sequence_table();
    Sequence *s = alloc_sequence(2, 1);
    add_seq_to_table(full, s);
    Sequence *t = alloc_sequence(5, 1);
    t->id = str_dup("A");
    add_seq_to_table(full, t);
    SequenceTable *list = alloc_sequence_table();
    // "a" matches no record, since "A" differs in case.
    add_seq_to_table(list, entry("a", 0, 0));
    add_seq_to_table(list, entry("", -9, 0));
    merge_selected_sequences(full, list, 1);
    ASSERT_EQ(list->count, 1);
    // The list holds the record itself, not a copy, with the score-file column set on it.
    EXPECT_EQ(list->seqs[0], s);
    EXPECT_EQ(list->seqs[0]->report1, -9.0f);
    free_sequence_table(list);
}

TEST_F(ScoresTest, MergeWithoutMatches) {
    SequenceTable *full = alloc_sequence_table();
    Sequence *s = alloc_sequence(2, 1);
    s->id = str_dup("x");
    add_seq_to_table(full, s);
    SequenceTable *list = alloc_sequence_table();
    add_seq_to_table(list, entry("y", 0, 0));
    // With flag 0, no match leaves an empty list and raises no error.
    merge_selected_sequences(full, list, 0);
    EXPECT_EQ(list->count, 0);
    full = alloc_sequence_table();
    add_seq_to_table(list, entry("y", 0, 0));
    try {
        // With flag 1, an empty result is fatal.
        merge_selected_sequences(full, list, 1);
        FAIL() << "no error";
    } catch (const FatalError &e) {
        EXPECT_EQ(e.message, "No sequences specified");
    }
    free_sequence_table(list);
}

// ---------------------------------------------------------------------------------------------
// The IDs a score table names
// ---------------------------------------------------------------------------------------------

TEST_F(ScoresTest, IdsOfAScoreTable) {
    std::string dir = scratch_dir();
    std::string plain = dir + "/s.dist";
    // The IDs are id1, id2 (its '\r' excluded), id3 and last (which has no line end). The comment,
    // the blank line and the annotation give none.
    write_text(plain, "% comment\nid1 10 1 2\n\nid2\r\nid3 5 1 2 3 : text\nlast");
    // A compressed file is read through its decompressor.
    ASSERT_EQ(system(("gzip " + plain).c_str()), 0);
    testing::internal::CaptureStderr();
    SequenceTable *t = read_score_file((plain + ".gz").c_str());
    testing::internal::GetCapturedStderr();
    SeqIdSet *ids = make_seq_id_set(t);
    for (const char *id : {"id1", "id2", "id3", "last"}) EXPECT_TRUE(seq_id_set_contains(id, ids));
    // '%' from the comment, the prefix "id", "id2\r", the annotation word "text" and the empty
    // string are all absent, because no line had those as its ID.
    for (const char *id : {"%", "id", "id2\r", "text", ""})
        EXPECT_FALSE(seq_id_set_contains(id, ids));
    free_seq_id_set(ids);
    free_sequence_table(t);
}

// A fatal error in the filtered read reaches the caller; the ID set made of the table goes with it
// (the sanitizer build's leak check sees to that).
TEST_F(ScoresTest, ScoredReadThatFailsReleasesItsIds) {
    std::string dir = scratch_dir();
    std::string missing = dir + "/absent.fa";
    SequenceTable *scores = alloc_sequence_table();
    add_seq_to_table(scores, entry("id1", 1, 2));
    const char *files[] = {missing.c_str()};
    int count = 0;
    // The named file does not exist, so the read must end in FatalError.
    try {
        read_select_seqfile_list_scored(scores, &count, files, 1, nullptr, 0, nullptr, 0, nullptr,
                                        0, nullptr, nullptr, 1);
        FAIL() << "no error";
    } catch (const FatalError &) {}
    free_sequence_table(scores);
}
