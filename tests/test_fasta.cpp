// FASTA/NBRF recognition, the kind guess, FASTA entry reading (letter and numeric form) and
// the conversion of letters into letter indices.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/alphabet.h"
#include "sequences/fasta.h"
#include "foundation/errors.h"
#include "foundation/input_files.h"
#include "foundation/params.h"
#include "sequences/seqio.h"
#include "sequences/sequence.h"
#include "testutil.h"

namespace {

// Each test writes its input with file(), which gives back the path, and reads it through the
// helpers below; fatal_of returns the text of a fatal error instead of ending the run.
class Fasta : public ScratchTest {};

// Builds the track by hand rather than through a sequence-file opener: the name is a private copy
// of the path, and the stream is opened with OPEN_FATAL so a missing file ends the test at once.
// close_track is its only matching release.
SeqTrackFile *open_track(const std::string &path) {
    SeqTrackFile *t = new SeqTrackFile();
    t->name = str_dup(path.c_str());
    t->stream = open_read(path.c_str(), OPEN_FATAL);
    return t;
}

// Closes the stream before freeing the name and the read buffer, then deletes the track itself;
// each part set up by open_track is released exactly once.
void close_track(SeqTrackFile *t) {
    close_read(t->stream);
    free(t->name);
    free_track_read_buffer(t);
    delete t;
}

// Holds copies of what next_fasta_string returns, so the C strings can be freed straight away.
// found stays false at the end of the file, and has_annotation tells an absent annotation from an
// empty one.
struct Entry {
    bool found = false;
    std::string id, annotation, residues;
    bool has_annotation = false;
};

// next_fasta_string gives the residues as its result and hands out the ID and annotation through
// the two out-pointers; the caller owns all three and frees them after copying.
Entry next_entry(SeqTrackFile *t) {
    Entry e;
    char *id = nullptr, *ann = nullptr;
    char *res = next_fasta_string(t, &id, &ann);
    // A null result means no further entry; the default Entry, with found false, is returned and
    // nothing needs freeing.
    if (!res) return e;
    e.found = true;
    // A null ID or annotation becomes an empty string, so the comparisons below never touch a null
    // pointer.
    e.id = id ? id : "";
    e.has_annotation = ann != nullptr;
    e.annotation = ann ? ann : "";
    e.residues = res;
    free(id);
    free(ann);
    free(res);
    return e;
}

// ---------------------------------------------------------------------------------------------
// Recognition and kind
// ---------------------------------------------------------------------------------------------

TEST_F(Fasta, RecognisesFastaAndNbrf) {
    int kind = -1;
    EXPECT_EQ(is_fasta_or_nbrf(file("a.fa", ">P1;ABC\nMKVLA\n").c_str(), &kind), 3);
    EXPECT_EQ(is_fasta_or_nbrf(file("b.fa", ">ABC;D\nMKVLA\n").c_str(), &kind), 8);
    EXPECT_EQ(is_fasta_or_nbrf(file("c.fa", ">A\n;comment\nMKV\n").c_str(), &kind), 8);
    // Position numbers before the letters and no digit after a letter: NBRF.
    EXPECT_EQ(is_fasta_or_nbrf(file("d.fa", ">x\n1 MKV\n4 LLA\n").c_str(), &kind), SEQFORMAT_NBRF);
    // A digit after a letter on its line: FASTA.
    EXPECT_EQ(is_fasta_or_nbrf(file("e.fa", ">x\n1 MKV 3\n").c_str(), &kind), SEQFORMAT_FASTA);
    // White space before the first header is allowed.
    EXPECT_EQ(is_fasta_or_nbrf(file("f.fa", "\n\n>x\nMKV\n").c_str(), &kind), SEQFORMAT_FASTA);
    // Text with no '>' header at all, and an empty file, are both not recognised.
    EXPECT_EQ(is_fasta_or_nbrf(file("g.fa", "MKV\n").c_str(), &kind), SEQFORMAT_UNKNOWN);
    EXPECT_EQ(is_fasta_or_nbrf(file("h.fa", "").c_str(), &kind), SEQFORMAT_UNKNOWN);
}

// The '>' comes after two blanks, so the file is not taken as FASTA; kind may be passed as null
// when only the format is wanted.
TEST_F(Fasta, MisplacedHeaderWarnsOncePerRun) {
    std::string p = file("a.fa", "  >x\nMKV\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(is_fasta_or_nbrf(p.c_str(), nullptr), SEQFORMAT_UNKNOWN);
    // The second look at the same file adds nothing to standard error: the captured text must hold
    // the warning exactly once.
    EXPECT_EQ(is_fasta_or_nbrf(p.c_str(), nullptr), SEQFORMAT_UNKNOWN);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Warning: " + p +
                       " not read as fasta.\nThe '>' must be the first character in a line, "
                       "followed by ID.\n");
}

TEST_F(Fasta, KindGuess) {
    int kind = -1;
    is_fasta_or_nbrf(file("a.fa", ">x\nACGTN\n").c_str(), &kind);
    EXPECT_EQ(kind, SEQKIND_PROTEIN);  // P = 5, D = 4
    is_fasta_or_nbrf(file("b.fa", ">x\nACGU\n").c_str(), &kind);
    EXPECT_EQ(kind, SEQKIND_RNA);  // D = 4, P = 3, U = 1
    is_fasta_or_nbrf(file("c.fa", ">x\nACG\n").c_str(), &kind);
    EXPECT_EQ(kind, SEQKIND_NUCLEIC);  // T = U = 0
    is_fasta_or_nbrf(file("d.fa", ">x\nacgtacgtacgt\n").c_str(), &kind);
    EXPECT_EQ(kind, SEQKIND_DNA);  // P = D = 12 is not protein; T = 3 > U = 0: DNA
    is_fasta_or_nbrf(file("e.fa", ">x\n123\n").c_str(), &kind);
    EXPECT_EQ(kind, SEQKIND_OTHER);
    // Only the first 300 letters count: 300 protein letters, then nucleotides.
    std::string s = ">x\n" + std::string(300, 'W') + "\n>y\n" + std::string(1000, 'A') + "\n";
    // The second entry's 1000 A's fall after the first 300 letters, so they cannot tip the guess
    // towards nucleotides.
    is_fasta_or_nbrf(file("f.fa", s).c_str(), &kind);
    EXPECT_EQ(kind, SEQKIND_PROTEIN);
    // NBRF annotation and the citation after R; are no residues: only ACGU counts (RNA).
    is_fasta_or_nbrf(file("g.pir", ">RL;r\ntitle\nC;Species: Escherichia coli\nR;Smith, J.\n"
                                   "Proc. Natl. Acad. Sci. 75, 1978\nACGU*\n")
                         .c_str(),
                     &kind);
    EXPECT_EQ(kind, SEQKIND_RNA);
    // An entry without a title: the next head is no title, and the next title no residues.
    is_fasta_or_nbrf(file("h.pir", ">RL;a\n>RL;b\nsmall nucleolar RNA\nACGUACGU*\n").c_str(),
                     &kind);
    EXPECT_EQ(kind, SEQKIND_RNA);
}

TEST_F(Fasta, KindScanStopsAtIndentedHeader) {
    // A '>' after blanks on its line is not the start of an entry: the scan ends there, so only
    // the E of the first entry counts (P = 1, D = 0: protein). Read on, ACGU x 3 would give RNA.
    int kind = -1;
    is_fasta_or_nbrf(file("a.fa", ">a\nE\n >b\nACGUACGUACGU\n").c_str(), &kind);
    EXPECT_EQ(kind, SEQKIND_PROTEIN);
    // At the start of a line it begins the next entry.
    is_fasta_or_nbrf(file("b.fa", ">a\nE\n>b\nACGUACGUACGU\n").c_str(), &kind);
    EXPECT_EQ(kind, SEQKIND_RNA);  // P = 1 + 9, D = 12, U = 3
}

TEST_F(Fasta, MissingFileIsFatal) {
    // The message only has to begin with the open failure and the full path; rfind with a start of
    // 0 is a prefix test.
    std::string msg = fatal_of([&] { is_fasta_or_nbrf((dir + "/none.fa").c_str(), nullptr); });
    EXPECT_EQ(msg.rfind("Couldn't open file " + dir + "/none.fa", 0), 0u) << msg;
}

// ---------------------------------------------------------------------------------------------
// Entries
// ---------------------------------------------------------------------------------------------

TEST_F(Fasta, CountsHeadersAtLineStarts) {
    // Only the three '>' at line starts count: the '>' inside "MK>V" is not a header, and the
    // empty line after ">b" changes nothing.
    SeqTrackFile *t = open_track(file("a.fa", ">a\nMK>V\n>b\n\n>c x\nW\n"));
    EXPECT_EQ(count_fasta(t), 3);
    close_track(t);
}

TEST_F(Fasta, ReadsIdsAnnotationsAndResidues) {
    SeqTrackFile *t = open_track(
        file("a.fa", ">s1 first entry\nMKV\nLA*\n>s2,\t, note\r\nAC-G.T\r\n>s3\n>s4\nWW"));
    testing::internal::CaptureStderr();
    Entry e = next_entry(t);
    EXPECT_TRUE(e.found);
    EXPECT_EQ(e.id, "s1");
    EXPECT_EQ(e.annotation, "first entry");
    EXPECT_EQ(e.residues, "MKVLA");  // '*' dropped with a message
    e = next_entry(t);
    EXPECT_EQ(e.id, "s2");
    EXPECT_EQ(e.annotation, "note");  // blanks, tabs and commas skipped, '\r' stripped
    EXPECT_EQ(e.residues, "AC-G.T");
    e = next_entry(t);
    // An entry with no residue lines is still found, with empty residues rather than none, and no
    // annotation at all.
    EXPECT_EQ(e.id, "s3");
    EXPECT_FALSE(e.has_annotation);
    EXPECT_EQ(e.residues, "");
    e = next_entry(t);
    EXPECT_EQ(e.id, "s4");
    EXPECT_EQ(e.residues, "WW");
    EXPECT_FALSE(next_entry(t).found);
    // entry_count is the number of entries handed out: four, with the failed fifth read not
    // counted.
    EXPECT_EQ(t->entry_count, 4);
    std::string err = testing::internal::GetCapturedStderr();
    // Only the '*' is reported; the '-' and '.' in s2 are kept as gaps and give no message.
    EXPECT_EQ(err, std::string(t->name) + " (s1): Strange characters (*) ignored\n");
    close_track(t);
}

TEST_F(Fasta, StrangeBytesAreShownEscaped) {
    const struct {
        const char *byte;
        const char *shown;
    } cases[] = {{"#", "#"},        {"\x01", "\\x01"}, {"\x1b", "\\x1b"},
                 {"\x7f", "\\x7f"}, {"\xff", "\\xff"}, {"\\", "\\\\"}};
    // Each case rewrites s.fa with one odd byte between AC and GT. The byte is dropped from the
    // residues, and the message shows it printable as it is, a control, DEL or high byte as \x and
    // two hex digits, and a backslash doubled.
    for (const auto &c : cases) {
        std::string p = file("s.fa", std::string(">s\nAC") + c.byte + "GT\n");
        SeqTrackFile *t = open_track(p);
        testing::internal::CaptureStderr();
        EXPECT_EQ(next_entry(t).residues, "ACGT");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  p + " (s): Strange characters (" + c.shown + ") ignored\n");
        close_track(t);
    }
}

