// Plot files: the plotted column, the compact column reader, bar writers, the command file and
// the gnuplot run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/errors.h"
#include "foundation/output_files.h"
#include "foundation/params.h"
#include "scorefiles/plot.h"
#include "scorefiles/seqio_scores.h"
#include "sequences/sequence.h"
#include "testutil.h"

namespace {

// Runs in the scratch directory, where the plot files are written.
struct PlotTest : ScratchTest {
    // The working directory at SetUp, restored in TearDown, so the relative names the plot code
    // writes (t.dist, r.plt, r1.data) land in the scratch directory and later tests start where
    // they were.
    std::string old_dir;
    // The base SetUp runs first so that dir exists before the chdir; the ASSERT stops the test if
    // the chdir fails, so no plot file is written into the caller's directory.
    void SetUp() override {
        ScratchTest::SetUp();
        old_dir = current_directory("/tmp");
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    // Leaves the scratch directory before the base TearDown runs, so the process is never left
    // inside a directory the base may clear.
    void TearDown() override {
        (void)!chdir(old_dir.c_str());
        ScratchTest::TearDown();
    }
};

// True for any entry stat can reach, directories included; a symbolic link counts only if its
// target exists.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Each call overwrites t.dist and swallows read_score_file's reading note; the caller owns the
// returned table and must free_sequence_table it.
SequenceTable *table_of(const std::string &text) {
    write_text("t.dist", text);
    testing::internal::CaptureStderr();
    SequenceTable *t = read_score_file("t.dist");
    testing::internal::GetCapturedStderr();
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The plotted column
// ---------------------------------------------------------------------------------------------

TEST_F(PlotTest, ColumnChoices) {
    // A table with no entries gives an empty axis label whatever column is asked for.
    SequenceTable *empty = alloc_sequence_table();
    EXPECT_STREQ(set_plotcolumn(empty, 3), "");
    free_sequence_table(empty);

    // Row a has E 1e-3, row b has E 0 and row c has no E-value, so column 3 gives -3, the -300
    // floor and 6.
    const char *text = "a 10 -1.5 -2.5 1e-3\nb 20 -0.5 4 0\nc 30 1 2\n";
    struct Case {
        int column;
        const char *label;
        float a, b, c;
    } cases[] = {
        {0, "Sequence length", 10, 20, 30},
        {1, "Log-odds Score (simple null model)", -1.5f, -0.5f, 1},
        {2, "Log-odds Score (reverse null model)", -2.5f, 4, 2},
        {3, "E-value (log 10)", -3, -300, 6},  // E 0 floors at -300; no E-value gives log10 1e6
        {4, "Log-odds Score (simple null model)", -1.5f, -0.5f, 1},
        {-1, "Log-odds Score (simple null model)", -1.5f, -0.5f, 1},
    };
    // A fresh table for each case, since set_plotcolumn overwrites report1 in place.
    for (const Case &c : cases) {
        SequenceTable *t = table_of(text);
        EXPECT_STREQ(set_plotcolumn(t, c.column), c.label) << c.column;
        EXPECT_EQ(t->seqs[0]->report1, c.a) << c.column;
        EXPECT_EQ(t->seqs[1]->report1, c.b) << c.column;
        EXPECT_EQ(t->seqs[2]->report1, c.c) << c.column;
        free_sequence_table(t);
    }
    // Without an E-value on the first entry every choice keeps column 1.
    for (int column = 0; column <= 3; column++) {
        // Only the first entry decides: the second entry's E-value does not make column 3
        // available.
        SequenceTable *t = table_of("a 10 -1.5 -2.5\nb 20 -0.5 4 1e-5\n");
        EXPECT_STREQ(set_plotcolumn(t, column), "Log-odds Score (simple null model)");
        EXPECT_EQ(t->seqs[0]->report1, -1.5f);
        EXPECT_EQ(t->seqs[1]->report1, -0.5f);
        free_sequence_table(t);
    }
}

// The compact reader gives exactly the values of the table road: read, set the column, negate,
// sort ascending.
TEST_F(PlotTest, CompactReaderMatchesTheTableRoad) {
    // A fixed seed, so a failing round can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 12; round++) {
        std::string text = "% random scores\n";
        // Every third round has no E-values at all; in the others a line still lacks one when e
        // comes out 0.
        bool with_e = round % 3 != 0;
        for (int i = 0; i < 3000; i++) {
            char line[200];
            int e = static_cast<int>(rng() % 40);
            std::snprintf(line, sizeof line, "id%d %d %.2f %.3f", i, static_cast<int>(rng() % 500),
                          (static_cast<int>(rng() % 20001) - 10000) / 100.0,
                          (static_cast<int>(rng() % 2001) - 1000) / 7.0);
            text += line;
            if (with_e && e > 0)
                text += " " + std::to_string(rng() % 1000) + "e-" + std::to_string(e);
            // Some lines get an X count, a NaN or a tab-and-colon description, so the compact
            // reader must skip them the same way the table reader does.
            if (rng() % 7 == 0) text += "  3 X";
            if (rng() % 50 == 0) text += " nan";
            text += rng() % 5 == 0 ? "\t: note\n" : "\n";
        }
        // Column cycles 0 to 3 and negate switches every four rounds, so the 12 rounds cover all
        // eight combinations.
        int column = round % 4, negate = (round / 4) % 2;
        SequenceTable *t = table_of(text);
        const char *label_t = set_plotcolumn(t, column);
        negate_score_list(negate, t);
        sort_score_list(t);
        const char *label_c;
        testing::internal::CaptureStderr();
        std::vector<float> v = read_plotted_scores("t.dist", column, negate, &label_c);
        testing::internal::GetCapturedStderr();
        sort_plotted_scores(v);
        EXPECT_STREQ(label_t, label_c);
        ASSERT_EQ(static_cast<int>(v.size()), t->count);
        for (int i = 0; i < t->count; i++) {
            float a = t->seqs[i]->report1, b = v[static_cast<size_t>(i)];
            // NaN never equals NaN, so it is matched separately; signbit also tells -0 from 0,
            // which == does not.
            ASSERT_TRUE((std::isnan(a) && std::isnan(b)) ||
                        (a == b && std::signbit(a) == std::signbit(b)))
                << "round " << round << " entry " << i << ": " << a << " " << b;
        }
        free_sequence_table(t);
    }
}

// The same on lines of every shape: comments, blank and whitespace lines, short lines, missing
// columns, X counts with and without E-values, descriptions, CR line ends, NUL bytes, words where
// numbers belong, NaN and infinities, no final line end. The reading note and the axis label are
// the same too.
TEST_F(PlotTest, CompactReaderMatchesTheTableRoadOnMalformedLines) {
    // Fragments joined at random into lines, each one a case the two readers could treat
    // differently.
    const char *pieces[] = {" ",     "\t", "  ",  "12", "-3.5", "1e-5",  "0",       "nan",
                            "-inf",  "X",  "7 X", "9X", ":",    ": d X", "word",    "1.",
                            ".5e+2", "\r", "%",   ";",  "-0",   "1e400", "1000000", "+4"};
    const char *starts[] = {"id", "", " ", "%c", ";c", "\t", "x:y", "idX"};
    std::mt19937 rng(11);
    // 400 rounds of 0 to 11 lines each.
    for (int round = 0; round < 400; round++) {
        std::string text;
        int lines = static_cast<int>(rng() % 12);
        for (int l = 0; l < lines; l++) {
            text += starts[rng() % 8];
            int n = static_cast<int>(rng() % 9);
            for (int k = 0; k < n; k++) {
                text += rng() % 3 ? " " : "";
                text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
            }
            // A NUL byte followed by more numbers, on about one line in 25.
            if (rng() % 25 == 0) text += std::string(1, '\0') + "3 4";
            // The last line sometimes has no line end; about one line end in six is CR LF.
            if (l + 1 < lines || rng() % 2) text += rng() % 6 ? "\n" : "\r\n";
        }
        // Columns run from -1 to 4, so both out-of-range fallbacks are exercised.
        int column = static_cast<int>(rng() % 6) - 1, negate = static_cast<int>(rng() % 2);
        write_text("m.dist", text);
        testing::internal::CaptureStderr();
        SequenceTable *t = read_score_file("m.dist");
        // An empty table leaves unscored false, so the compact reader may not refuse an empty
        // file.
        bool unscored = t->count > 0;  // no entry with a score (the compact reader refuses it)
        for (int i = 0; i < t->count; i++) unscored &= t->seqs[i]->report1 == SCORE_UNSET;
        const char *label_t = set_plotcolumn(t, column);
        negate_score_list(negate, t);
        sort_score_list(t);
        // Holds everything the table road printed from the read through the sort, starting with
        // its reading note.
        std::string note_t = testing::internal::GetCapturedStderr();
        const char *label_c;
        testing::internal::CaptureStderr();
        std::vector<float> v;
        // The compact reader may throw only when no entry has a score; the table is freed before
        // moving to the next round.
        try {
            v = read_plotted_scores("m.dist", column, negate, &label_c);
        } catch (const FatalError &e) {
            testing::internal::GetCapturedStderr();
            EXPECT_TRUE(unscored) << "round " << round << ": " << e.message;
            free_sequence_table(t);
            continue;
        }
        sort_plotted_scores(v);
        std::string note_c = testing::internal::GetCapturedStderr();
        // Both roads must print the same reading note, and it must begin with the file name line.
        EXPECT_EQ(note_t.rfind("Reading scores from file m.dist\n", 0), 0u);
        EXPECT_EQ(note_c, note_t);
        EXPECT_STREQ(label_c, label_t) << "round " << round;
        ASSERT_EQ(static_cast<int>(v.size()), t->count) << "round " << round;
        for (int i = 0; i < t->count; i++) {
            float a = t->seqs[i]->report1, b = v[static_cast<size_t>(i)];
            // Here signbit is compared for NaN too, so even the sign of a NaN must agree.
            ASSERT_TRUE(std::signbit(a) == std::signbit(b) &&
                        ((std::isnan(a) && std::isnan(b)) || a == b))
                << "round " << round << " entry " << i << ": " << a << " " << b;
        }
        free_sequence_table(t);
    }
}

// ---------------------------------------------------------------------------------------------
// Bars and ranges
// ---------------------------------------------------------------------------------------------

TEST_F(PlotTest, Bars) {
    // Four corners of a bar: value pairs printed as %5.2f against the two integer ends, from 1 to
    // 3 and back.
    EXPECT_EQ(output_of([](FILE *fp) { draw_bar(fp, 1, 3, 0.5f, 2.25f); }),
              " 0.50 1\n 0.50 3\n 2.25 3\n 2.25 1\n");
    EXPECT_EQ(output_of([](FILE *fp) { draw_vbar(fp, -2, 0, 10.0f, -1.0f); }),
              "10.00 -2\n10.00 0\n-1.00 0\n-1.00 -2\n");
    // Two rows of two points each, one row per unit step from 1 to 3; equal ends give no output.
    EXPECT_EQ(output_of([](FILE *fp) { shade_bar(fp, 1, 3, 0.0f, 3.0f); }),
              " 1.00  1.50\n 2.00  1.50\n 1.00  2.50\n 2.00  2.50\n");
    EXPECT_EQ(output_of([](FILE *fp) { shade_bar(fp, 3, 3, 0.0f, 3.0f); }), "");
    // Far above 2^24 the shading still ends: three rows between 2^25 and 2^25 + 3.
    std::string big = output_of([](FILE *fp) { shade_bar(fp, 33554432, 33554435, 0.0f, 3.0f); });
    // Three steps of two lines each give six line ends.
    EXPECT_EQ(std::count(big.begin(), big.end(), '\n'), 6);
}

TEST_F(PlotTest, RangeLines) {
    // The arguments are the y range, the x range and the x position of a vertical arrow across the
    // y range. The arrow appears only in the first case, where both ranges are written; a range
    // with equal ends is left out.
    EXPECT_EQ(output_of([](FILE *fp) { set_pltrange(fp, 0, 15, -2.5f, 4, 1.5f); }),
              "set yrange [0.000000:15.000000]\nset xrange [-2.500000:4.000000]\n"
              "set arrow from 1.500000,0.000000 to 1.500000,15.000000 nohead\n");
    EXPECT_EQ(output_of([](FILE *fp) { set_pltrange(fp, 2, 2, -2.5f, 4, 1.5f); }),
              "set xrange [-2.500000:4.000000]\n");
    EXPECT_EQ(output_of([](FILE *fp) { set_pltrange(fp, 0, 1, 3, 3, 0); }),
              "set yrange [0.000000:1.000000]\n");
}

// ---------------------------------------------------------------------------------------------
// The command file
// ---------------------------------------------------------------------------------------------

TEST_F(PlotTest, CommandFileHeader) {
    // The expected command file starts with the same banner block, using '#' as the comment
    // character.
    std::string block = output_of([](FILE *fp) { print_banner_block(fp, "QOR: test", '#'); });
    // Each plotps value drops or adds a different part: 0 comments out the PostScript lines, 1
    // drops the title, 2 adds the size and the x label, 3 drops the y label. The title always has
    // the run name appended.
    for (int ps : {0, 1, 2, 3}) {
        std::string commands;
        FILE *fp =
            open_pltfile("runA", "QOR: test", ps, ps == 1 ? nullptr : "My title",
                         ps == 2 ? "x axis" : nullptr, ps == 3 ? nullptr : "y axis", &commands);
        close_outputfile(fp);
        std::string expect =
            block + "# Uncomment the next two lines to generate a postscript file.\n";
        expect += ps ? "set terminal postscript eps\nset output \"runA.ps\"\n"
                     : "#set terminal postscript eps\n#set output \"runA.ps\"\n";
        if (ps == 2) expect += "set size 0.7, 1.0\n";
        if (ps != 1) expect += "set title \"My title runA\"\n";
        if (ps == 2) expect += "set xlabel \"x axis\"\n";
        if (ps != 3) expect += "set ylabel \"y axis\"\n";
        expect += "set nozeroaxis\n";
        EXPECT_EQ(read_text("runA.plt"), expect) << "plotps " << ps;
    }
}

TEST_F(PlotTest, UnsafeRunNamesAreRefused) {
    // Quotes, backticks, backslashes, newlines and tabs are refused anywhere; '<', '|', '$' and
    // '~/' only at the start, since the accepted names below contain them later or as "~" alone.
    for (const char *name : {"a\"b", "a`rm x`", "a\\b", "a\nset output \"x\"", "tab\there",
                             "<id>x;true", "|touch x", "$data", "~/x"}) {
        EXPECT_FALSE(plot_run_name_ok(name)) << name;
        try {
            std::string commands;
            // Reached only if open_pltfile accepts the name, in which case FAIL reports it.
            close_outputfile(open_pltfile(name, "QOR: test", 1, "t", nullptr, nullptr, &commands));
            FAIL() << "accepted " << name;
        } catch (const FatalError &e) {
            EXPECT_NE(e.message.find("cannot be used in a gnuplot command file"),
                      std::string::npos);
        }
    }
    EXPECT_TRUE(plot_run_name_ok("runs/with space and 'quote' $x"));
    // Starts that gnuplot reads as plain file names.
    for (const char *name : {"-x", "+", "++", "@x", "!x", "~", "~x", "a<b|c$d~/e"})
        EXPECT_TRUE(plot_run_name_ok(name)) << name;
}

// ---------------------------------------------------------------------------------------------
// The gnuplot run
// ---------------------------------------------------------------------------------------------

namespace {
// Returns the commands as written.
std::string write_plot(const char *run, int plotps, const char *plotline) {
    // The command file is closed before the two data files are written; the data file names are
    // the run name plus "1.data" and "2.data".
    std::string commands;
    FILE *fp = open_pltfile(run, "QOR: test", plotps, "Curves", nullptr, "Count", &commands);
    std::fprintf(fp, "%s", plotline);
    close_outputfile(fp);
    write_text(std::string(run) + "1.data", "1 0\n2 3\n");
    write_text(std::string(run) + "2.data", "1 2\n2 0\n");
    return commands;
}
// Names r1.data and r2.data, so it fits only the run name "r".
const char *good_plot = "plot \"r1.data\" with lines lt 1, \"r2.data\" with lines lt 2\n";
}  // namespace

TEST_F(PlotTest, PlotpsZeroRunsNothing) {
    std::string commands = write_plot("r", 0, good_plot);
    std::string failure;
    testing::internal::CaptureStderr();
    // The three data suffixes are given separately, nullptr marking an absent one; a failure is
    // reported through the last argument.
    makeps_and_cleanup(0, "r", commands, "1.data", "2.data", nullptr, &failure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(exists("r.plt"));
    EXPECT_TRUE(exists("r1.data"));
    EXPECT_FALSE(exists("r.ps"));
}

TEST_F(PlotTest, MissingGnuplotKeepsTheFiles) {
    std::string commands = write_plot("r", 1, good_plot);
    std::string failure;
    // PATH is saved and restored right after the call, before any check, so later tests still find
    // their programs.
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir.c_str(), 1);  // no gnuplot here
    testing::internal::CaptureStderr();
    makeps_and_cleanup(1, "r", commands, "1.data", "2.data", nullptr, &failure);
    std::string err = testing::internal::GetCapturedStderr();
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(err, "");
    // The missing program is reported through failure alone, not on stderr, and every file is
    // kept.
    EXPECT_EQ(failure, "gnuplot not found on the PATH; r.plt, r1.data and r2.data are kept");
    EXPECT_TRUE(exists("r.plt"));
    EXPECT_TRUE(exists("r1.data"));
    EXPECT_TRUE(exists("r2.data"));
}

TEST_F(PlotTest, GnuplotRunAndCleanup) {
    // The test is skipped where gnuplot is not installed.
    REQUIRE_PROGRAM("gnuplot");
    // plotps 1: PostScript made, data files and command file removed.
    std::string commands = write_plot("r", 1, good_plot);
    std::string failure;
    // Shares the run name prefix but is none of the named data files, so cleanup must leave it.
    write_text("rkeep.data", "x");
    makeps_and_cleanup(1, "r", commands, "1.data", "2.data", nullptr, &failure);
    EXPECT_TRUE(exists("r.ps"));
    EXPECT_FALSE(exists("r.plt"));
    EXPECT_FALSE(exists("r1.data"));
    EXPECT_FALSE(exists("r2.data"));
    EXPECT_TRUE(exists("rkeep.data"));
    EXPECT_EQ(read_text("r.ps").rfind("%!PS-Adobe", 0), 0u);
    // plotps 3: PostScript made, everything kept.
    std::remove("r.ps");
    commands = write_plot("r", 3, good_plot);
    makeps_and_cleanup(3, "r", commands, "1.data", "2.data", nullptr, &failure);
    EXPECT_TRUE(exists("r.ps"));
    EXPECT_TRUE(exists("r.plt"));
    EXPECT_TRUE(exists("r1.data"));
    // A run name beginning with '-' is not taken for an option.
    commands = write_plot("-r", 2, "plot \"-r1.data\" with lines\n");
    // The second suffix is nullptr and the third is "2.data", so the data files are -r1.data and
    // -r2.data.
    makeps_and_cleanup(2, "-r", commands, "1.data", nullptr, "2.data", &failure);
    EXPECT_TRUE(exists("-r.ps"));
    EXPECT_FALSE(exists("-r.plt"));
    EXPECT_FALSE(exists("-r2.data"));
}

TEST_F(PlotTest, GnuplotFailureKeepsTheFiles) {
    REQUIRE_PROGRAM("gnuplot");
    // An unknown plot style makes gnuplot fail.
    std::string commands = write_plot("bad", 1, "plot \"bad1.data\" with nonsense\n");
    std::string failure;
    testing::internal::CaptureStderr();
    makeps_and_cleanup(1, "bad", commands, "1.data", "2.data", nullptr, &failure);
    testing::internal::GetCapturedStderr();  // gnuplot's own messages
    // The failure text carries gnuplot's exit status and lists the files kept.
    EXPECT_EQ(failure.rfind("gnuplot failed on bad.plt (exit status ", 0), 0u) << failure;
    EXPECT_NE(failure.find("); bad.plt, bad1.data and bad2.data are kept"), std::string::npos);
    EXPECT_TRUE(exists("bad.plt"));
    EXPECT_TRUE(exists("bad1.data"));
    EXPECT_TRUE(exists("bad2.data"));
}

TEST_F(PlotTest, UsageText) {
    testing::internal::CaptureStderr();
    plot_usage();
    std::string u = testing::internal::GetCapturedStderr();
    EXPECT_EQ(u.rfind("Creates <runname>.plt, a gnuplot plot file, and \n", 0), 0u);
    EXPECT_NE(u.find("[-plotps <0/1/2>]            Create \"<runname>.ps\" (1)\n"),
              std::string::npos);
    // A fixed line count, so adding or removing a usage line must update this test.
    EXPECT_EQ(std::count(u.begin(), u.end(), '\n'), 16);
}
