// ordane: puts sequences into the order of a score file. The sequences come from one or more
// sequence files (-db) or an alignment (-alignfile); those whose IDs the score file (-distfile)
// lists are kept in score-file order, filtered by select_seq, and written to <run>.seq.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>

#include "sequences/alignment.h"
#include "foundation/errors.h"
#include "foundation/input_files.h"
#include "foundation/output_files.h"
#include "foundation/params.h"
#include "foundation/scan.h"
#include "foundation/startup.h"
#include "sequences/seqio.h"
#include "sequences/seqio_print.h"
#include "scorefiles/seqio_scores.h"
#include "sequences/sequence.h"

static void usage() {
    fputs("   -db seq_file [-db seq_fn]* one or more sequence files\n", stderr);
    fputs("OR -alignfile afile           sequence alignment file (.a2m, .mult)\n", stderr);
    fputs("    -distfile distance_file    score file (.dist or .mstat)\n", stderr);
    fputs("Where distance file contains sequence scores.\n", stderr);
    fputs("Sequences are sorted according to dist file order.\n", stderr);
    fputs("The sorted sequences are printed to runname.seq\n", stderr);
    fputs("Select_seq can be used to refine the selection.\n", stderr);
}

// Writes the message (when given) and the usage lines, then ends the run with status 1.
[[noreturn]] static void fail_with_usage(const char *message) {
    fflush(stdout);
    if (message) fputs(message, stderr);
    usage();
    exit(1);
}

// Refuses a run without a score file or with both database files and an alignment. Returns true
// when an alignment file is given.
static bool check_options() {
    if (!NLLfile || !*NLLfile) fail_with_usage("Distance file must be specified.\n");
    bool have_align = alignfile && *alignfile;
    if (dblistcount > 0 && have_align)
        fail_with_usage("Please do not specify both database and alignment files\n");
    return have_align;
}

// The run's files, named at start-up once the options are checked (check_options, and a run
// without a database or an alignment is refused): <run>.seq, or <run>.a2m for an alignment; the
// score file and the databases with their guides, or the alignment.
static RunFiles run_files(const std::string &run_name) {
    const bool have_align = check_options();
    if (dblistcount == 0 && !have_align)
        fail_with_usage("No database files (-db) or alignments (-alignfile) specified\n");
    RunFiles files;
    files.outputs.push_back(run_name + (have_align ? ".a2m" : ".seq"));
    files.inputs.push_back(NLLfile);
    if (have_align) files.inputs.push_back(alignfile);
    // A database or a guide may be a list of tracks, each a file of its own, split as
    // open_sequences does.
    auto add_tracks = [&files](char **lists, int count) {
        for (int i = 0; i < count; i++) {
            NameList *tracks = parse_name_list(lists[i]);
            for (int k = 0; k < tracks->count; k++) files.inputs.push_back(tracks->name[k]);
            free(tracks);
        }
    };
    add_tracks(dblist, dblistcount);
    add_tracks(dbguidelist, dbguidelistcount);
    return files;
}

// Writes the entries of the ordered list that select_seq keeps to run_name + suffix, as A2M rows
// when they came from an alignment; a write that fails is fatal.
static void write_selected_sequences(const char *run_name, const char *suffix, SequenceTable *list,
                                     bool as_alignment) {
    FILE *out = open_outputfile(run_name, suffix);
    fprintf(stderr, "Writing sequence output to %s%s.\n", shown_text(run_name).c_str(), suffix);

    trim_sequence_table(list, &Score, Score.select_seq);
    drop_null_sequences(list, stderr);
    if (as_alignment)
        print_seqalignment(out, list, a2mdots, 0);
    else
        // Each entry is released as soon as it is written, while it is still in the cache.
        for (int i = 0; i < list->count; i++) {
            if (!list->seqs[i]) continue;
            pretty_print_sequence(out, list->seqs[i]);
            free_sequence(remove_seq_from_table(list, i));
        }

    close_outputfile(out);
}

// Drops the score-file entries that -id and -not_id leave out: they are not read from the
// databases, and are no IDs that the databases lack.
static void drop_unselected_entries(SequenceTable *list) {
    if (idlistcount == 0 && notidlistcount == 0) return;
    std::unordered_set<std::string> selected, excluded;
    for (int i = 0; i < idlistcount; i++)
        if (idlist[i]) selected.insert(idlist[i]);
    for (int i = 0; i < notidlistcount; i++)
        if (notidlist[i]) excluded.insert(notidlist[i]);
    for (int i = 0; i < list->count; i++) {
        const char *id = list->seqs[i] ? list->seqs[i]->id : nullptr;
        if (id && ((idlistcount > 0 && !selected.count(id)) || excluded.count(id)))
            free_sequence(remove_seq_from_table(list, i));
    }
    compact_sequence_table(list);
}

int main(int argc, char **argv) {
    const std::string banner = program_banner(argv[0]);
    std::string run_name;
    basic_command_line(argv, argc, run_name, nullptr, 0, REQUIRE_RUN_NAME, banner.c_str(), usage,
                       run_files);
    const bool have_align = alignfile && *alignfile;
    if (Score.select_seq == 0) Score.select_seq = 8;  // the default selection: every entry

    // The databases, and the score table that selects from them, fill a large heap.
    if (dblistcount > 0) prefer_huge_pages();
    // The score file is read once, first: a score file that cannot be read ends the run before
    // the long read of the databases, and its entries name the database entries to keep.
    SequenceTable *list = read_score_file(NLLfile);
    SequenceTable *seqs = nullptr;
    const char *suffix = ".seq";
    std::string unmatched_where = "in no database file";
    if (dblistcount > 0) {
        // Only the entries the score file names (and those -id and -not_id name) are kept; the
        // messages and the report are those of a whole read.
        int count = 0;
        seqs = read_select_seqfile_list_scored(list, &count, dblist, dblistcount, dbguidelist,
                                               dbguidelistcount, idlist, idlistcount, notidlist,
                                               notidlistcount, stdout, stdout, 1);
        drop_unselected_entries(list);
    } else {
        // read_alignment gives its own messages when the file is no usable alignment.
        FILE *probe = open_read(alignfile, 0);
        if (!probe) {
            std::string msg = "Alignment file " + shown_text(alignfile) +
                              " cannot be read: " + strerror(errno) + "\n";
            fail_with_usage(msg.c_str());
        }
        close_read(probe);
        seqs = read_alignment(alignfile, nullptr, nullptr);
        if (!seqs) fail_with_usage(nullptr);
        suffix = ".a2m";
        unmatched_where = "not in the alignment " + shown_text(alignfile);
    }

    // Score-file IDs without a sequence are dropped, and said once.
    UnmatchedIds unmatched;
    merge_selected_sequences(seqs, list, 0, &unmatched);
    say_unmatched_ids(unmatched, NLLfile, unmatched_where.c_str());
    write_selected_sequences(run_name.c_str(), suffix, list, have_align);
    free_sequence_table(list);
    free_init();
    return 0;
}