// The third header is empty, so its ID is made from the file name and the entry's number, giving
// x.fa#3 rather than the full path p.
TEST_F(Fasta, EmptyIdTakesFileNameAndNumber) {
    std::string p = file("x.fa", ">a\nM\n>b\nK\n>\nV\n");
    SeqTrackFile *t = open_track(p);
    next_entry(t);
    next_entry(t);
    Entry e = next_entry(t);
    EXPECT_EQ(e.id, "x.fa#3");
    EXPECT_EQ(e.residues, "V");
    close_track(t);
}

// ">b last" has no newline before the end of the file, so it is not taken as a header and no
// second entry is given.
TEST_F(Fasta, HeaderCutByEndOfFileGivesNoEntry) {
    SeqTrackFile *t = open_track(file("a.fa", ">a\nMK\n>b last"));
    EXPECT_EQ(next_entry(t).residues, "MK");
    EXPECT_FALSE(next_entry(t).found);
    close_track(t);
}

TEST_F(Fasta, MissingHeaderSkipsToNextEntry) {
    // Text before the first header is passed over with a message; "after sequence 0" because no
    // entry has been read yet.
    std::string p = file("a.fa", "junk\n>a\nMK\n");
    SeqTrackFile *t = open_track(p);
    testing::internal::CaptureStderr();
    Entry e = next_entry(t);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.id, "a");
    EXPECT_EQ(err, "Missing > in fasta file " + p + " after sequence 0\nSkipping to next >\n");
    close_track(t);

    // With no '>' anywhere, the reader gives up on the file and returns no entry.
    t = open_track(file("b.fa", "junk only\n"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(next_entry(t).found);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Skipping rest of file."), std::string::npos);
    close_track(t);
}

TEST_F(Fasta, HeaderInsideLineEndsEntryWithWarning) {
    // The '>' in "MK>b" ends entry a in mid-line and starts entry b, with a warning that names the
    // entry it ended.
    std::string p = file("a.fa", ">a\nMK>b\nVV\n");
    SeqTrackFile *t = open_track(p);
    testing::internal::CaptureStderr();
    Entry a = next_entry(t);
    Entry b = next_entry(t);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.residues, "MK");
    EXPECT_EQ(b.id, "b");
    EXPECT_EQ(b.residues, "VV");
    EXPECT_EQ(err, p + " (a): Newline not present before terminating >\n");
    close_track(t);
}

TEST_F(Fasta, LongHeadersAreCutWithoutOverflow) {
    // Both parts are longer than the 99999 characters kept, so each is cut; the warning names the
    // entry by its cut ID, and the note has two spaces after the parenthesis.
    std::string id(120000, 'i');
    std::string ann(150000, 'a');
    std::string p = file("a.fa", ">" + id + " " + ann + "\nMKV\n>b\nW\n");
    SeqTrackFile *t = open_track(p);
    testing::internal::CaptureStderr();
    Entry e = next_entry(t);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(e.id, std::string(99999, 'i'));
    EXPECT_EQ(e.annotation.size(), 99999u);
    EXPECT_EQ(e.residues, "MKV");
    EXPECT_EQ(err,
              p + " (" + std::string(99999, 'i') + "):  Annotation truncated to 99999 char.\n");
    // The rest of the over-long header line is passed over, so the next read still lands on entry
    // b.
    EXPECT_EQ(next_entry(t).id, "b");
    close_track(t);
}

TEST_F(Fasta, VeryLongLinesAndBinaryBytes) {
    std::string res(700000, 'A');
    // The tail holds a NUL; building it with sizeof tail - 1 keeps the NUL and what follows, which
    // a plain C string would cut off.
    static const char tail[] = ">b\nM\x01\xff\x80K\x00V\n";
    std::string text = ">a\n" + res + "\n" + std::string(tail, sizeof tail - 1);
    std::string p = file("a.fa", text);
    SeqTrackFile *t = open_track(p);
    testing::internal::CaptureStderr();
    EXPECT_EQ(next_entry(t).residues, res);
    EXPECT_EQ(next_entry(t).residues, "MKV");
    std::string err = testing::internal::GetCapturedStderr();
    // find and rfind agree only when the message appears once: entry a has no odd bytes, and b's
    // four odd bytes are reported together.
    EXPECT_EQ(err.find("Strange characters"), err.rfind("Strange characters"));  // once per entry
    close_track(t);
}

TEST_F(Fasta, MixedLinesKeepEveryResidueInOrder) {
    // Whole residue lines, lines with blanks, tabs and '\r', a strange byte, gaps, digits, and a
    // last line without newline; expected: every letter, digit, '-' and '.' in order.
    std::string body = "MKVL\nAC GT\tW\r\nQ*E.-9\n\n  yy\nLAST";
    // For this body the expected residues are "MKVLACGTWQE.-9yyLAST": blanks, tabs, '\r' and
    // newlines go silently, lower-case letters are kept as they are, and only the '*' is reported.
    std::string expected;
    for (char c : body)
        if (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') expected += c;
    std::string p = file("m.fa", ">m\n" + body);
    SeqTrackFile *t = open_track(p);
    testing::internal::CaptureStderr();
    EXPECT_EQ(next_entry(t).residues, expected);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), p + " (m): Strange characters (*) ignored\n");
    close_track(t);
}

// A line that begins with ';' is a comment: no residues, no header, no position numbers.
TEST_F(Fasta, CommentLinesArePassedOver) {
    EXPECT_EQ(is_fasta_or_nbrf(file("c.fa", ";\n; codons\n>a\nAAA\n").c_str(), nullptr), 8);
    EXPECT_EQ(is_fasta_or_nbrf(file("i.fa", ";c\nname\nACGT1\n").c_str(), nullptr), 0);  // IG
    EXPECT_EQ(is_fasta_or_nbrf(file("n.fa", ">x\n;1 note\nMKV\n").c_str(), nullptr), 8);
    std::string gcg = ">>x  Length: 4  Check: 1  ..\n\n 1 ACGT\n";  // left to the library
    EXPECT_EQ(is_fasta_or_nbrf(file("g.fa", gcg).c_str(), nullptr), 0);
    EXPECT_EQ(is_fasta_or_nbrf(file("h.fa", ">x Check: notes ..\nMKV\n").c_str(), nullptr), 8);
    EXPECT_EQ(is_fasta_or_nbrf(file("k.fa", ">x Length: 4 Check: 1 ..\nMKV\n").c_str(), nullptr),
              8);
    std::string big(FASTA_READ_BLOCK + 10, 'U');  // a comment line past the reader's block
    // The ';' line before the first header, "; a > inside" and the long ';' line ending in '>' are
    // all comments, so none of their '>' starts an entry; the ';' in "AC;GT" is not at a line
    // start, so it is a strange character.
    std::string p =
        file("l.fa", ";x > y\n>a 30 bp\n; a > inside\nAC;GT\n;" + big + ">\nGG\n>b\nMK\n");
    SeqTrackFile *t = open_track(p);
    testing::internal::CaptureStderr();
    Entry a = next_entry(t);
    EXPECT_EQ(a.id, "a");
    // ACGT and GG both belong to entry a, since the '>' closing the long comment line began no
    // header.
    EXPECT_EQ(a.residues, "ACGTGG");
    EXPECT_EQ(next_entry(t).residues, "MK");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), p + " (a): Strange characters (;) ignored\n");
    close_track(t);
}

// Residues counted without keeping them: the comment's U give no note.
TEST_F(Fasta, CommentLinesAreNotCounted) {
    // The DNA alphabet would note U turned into T; the only U's are in a comment line, so standard
    // error must stay empty.
    init_alphabet_by_name("DNA", 0, "");
    SeqTrackFile *t = open_track(file("u.fa", ">a\n;UUUU\nACGT\n>b\nGG\n"));
    testing::internal::CaptureStderr();
    char *id = nullptr;
    // next_fasta_initial reads just the header, giving the ID and no annotation;
    // fasta_skip_body_converted then passes over the body without keeping it and returns true,
    // leaving the track at ">b".
    next_fasta_initial(t, &id, nullptr);
    EXPECT_TRUE(fasta_skip_body_converted(t, id, 0));
    EXPECT_EQ(next_entry(t).residues, "GG");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    free(id);
    close_track(t);
}

TEST_F(Fasta, CommentLinesInNumericEntries) {
    // A numeric alphabet of 21 values: residues are written as numbers and read back as their
    // values, not as letters.
    process_alphabet("alphabet_def nums,21", -1, "test");
    // The comment line's numbers and its '>' are ignored, leaving just the two values 4 and 5.
    SeqTrackFile *t = open_track(file("m.fa", ">a\n;12 > 3\n4 5\n"));
    int len = 0;
    unsigned char *r = next_fasta_numstring(t, nullptr, nullptr, &len);
    ASSERT_EQ(len, 2);
    EXPECT_EQ(r[0], 4);
    EXPECT_EQ(r[1], 5);
    free(r);
    close_track(t);
}

TEST_F(Fasta, NullTrackIsFatal) {
    // A null track is caught before any read and ends with a fatal message naming next_fasta_seq.
    EXPECT_EQ(fatal_of([] { next_fasta_string(nullptr, nullptr, nullptr); }),
              "Bad openseqfile passed to next_fasta_seq\n");
}

// ---------------------------------------------------------------------------------------------
// Numeric form
// ---------------------------------------------------------------------------------------------

TEST_F(Fasta, NumericEntries) {
    process_alphabet("alphabet_def nums,21", -1, "test");
    ASSERT_TRUE(alphabet && !alphabet->letters);
    // The highest index past the ordinary values is the wildcard; the messages below show it as X
    // (20) for this alphabet of 21.
    int wild = alphabet->length_wild - 1;
    // "XXX" is longer than the two digits a value of 21 can need, so it counts as one wildcard
    // with a warning; 99 is out of range, and a lower-case x is also the wildcard.
    std::string p = file("n.fa", ">a\n12 3 XXX 7\n>b\n99 5 x\n");
    SeqTrackFile *t = open_track(p);
    char *id = nullptr;
    int len = 0;
    testing::internal::CaptureStderr();
    unsigned char *r = next_fasta_numstring(t, &id, nullptr, &len);
    ASSERT_TRUE(r);
    ASSERT_EQ(len, 4);
    EXPECT_EQ(r[0], 12);
    EXPECT_EQ(r[1], 3);
    EXPECT_EQ(r[2], wild);
    EXPECT_EQ(r[3], 7);
    free(r);
    free(id);
    r = next_fasta_numstring(t, &id, nullptr, &len);
    ASSERT_EQ(len, 3);
    EXPECT_EQ(r[0], wild);  // 99 is out of range
    EXPECT_EQ(r[1], 5);
    EXPECT_EQ(r[2], wild);
    free(r);
    free(id);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              p + " (a): X repeated more than the number of digits (2).  Treated as one X.\n" + p +
                  " (b): Number 99 is out of range for alphabet nums.  Replaced with X (20).\n");
    // After the two entries the reader returns null.
    EXPECT_EQ(next_fasta_numstring(t, &id, nullptr, &len), nullptr);
    close_track(t);
}

TEST_F(Fasta, HugeNumbersSaturateToWildcard) {
    process_alphabet("alphabet_def nums,21", -1, "test");
    // Sixty nines cannot fit any integer type; the value must come out as the wildcard with an
    // out-of-range note, not wrap round to a small value.
    std::string p = file("n.fa", ">a\n" + std::string(60, '9') + " 1\n");
    SeqTrackFile *t = open_track(p);
    int len = 0;
    testing::internal::CaptureStderr();
    unsigned char *r = next_fasta_numstring(t, nullptr, nullptr, &len);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(len, 2);
    EXPECT_EQ(r[0], 20);
    EXPECT_EQ(r[1], 1);
    EXPECT_NE(err.find("is out of range"), std::string::npos);
    free(r);
    close_track(t);
}

// ---------------------------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------------------------

Sequence *letters_seq(const char *id, std::initializer_list<const char *> tracks) {
    // One track per string; a null string leaves that track's residues null. len is set from the
    // last non-null string, so with uneven tracks it matches only that one until convertseq works
    // it out.
    Sequence *s = alloc_sequence(0, static_cast<int>(tracks.size()));
    s->id = str_dup(id);
    int t = 0;
    for (const char *r : tracks) {
        s->tracks[t++].res = r ? reinterpret_cast<unsigned char *>(str_dup(r)) : nullptr;
        if (r) s->len = static_cast<int>(strlen(r));
    }
    return s;
}

TEST_F(Fasta, ConvertRemovesGapsAndLooksUpLetters) {
    init_alphabet_by_name("DNA", 0, "");
    // The '-' and '.' are gaps and are removed, and the lower-case t is looked up as T: six
    // characters give a length of 4.
    Sequence *s = letters_seq("a", {"AC-G.t"});
    convertseq(s);
    EXPECT_EQ(s->len, 4);
    EXPECT_EQ(s->converted, 1);
    // DNA letters AGCTRYN: A 0, C 2, G 1, T 3.
    EXPECT_EQ(s->tracks[0].res[0], 0);
    EXPECT_EQ(s->tracks[0].res[1], 2);
    EXPECT_EQ(s->tracks[0].res[2], 1);
    EXPECT_EQ(s->tracks[0].res[3], 3);
    free_sequence(s);
}

TEST_F(Fasta, ConvertNotesUracilInDna) {
    init_alphabet_by_name("DNA", 0, "");
    Sequence *s = letters_seq("r1", {"ACGU"});
    testing::internal::CaptureStderr();
    convertseq(s);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s->tracks[0].res[3], 3);
    EXPECT_EQ(err, "Warning: 1 RNA U converted to DNA T in sequence r1\n");
    free_sequence(s);

    // A high threshold keeps quiet.
    sequence_warning = 50;
    s = letters_seq("r2", {"ACGU"});
    testing::internal::CaptureStderr();
    convertseq(s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    free_sequence(s);
}

TEST_F(Fasta, ConvertNotesOnStandardOutputWhenNegative) {
    init_alphabet_by_name("protein", 0, "");
    // A negative threshold sends the note to standard output behind "; ", and -2 also writes the
    // converted record with its ID and annotation, the unknown J shown as X.
    sequence_warning = -2;
    Sequence *s = letters_seq("p1", {"MJK"});
    s->annotation = str_dup("ann");
    testing::internal::CaptureStdout();
    convertseq(s);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "; Warning: 1 letters converted to wildcard in sequence p1\n>p1 ann\nMXK\n");
    free_sequence(s);
}

TEST_F(Fasta, ConvertNotesRecordOnlyForMinusOneAndMinusTwo) {
    init_alphabet_by_name("protein", 0, "");
    // -3: the note lines only.
    sequence_warning = -3;
    Sequence *s = letters_seq("p1", {"MJK"});
    testing::internal::CaptureStdout();
    convertseq(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "; Warning: 1 letters converted to wildcard in sequence p1\n");
    free_sequence(s);
    // -1: the note lines and the record.
    sequence_warning = -1;
    s = letters_seq("p2", {"MJK"});
    testing::internal::CaptureStdout();
    convertseq(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "; Warning: 1 letters converted to wildcard in sequence p2\n>p2\nMXK\n");
    free_sequence(s);
    // -1 with nothing converted: nothing at all.
    s = letters_seq("p3", {"MAK"});
    testing::internal::CaptureStdout();
    convertseq(s);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    free_sequence(s);
}

TEST_F(Fasta, ConvertCountsAcrossTracksOfTwoAlphabets) {
    // Track 0 protein, track 1 RNA, converted in turn: each track's notes are its own.
    process_alphabet("alphabet protein,RNA", -1, "test");
    // Both tracks lose one gap and come to 4. Track 0's J and track 1's T each give their own
    // note, in track order.
    Sequence *s = letters_seq("q", {"MK-JV", "AC.GT"});
    testing::internal::CaptureStderr();
    convertseq(s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: 1 letters converted to wildcard in sequence q\n"
              "Warning: 1 DNA T converted to RNA U in sequence q\n");
    EXPECT_EQ(s->len, 4);
    free_sequence(s);
    // Nothing to convert in either track, so nothing is written.
    s = letters_seq("r", {"MKV", "ACU"});
    testing::internal::CaptureStderr();
    convertseq(s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    free_sequence(s);
}

TEST_F(Fasta, TracksOfDifferentLengthsAreFatal) {
    process_alphabet("alphabet protein,DNA", -1, "test");
    // After its gap is removed track 1 has 4 residues against track 0's 3, which is fatal; in the
    // second case both come to 4 and the length is 4.
    Sequence *s = letters_seq("a", {"MKV", "AC-GT"});
    EXPECT_EQ(fatal_of([&] { convertseq(s); }),
              "ID a, track 1: length (4) does not match previous track (3)");
    free_sequence(s);
    s = letters_seq("b", {"MKVL", "AC-GT"});
    convertseq(s);
    EXPECT_EQ(s->len, 4);
    free_sequence(s);
}

TEST_F(Fasta, MessagesShowIdControlBytesEscaped) {
    init_alphabet_by_name("protein", 0, "");
    const struct {
        const char *message;  // the %s stands for the shown ID
        std::function<std::string(const char *)> run;
    } messages[] = {
        {"Warning: 1 letters converted to wildcard in sequence %s\n",
         [](const char *id) {
             Sequence *s = letters_seq(id, {"MJK"});
             testing::internal::CaptureStderr();
             convertseq(s);
             free_sequence(s);
             return testing::internal::GetCapturedStderr();
         }},
        {"; Warning: 1 letters converted to wildcard in sequence %s\n",
         [](const char *id) {
             sequence_warning = -3;
             Sequence *s = letters_seq(id, {"MJK"});
             testing::internal::CaptureStdout();
             convertseq(s);
             free_sequence(s);
             return testing::internal::GetCapturedStdout();
         }},
        {"Dropping zero-length sequence %s\n",
         [](const char *id) {
             // A table holding one sequence whose only track is null; drop_null_sequences writes
             // its note to the FILE it is given, which output_of captures.
             SequenceTable *t = alloc_sequence_table();
             add_seq_to_table(t, letters_seq(id, {nullptr}));
             std::string out = output_of([&](FILE *fp) { drop_null_sequences(t, fp); });
             free_sequence_table(t);
             return out;
         }},
    };
    // An ESC colour sequence, an OSC title sequence, and plain text (shown as it is but for the
    // backslash, which is doubled).
    const struct {
        const char *id, *shown;
    } ids[] = {{"a\x1b[31mred", "a\\x1b[31mred"},
               {"\x1b]0;title\x07z", "\\x1b]0;title\\x07z"},
               {"p\\q~", "p\\\\q~"}};
    // Every message is tried with every ID; the expected line is the message with its %s replaced
    // by the ID's shown form.
    for (const auto &m : messages)
        for (const auto &id : ids) {
            std::string expected = m.message;
            expected.replace(expected.find("%s"), 2, id.shown);
            EXPECT_EQ(m.run(id.id), expected) << m.message << id.shown;
        }
}

TEST_F(Fasta, EmptyTrackKeepsLength) {
    process_alphabet("alphabet protein,protein", -1, "test");
    // The null second track is left null, and the length stays the 3 of the first track.
    Sequence *s = letters_seq("a", {"MKV", nullptr});
    convertseq(s);
    EXPECT_EQ(s->len, 3);
    EXPECT_EQ(s->tracks[1].res, nullptr);
    free_sequence(s);
    // A null sequence is accepted and returns without fault.
    convertseq(nullptr);
}

}  // namespace
