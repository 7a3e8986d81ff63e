// Model files in text and BINARY form, model writing and debug dumps.
#include "models/modelio.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/alphabet.h"
#include "foundation/errors.h"
#include "foundation/params.h"
#include "foundation/scan.h"
#include "models/models_labels.h"
#include "models/models_surgery.h"
#include "sequences/sequence.h"
#include "sequences/model_records.h"

// Library directory searched for model files (after PRIOR_PATH).
static const char *const MODEL_LIBRARY_DIR = "/usr/local/lib/qor";
// Environment variable name handed, with the library directory, to open_read_env wherever a model
// file is opened by name.
static const char *const MODEL_PATH_VARIABLE = "PRIOR_PATH";
// The word that closes every block. Text blocks and skip_model test it as a line prefix, the
// BINARY reader compares the first word after the nodes against it, and both printers write it on
// its own line after a blank one.
static const char *const END_KEYWORD = "ENDMODEL";

// Set once a block has been read in BINARY form.
static int binary_block_read = 0;
// The "Extra characters" warning is given once per run.
static bool extra_characters_warned = false;

// ---------------------------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------------------------

static bool is_blank_char(char c) {
    // The cast keeps characters above 127, which are negative in a signed char, in the 128..255
    // range instead of passing a negative value to is_space.
    return is_space(static_cast<unsigned char>(c));
}

// True when the line holds only white space.
static bool is_blank_line(const std::string &line) {
    // An empty line counts as blank, so callers that skip blank lines skip it too.
    for (char c : line)
        if (!is_blank_char(c)) return false;
    return true;
}

// The line without its trailing newline (and carriage return).
static std::string chomp(const std::string &line) {
    // Any run of trailing CR and LF characters is dropped, so "abc\r\n" gives "abc" and "\n\n"
    // gives an empty string; characters inside the line are kept.
    size_t n = line.size();
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
    return line.substr(0, n);
}

// "%s(%d)" location text of a line.
static std::string location(const char *filename, int line) {
    // Room for the parentheses, a sign, ten digits and the terminator of any int.
    char buf[32];
    std::snprintf(buf, sizeof buf, "(%d)", line);
    return shown_text(filename) + buf;
}

// Reads one line and counts it.
static bool next_line(InputReader *in, std::string &line, int *line_count) {
    // The count rises only when a line was actually read, so at end of file it still names the
    // last line; line_count may be null.
    if (!reader_line_copy(in, line)) return false;
    if (line_count) (*line_count)++;
    return true;
}

// Reads lines up to the next non-blank one (each counted). False at end of file.
static bool next_nonblank_line(InputReader *in, std::string &line, int *line_count) {
    // Skipped blank lines are counted as well, so the count stays the file line number of the line
    // returned.
    while (next_line(in, line, line_count))
        if (!is_blank_line(line)) return true;
    return false;
}

// Holds nodes while a block is read, so that a fatal error thrown in a test or fuzz harness
// leaks nothing. Released nodes are taken out of the holder first.
struct NodeHolder {
    // Every node left in the vector is freed when the holder goes out of scope, on a normal return
    // as on a throw. To hand a node out, a caller clears the vector or sets the node's entry to
    // nullptr first, as the readers below do.
    std::vector<Node *> nodes;
    ~NodeHolder() {
        for (Node *n : nodes) free_node(n);
    }
};

// Holds a raw model under construction (released on a throw).
struct RmodelHolder {
    Rmodel *rm = nullptr;
    ~RmodelHolder() { free_rmodel(&rm); }
    // Hands the model to the caller and leaves nothing for the destructor to free; called once the
    // model is complete.
    Rmodel *release() {
        Rmodel *r = rm;
        rm = nullptr;
        return r;
    }
};

// Holds a label map under construction.
struct LabelMapHolder {
    NodeLabelMap *map = nullptr;
    // The map is freed on every exit, also after a successful read, so the model must take its
    // labels through label_rmodel_from_map before the holder goes.
    ~LabelMapHolder() { free_label_map(map); }
};

// Index of a node's first match value in its block (after the nine transitions).
static const int FIRST_MATCH_VALUE = 9;

// A value read from a model block: one a little below 0 (rounding in a written file, down to
// -MODEL_VALUE_ROUNDING) becomes 0. True when the value is negative beyond that; the caller
// refuses it unless it is the FIM mark.
static bool negative_beyond_rounding(float *value) {
    // Example with a rounding bound R: a value of -R/2 becomes 0 and gives false, while -2R stays
    // as it is and gives true; 0 and positive values are left alone and give false.
    if (*value < 0.0f && *value >= -MODEL_VALUE_ROUNDING) *value = 0.0f;
    return *value < 0.0f;
}

// Emission size without wildcards of the current alphabet.
static int emission_size() {
    // check_alphabet runs first so that an alphabet is in place before its size is read.
    check_alphabet(nullptr);
    return alphabet->emit_length;
}

// ---------------------------------------------------------------------------------------------
// Headers and blocks
// ---------------------------------------------------------------------------------------------

bool is_model_header(const char *line) {
    // Only prefixes are compared, so a line such as "MODELS" or "NULLMODEL2" is a header too,
    // while a line with leading white space is not.
    if (!line) return false;
    // "REGULARIZER" is tested on its first 10 characters only.
    return std::strncmp(line, "MODEL", 5) == 0 || std::strncmp(line, "REGULARIZER", 10) == 0 ||
           std::strncmp(line, "FREQUENCIES", 11) == 0 || std::strncmp(line, "NULLMODEL", 9) == 0;
}

// Example: "MODEL -- globin\n" gives keyword "MODEL" and title "globin"; "MODEL: globin\n" gives
// the same, because the first word is cut at its colon. A null line is read as empty, and either
// output may be null to skip it.
void get_type_and_text(const char *line, std::string *keyword, std::string *title) {
    if (!line) line = "";
    const char *p = line;
    while (*p && is_blank_char(*p)) p++;
    const char *word = p;
    while (*p && !is_blank_char(*p)) p++;
    if (keyword) {
        std::string w(word, p - word);
        size_t colon = w.find(':');
        if (colon != std::string::npos) w.erase(colon);
        *keyword = w;
    }
    // Blanks, then a run of dashes, then blanks again are skipped between the word and the title,
    // so the " -- " the printers write never reaches the title.
    if (title) {
        while (*p && is_blank_char(*p) && *p != '\n') p++;
        while (*p == '-') p++;
        while (*p && is_blank_char(*p) && *p != '\n') p++;
        // Only one trailing newline is removed; a carriage return before it stays in the title.
        std::string t(p);
        if (!t.empty() && t.back() == '\n') t.pop_back();
        *title = t;
    }
}

// Lines are read uncounted up to a header. On success the header stays in line for the caller and
// 1 is returned; at end of file 0 is returned.
int read_to_next_model(InputReader *in, std::string &line) {
    while (reader_line_copy(in, line))
        if (is_model_header(line.c_str())) return 1;
    return 0;
}

// Passes over an unwanted block, stopping just after the first line that starts with the end word.
// A block left open up to end of file only gives the warning below, not a fatal error.
void skip_model(InputReader *in, const char *location_format, int *line_count) {
    std::string line;
    while (next_line(in, line, line_count))
        if (starts_with(line.c_str(), END_KEYWORD)) return;
    // The location format holds one "%d" (and "%%" for a '%' of the file name); it is filled
    // here without handing a caller's text to printf.
    std::string loc;
    bool number_done = false;
    for (const char *p = location_format ? location_format : ""; *p; p++) {
        if (p[0] == '%' && p[1] == '%') {
            loc += '%';
            p++;
        } else if (p[0] == '%' && p[1] == 'd' && !number_done) {
            loc += std::to_string(line_count ? *line_count : 0);
            number_done = true;
            p++;
        } else {
            loc += *p;
        }
    }
    std::fprintf(stderr, "%s: %s not found before end of file in model definition.\n",
                 shown_text(loc).c_str(), END_KEYWORD);
}

// Counts the tokens split by SPACE_SEPARATORS; a null or empty text gives 0.
int countfields(const char *s) {
    if (!s) return 0;
    int count = 0;
    const char *end = s + std::strlen(s), *token;
    size_t length;
    while ((s = next_token(s, end, SPACE_SEPARATORS, &token, &length))) count++;
    return count;
}

// Joins following lines onto a node line until it holds the 2A+9 numbers of a node, A being the
// alphabet size without wildcards. With A = 20 it wants 49 numbers after the leading name or
// number word. Text from a '%' on is left out of each joined line.
void complete_line(std::string &line, int linelength, InputReader *in) {
    const int LINE_LIMIT = 100000;
    // Any other length is refused with a message, and the line is left unchanged.
    if (linelength != LINE_LIMIT) {
        std::fprintf(stderr, "complete_line:  called with bad linelength\n");
        return;
    }
    int wanted = 2 * emission_size() + 9;
    // Count the numbers of the line (after its name or number word).
    auto numbers_in = [](const std::string &text) {
        std::string t = text.substr(0, text.find('%'));
        return countfields(t.c_str());
    };
    // The first field is the node's name or number, not a value, so it is not counted.
    int have = numbers_in(line) - 1;
    std::string next;
    while (have < wanted && reader_line_copy(in, next)) {
        std::string t = chomp(next.substr(0, next.find('%')));
        // Each join adds a space and a newline, hence the two extra characters in the length test.
        if (line.size() + t.size() + 2 > static_cast<size_t>(LINE_LIMIT))
            error("complete_line: joined node line longer than %d characters", LINE_LIMIT);
        // The old line end is dropped, the next line's text is appended after a space, and one
        // newline is put back at the end.
        line = chomp(line) + " " + t + "\n";
        have += countfields(t.c_str());
    }
}

// Only the name's ending is tested: "globin.mod.gz" matches and "globin.model" does not. A null
// name gives 0.
int is_modelfilename(const char *name) {
    if (!name) return 0;
    size_t n = std::strlen(name);
    static const char *const endings[] = {".mod", ".mod.Z", ".mod.gz"};
    for (const char *e : endings) {
        size_t m = std::strlen(e);
        if (n >= m && std::strcmp(name + n - m, e) == 0) return 1;
    }
    return 0;
}

// Opens the name along the model search path and looks for a header line. Gives 1 when one is
// found, else 0, and 0 also for a null or empty name.
int is_model_file(const char *name) {
    if (!name || !*name) return 0;
    FILE *fp =
        open_read_env(name, MODEL_PATH_VARIABLE, MODEL_LIBRARY_DIR, nullptr, nullptr, OPEN_FATAL);
    if (!fp) return 0;
    ReaderScope in(fp, name);
    std::string line;
    return read_to_next_model(&in.in, line);
}

// ---------------------------------------------------------------------------------------------
// Reading one node in text form
// ---------------------------------------------------------------------------------------------

// True when the text (up to a '%') is exactly one integer token.
static bool single_integer_line(const std::string &line) {
    // Example: "  42  % note" and "+7" are single integers; "4.2", "-" and "3 4" are not. Text
    // from the first '%' on is ignored.
    std::string t = line.substr(0, line.find('%'));
    if (countfields(t.c_str()) != 1) return false;
    const char *p = t.c_str();
    while (is_blank_char(*p)) p++;
    if (*p == '+' || *p == '-') p++;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    while (std::isdigit(static_cast<unsigned char>(*p))) p++;
    while (is_blank_char(*p)) p++;
    return *p == 0;
}

// Reads one node: a name word or node number, an optional type letter, then the node's nparams
// values, running on over following lines. *node may hold a node to fill, such as one made by a
// TYPE line; when null, a new node is made and handed out through it. Returns the node number, or
// -1 for a named node, whose letter goes to *name.
long read_probs(InputReader *in, const char *filename, int *line_count, std::string &line,
                Node **node, char *name, bool *pending) {
    if (pending) *pending = false;
    // The line of the node's head, used by messages about the head; messages about values use the
    // count as it stands at that point.
    int here = line_count ? *line_count : 0;
    const char *p = line.c_str();
    while (*p && is_blank_char(*p)) p++;

    long number = -1;
    std::string name_word;
    // For a named node the letter is the line's first character upper-cased, and the whole first
    // word is kept for messages.
    if (std::isalpha(static_cast<unsigned char>(*p))) {
        *name = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        const char *w = p;
        while (*p && !is_blank_char(*p)) p++;
        name_word.assign(w, p - w);
    } else {
        *name = 0;
        long v = 0;
        bool overflow = false;
        // A number too large for a long is reported through overflow. Negative numbers pass here
        // and are refused by read_rmodel.
        const char *end = scan_long(p, line.c_str() + line.size(), &v, &overflow);
        if (!end) error("%s(%d):  Node number expected\n", shown_text(filename).c_str(), here);
        // At most 40 characters of an out-of-range number are shown.
        if (overflow || v > MAX_MODEL_NODE_NUMBER)
            error("%s(%d): node number %.*s is out of range (at most %d)",
                  shown_text(filename).c_str(), here, static_cast<int>(std::min<long>(end - p, 40)),
                  p, MAX_MODEL_NODE_NUMBER);
        number = v;
        p = end;
        while (*p && !is_blank_char(*p)) p++;
    }
    while (*p && is_blank_char(*p)) p++;

    // A node made here is held until it is handed out, so that a fatal error in its values
    // leaks nothing.
    Node *nd = *node;
    // Only a node made here is held; a node passed in belongs to the caller's table, which frees
    // it there on a fatal error.
    NodeHolder fresh;
    if (!nd) {
        nd = alloc_node();
        fresh.nodes.push_back(nd);
    }

    // An optional type letter.
    if (std::isalpha(static_cast<unsigned char>(*p))) {
        char t = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        // A type already set, e.g. by a TYPE line, is reported and then overwritten by this
        // letter.
        if (nd->type)
            std::fprintf(stderr, "%s(%d):  Node type set twice.  Using %c\n",
                         shown_text(filename).c_str(), here, t);
        nd->type = t;
        while (*p && !is_blank_char(*p)) p++;
        while (*p && is_blank_char(*p)) p++;
    }

    // The values, continuing over following lines; '%' ends the numbers of a line.
    int wanted = nd->nparams;
    int got = 0;
    bool first_token_of_line = false;
    size_t at = static_cast<size_t>(p - line.c_str());
    // Exactly nparams values are taken; anything left on the last line is reported below as extra
    // characters.
    while (got < wanted) {
        const char *q = line.c_str() + at;
        while (*q && is_blank_char(*q)) q++;
        // At the end of a line or at a '%', the next line is read. At end of file the line is
        // cleared and the loop stops short.
        if (*q == 0 || *q == '%') {
            if (!next_line(in, line, line_count)) {
                line.clear();
                at = 0;
                break;
            }
            // A continuation line of one integer is read as a value, though it may be the next
            // node's number, hence the warning.
            if (single_integer_line(line))
                std::fprintf(stderr,
                             "Warning: %s(%d): a line holding the single integer %s is read as "
                             "a value of the node above; that node may be short\n",
                             shown_text(filename).c_str(), line_count ? *line_count : 0,
                             chomp(line.substr(line.find_first_not_of(" \t"))).c_str());
            at = 0;
            first_token_of_line = true;
            continue;
        }
        double v = 0;
        const char *end = scan_double(q, line.c_str() + line.size(), &v, nullptr, C_FORMS);
        // A token that is not a number stops the values. When a node runs short and the next line
        // starts with a non-number, e.g. the next node's "End", pending is set and the caller
        // reads that line as a block line instead of losing it.
        if (!end) {
            // A continuation line that begins with something else than a number is handed
            // back to the caller, which reads it as the next line of the block.
            if (first_token_of_line && pending) *pending = true;
            at = static_cast<size_t>(q - line.c_str());
            break;
        }
        // Both the double and the float are tested: 1e300 is finite as a double but becomes
        // infinite as a float.
        float f = static_cast<float>(v);
        if (!std::isfinite(v) || !std::isfinite(f))
            error("%s(%d): Number %.*s in regularizer or model node is not finite",
                  shown_text(filename).c_str(), line_count ? *line_count : here,
                  static_cast<int>(end - q), q);
        // Only the first match value of Begin or a numbered node may be negative: the FIM mark.
        if (negative_beyond_rounding(&f) && !(got == FIRST_MATCH_VALUE && (!*name || *name == 'B')))
            error("%s(%d): Negative value %g in regularizer or model node %s",
                  shown_text(filename).c_str(), line_count ? *line_count : here,
                  static_cast<double>(f),
                  *name ? shown_text(name_word).c_str() : std::to_string(number).c_str());
        // Values fill params in file order. first_token_of_line is cleared so that only a line's
        // leading token can hand that line back.
        nd->params[got++] = f;
        first_token_of_line = false;
        at = static_cast<size_t>(end - line.c_str());
    }

    int lineno = line_count ? *line_count : here;
    // A short node is only warned about, not refused; its remaining values stay as alloc_node left
    // them.
    if (got < wanted) {
        std::fprintf(stderr, "%s(%d): Too few entries in a regularizer or model node\n",
                     shown_text(filename).c_str(), lineno);
        std::fprintf(stderr, "\t check alphabet (was %d should be %d for alphabet %s)\n", got,
                     wanted, alphabet && alphabet->name ? alphabet->name : "(none)");
    }
    // A handed-back line belongs to the next node, so it is not searched for extra characters.
    if (!(pending && *pending)) {
        const char *rest = line.c_str() + std::min(at, line.size());
        while (*rest && is_blank_char(*rest)) rest++;
        // The warning is given once per run, for whichever node triggers it first, until
        // reset_modelio_state clears the flag.
        if (*rest && !extra_characters_warned) {
            extra_characters_warned = true;
            std::fprintf(stderr,
                         "%s(%d): Extra characters (%s) in regularizer or model node ignored ---\n",
                         shown_text(filename).c_str(), lineno, shown_text(chomp(line)).c_str());
            std::fprintf(stderr, "   check alphabet (there should be %d numbers for alphabet %s",
                         wanted, alphabet && alphabet->name ? alphabet->name : "(none)");
            std::fprintf(stderr, ").\n   Further warnings of this type suppressed.\n");
            if (*name)
                std::fprintf(stderr, "Node name %s\n", shown_text(name_word).c_str());
            else
                std::fprintf(stderr, "Node number %ld\n", number);
        }
    }

    // A numbered node written with a negative first match value is a FIM.
    if (!*name && wanted > FIRST_MATCH_VALUE && nd->match && nd->match[0] < -MODEL_VALUE_ROUNDING)
        nd->type = 'F';
    // Before this point, a numbered node whose first match value stayed below the rounding
    // allowance has become a FIM whatever its type letter; Begin keeps its type. Emptying the
    // holder then hands the node to *node without freeing it.
    fresh.nodes.clear();
    *node = nd;
    return *name ? -1 : number;
}

// ---------------------------------------------------------------------------------------------
// Reading a text block
// ---------------------------------------------------------------------------------------------

[[noreturn]] static void negative_node_abort() {
    // Called for a TYPE line or numbered node whose number is below 0; ends the run through error.
    std::fprintf(stderr, "QOR no longer supports negatively-numbered nodes in models\n");
    std::fprintf(stderr, "Use a prior version of QOR's tarvix to convert the model.\n");
    std::fprintf(stderr, "tarvix mfile -modelfile mfile.mod -binaryoutput 0\n");
    error("Aborting");
}

// Makes the node table hold slot n (at least n+1 slots; grows by n, or by 500 below 500).
static void grow_node_table(std::vector<Node *> &table, long n) {
    // Example: an empty table with n = 3 grows to 500 slots, and a 500-slot table with n = 700
    // grows to 1200. A table that already holds slot n is left alone. New slots are null.
    size_t need = static_cast<size_t>(n) + 1;
    if (need <= table.size()) return;
    size_t grown = table.size() + static_cast<size_t>(n < 500 ? 500 : n);
    table.resize(grown < need ? need : grown, nullptr);
}

// Reads one block in text or BINARY form and returns a new raw model owned by the caller. A
// non-empty header is taken as the block's header line; otherwise lines are read up to one. The
// first non-blank line after the header picks the form. A text block is read line by line up to
// the end word, with numbered nodes kept by number and special nodes kept apart, and these are
// then moved into the model.
Rmodel *read_rmodel(InputReader *in, const char *filename, int *line_count, const char *header,
                    std::string *keyword, std::string *title, int track) {
    // Without a caller's counter, lines are counted in a local one so that messages still carry
    // numbers.
    int dummy_count = 0;
    if (!line_count) line_count = &dummy_count;
    if (!filename) filename = "";
    std::string line;
    if (header && *header) {
        line = header;
    } else {
        bool found = false;
        while (next_line(in, line, line_count))
            if (is_model_header(line.c_str())) {
                found = true;
                break;
            }
        if (!found)
            error("%s(%d):  No model found in file\n", shown_text(filename).c_str(), *line_count);
    }
    get_type_and_text(line.c_str(), keyword, title);

    // A block that ends right after its header is fatal.
    if (!next_nonblank_line(in, line, line_count))
        error("%s(%d): Incomplete model -- no ENDMODEL\n", shown_text(filename).c_str(),
              *line_count);
    if (starts_with(line.c_str(), "BINARY")) {
        binary_block_read = 1;
        return binary_r_rmodel(in, filename, line_count, track);
    }

    // Both holders free whatever a fatal error leaves in them; entries are set to nullptr as nodes
    // move into the model.
    NodeHolder table;     // numbered nodes by number (slot 0: Begin)
    NodeHolder specials;  // GENERIC, LETTCOUNT, FREQAVE, End
    // Fixed slots: 0 GENERIC, 1 LETTCOUNT, 2 FREQAVE, 3 End. Entries stay null for special nodes
    // the block lacks.
    specials.nodes.assign(4, nullptr);
    LabelMapHolder labels;
    // The highest number seen; it stays -1 while no Begin, numbered node or TYPE line has been
    // read.
    long max_node = -1;
    std::vector<Node *> &nodes = table.nodes;

    for (;;) {
        if (starts_with(line.c_str(), END_KEYWORD)) break;
        bool pending = false;
        // Lines are told apart by their first character alone, upper-cased. So any line starting
        // with 'a' is an alphabet line, 'n' a label line and 't' a TYPE line.
        char first = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
        int here = *line_count;
        switch (first) {
            // Empty lines and lines starting with '%' or ';' are comments.
            case '\n':
            case '\r':
            case '\0':
            case '%':
            case ';': break;
            case 'A': {
                std::string text = chomp(line);
                // The location is the "file(line)" of the alphabet line, so its messages point at
                // it.
                process_alphabet(text.c_str(), track, location(filename, here).c_str());
                break;
            }
            case 'N':
                labels.map = parse_model_node_labels(labels.map, filename, line.c_str());
                break;
            case 'T': {
                // The first word is skipped whatever it is; the number and the type letter follow
                // it.
                const char *p = line.c_str();
                while (*p && !is_blank_char(*p)) p++;
                long n = 0;
                bool overflow = false;
                const char *end = scan_long(p, line.c_str() + line.size(), &n, &overflow);
                if (!end)
                    error("%s(%d): TYPE line without a node number", shown_text(filename).c_str(),
                          here);
                // A negative number ends the run before the range test.
                if (n < 0) negative_node_abort();
                if (overflow || n > MAX_MODEL_NODE_NUMBER)
                    error("%s(%d): node number %ld is out of range (at most %d)",
                          shown_text(filename).c_str(), here, n, MAX_MODEL_NODE_NUMBER);
                p = end;
                while (*p && is_blank_char(*p)) p++;
                if (!*p)
                    error("%s(%d): TYPE line without a type letter", shown_text(filename).c_str(),
                          here);
                char t = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
                // A TYPE line may come before its node. The node is made here with only its type,
                // and the node read later takes that type over.
                grow_node_table(nodes, n);
                if (!nodes[n])
                    nodes[n] = alloc_node();
                else if (nodes[n]->type)
                    std::fprintf(stderr, "Warning: %s(%d):  Node %ld has two types: %s and %s.\n",
                                 shown_text(filename).c_str(), here, n,
                                 shown_text(&nodes[n]->type, 1).c_str(), shown_text(&t, 1).c_str());
                // For a second TYPE line on the same node, the later letter wins.
                nodes[n]->type = t;
                // A TYPE line alone raises max_node, so its node is placed in the model even
                // without values.
                if (n > max_node) max_node = n;
                break;
            }
            case 'B':
            case 'E':
            case 'F':
            case 'G':
            case 'L': {
                Node **slot;
                // Begin is slot 0 of the numbered table, so a block with only Begin gives a model
                // with nstart 0.
                if (first == 'B') {
                    grow_node_table(nodes, 0);
                    slot = &nodes[0];
                    if (max_node < 0) max_node = 0;
                } else {
                    slot = &specials.nodes[first == 'G'   ? 0
                                           : first == 'L' ? 1
                                           : first == 'F' ? 2
                                                          : 3];
                }
                char name = 0;
                // The slot may already hold a node, from a TYPE 0 line or an earlier line of the
                // same kind. read_probs then fills that node again instead of making another.
                read_probs(in, filename, line_count, line, slot, &name, &pending);
                break;
            }
            // Handles numbered nodes, and also lines starting with letters not handled above;
            // read_probs reads the latter as named nodes, which are then dropped.
            default: {
                Node *node = nullptr;
                char name = 0;
                long n;
                {
                    // The holder frees the node if its identifier is refused or its number is
                    // negative.
                    NodeHolder hold;  // the new node until it is placed
                    n = read_probs(in, filename, line_count, line, &node, &name, &pending);
                    hold.nodes.push_back(node);
                    if (name) {
                        std::fprintf(stderr, "%s(%d): Invalid node identifier %s; node ignored\n",
                                     shown_text(filename).c_str(), here,
                                     shown_text(&name, 1).c_str());
                        // This break leaves the switch, and the node just read is freed with the
                        // holder.
                        break;
                    }
                    if (n < 0) negative_node_abort();
                    hold.nodes.clear();
                }
                grow_node_table(nodes, n);
                // A node already in the slot, from a TYPE line or a duplicate number, is freed and
                // replaced, but its type wins over the new line's letter. Example: "TYPE 5 I"
                // followed by "5 D ..." gives type I.
                if (nodes[n]) {
                    if (nodes[n]->type) node->type = nodes[n]->type;
                    free_node(nodes[n]);
                }
                nodes[n] = node;
                if (n > max_node) max_node = n;
                break;
            }
        }
        // The handed-back line is read as the next block line without advancing; a blank one is
        // skipped as usual.
        if (pending && !is_blank_line(line))
            continue;  // the node reader handed back the next line of the block
        if (!next_nonblank_line(in, line, line_count))
            error("%s(%d): Incomplete model -- no ENDMODEL\n", shown_text(filename).c_str(),
                  *line_count);
    }

    // The alphabet must be known before the model is made, even when the block had no alphabet
    // line.
    check_alphabet(nullptr);
    RmodelHolder hold;
    hold.rm = alloc_rmodel(nullptr);
    Rmodel *rm = hold.rm;
    // Text blocks hold only start-numbered nodes: nstart is the highest number (-1 with none) and
    // nend is 0, with End going into end_nodes[0].
    rm->nstart = static_cast<int>(max_node);
    rm->nend = 0;
    alloc_rmodel(rm);  // a start count of -1 gives the one slot of End
    // Nodes move from the table into the slots, and their table entries are cleared so the holder
    // does not free them.
    for (long i = 0; i <= max_node && i < static_cast<long>(nodes.size()); i++) {
        rm->slots[i] = nodes[i];
        nodes[i] = nullptr;
    }
    rm->end_nodes[0] = specials.nodes[3];
    rm->end = specials.nodes[3];
    // Without Begin or numbered nodes the model has no Begin.
    rm->begin = max_node >= 0 ? rm->slots[0] : nullptr;
    rm->generic = specials.nodes[0];
    rm->lettcount = specials.nodes[1];
    rm->freqave = specials.nodes[2];
    // The special nodes now belong to the model, so the holder must not free them.
    specials.nodes.assign(4, nullptr);
    label_rmodel_from_map(labels.map, rm);
    return hold.release();
}

// Ends the run unless the raw model holds at least one node in its slots; what names the model in
// the messages. Example: a block of only GENERIC gives nstart -1 and ends the run here.
void require_rmodel_nodes(const Rmodel *rm, const char *what) {
    if (!rm) error("No %s to build a model from", what ? what : "model");
    if (rm->nstart < 0 || !rm->slots)
        error("The %s has no nodes (only special nodes); no model can be built from it",
              what ? what : "model");
    for (int i = 0; i < rm->nslots; i++)
        if (rm->slots[i]) return;
    error("The %s has no nodes (only special nodes); no model can be built from it",
          what ? what : "model");
}

// ---------------------------------------------------------------------------------------------
// First block of a file
// ---------------------------------------------------------------------------------------------

int fread_first_rmodel(InputReader *in, const char *filename, const char *description, int track,
                       Rmodel **slot, int flags) {
    // Returns 0 for a null reader and -1 when the file holds no header (fatal with RMODEL_FATAL,
    // silent with RMODEL_NOWARN). Returns 1 when a block was read.
    if (!in) return 0;
    if (!filename) filename = "";
    if (!description) description = "model";
    std::string header;
    // Compressed input is refused before any line is read.
    reader_refuse_compressed(in, "a model");
    if (!read_to_next_model(in, header)) {
        if (flags & RMODEL_FATAL)
            error("No model found in the %s file %s\n", description, shown_text(filename).c_str());
        if (!(flags & RMODEL_NOWARN))
            std::fprintf(stderr, "Warning:  File or model not found in the %s file %s\n",
                         description, shown_text(filename).c_str());
        return -1;
    }
    // The header was read uncounted by read_to_next_model, so counting starts at 1 for it. Numbers
    // in messages are therefore relative to the header, not to the start of the file.
    int line_count = 1;
    Rmodel *rm = read_rmodel(in, filename, &line_count, header.c_str(), nullptr, nullptr, track);
    // A model already in the slot is freed and replaced. The "Replacing" note goes to standard
    // error, and only while verbout is set.
    if (slot && *slot) {
        if (verbout)
            std::fprintf(stderr, "%s(%d):  Replacing %s with %s", shown_text(filename).c_str(),
                         line_count, description, shown_line(header).c_str());
        free_rmodel(slot);
    } else if (verbout) {
        std::fprintf(verbout, "%s(%d):  Reading %s from %s", shown_text(filename).c_str(),
                     line_count, description, shown_line(header).c_str());
    }
    // Without a slot the block is read only to check it, and is then freed.
    if (slot)
        *slot = rm;
    else
        free_rmodel(&rm);
    return 1;
}

int read_first_rmodel(const char *filename, const char *description, int track, Rmodel **slot,
                      int flags) {
    // A null or empty name gives 0 without opening anything.
    if (!filename || !*filename) return 0;
    // Only the caller's OPEN_FATAL and OPEN_QUIET bits are passed on, with OPEN_REWIND added.
    FILE *fp = open_read_env(filename, MODEL_PATH_VARIABLE, MODEL_LIBRARY_DIR, nullptr, nullptr,
                             (flags & (OPEN_FATAL | OPEN_QUIET)) | OPEN_REWIND);
    if (!fp) return 0;
    ReaderScope in(fp, filename);
    return fread_first_rmodel(&in.in, filename, description, track, slot, flags);
}

// ---------------------------------------------------------------------------------------------
// BINARY form: words
// ---------------------------------------------------------------------------------------------

void binary_put_int(FILE *out, int value) {
    // Writes four bytes, least significant first, whatever the host order: 258 is written as 02 01
    // 00 00, and -1 as four 0xff bytes.
    uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; i++) std::putc(static_cast<int>((u >> (8 * i)) & 0xff), out);
}

// The float's bit pattern is written as an integer word, so values come back bit for bit.
void binary_put_float(FILE *out, float value) {
    uint32_t u;
    std::memcpy(&u, &value, sizeof u);
    binary_put_int(out, static_cast<int>(u));
}

[[noreturn]] static void binary_corrupt(const char *filename, const char *what) {
    error("%s: BINARY model block cut short or corrupt (%s)", shown_text(filename).c_str(), what);
}

// The bytes are put together least significant first, the inverse of binary_put_int. End of file
// inside a word ends the run, with what naming the field.
static uint32_t binary_get_word(InputReader *in, const char *filename, const char *what) {
    uint32_t u = 0;
    for (int i = 0; i < 4; i++) {
        int c = reader_getc(in);
        if (c == EOF) binary_corrupt(filename, what);
        u |= static_cast<uint32_t>(c) << (8 * i);
    }
    return u;
}

// The word is reinterpreted as a signed 32-bit value, so 0xffffffff reads back as -1.
static int binary_get_int(InputReader *in, const char *filename, const char *what) {
    uint32_t u = binary_get_word(in, filename, what);
    int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

static float binary_get_float(InputReader *in, const char *filename, const char *what) {
    uint32_t u = binary_get_word(in, filename, what);
    float f;
    std::memcpy(&f, &u, sizeof f);
    // NaN and infinite bit patterns are refused as soon as they are read.
    if (!std::isfinite(f))
        error("%s: BINARY model block holds a value that is not a finite number (%s)",
              shown_text(filename).c_str(), what);
    return f;
}

// ---------------------------------------------------------------------------------------------
// BINARY form: reading
// ---------------------------------------------------------------------------------------------

int last_model_read_binary() {
    // Stays set once any BINARY block has been read in the run, until reset_modelio_state.
    return binary_block_read;
}

// Also lets the "Extra characters" warning appear once more.
void reset_modelio_state() {
    binary_block_read = 0;
    extra_characters_warned = false;
}

// Reads one node in the layout binary_p_node writes. First comes a presence word (0 gives a null
// node), then an environment flag word, followed by three environment words when it is not 0. Then
// come the type byte and the 9+A transition and match values, and finally A insert values unless a
// shared table stands for them.
Node *binary_r_node(InputReader *in, const char *filename, int track, int fim_index, int ins_index,
                    const float *fim_table, const float *ins_table) {
    (void)track;
    if (binary_get_int(in, filename, "node presence") == 0) return nullptr;
    NodeHolder hold;
    Node *node = alloc_node();
    hold.nodes.push_back(node);
    // Example: nparams 49 gives A = 20.
    int A = (node->nparams - 9) / 2;
    if (binary_get_int(in, filename, "node environment") != 0) {
        int acc = binary_get_int(in, filename, "node environment");
        int env = binary_get_int(in, filename, "node environment");
        int code = binary_get_int(in, filename, "node environment");
        node->nodeenv = alloc_NodeEnv();
        update_nodenv(node->nodeenv, acc, env, code);
    }
    int t = reader_getc(in);
    if (t == EOF) binary_corrupt(filename, "node type");
    // The type byte is upper-cased, so an 'f' written by a program comes back as 'F'.
    node->type = static_cast<char>(std::toupper(t));
    for (int i = 0; i < 9 + A; i++) node->params[i] = binary_get_float(in, filename, "node values");
    // This choice must match binary_p_node's, or the following words would be read out of place. A
    // FIM takes the FIM table when there is one; any other node takes the insert table.
    const float *shared = nullptr;
    if (node->type == 'F' && fim_index != -1)
        shared = fim_table;
    else if (node->type != 'F' && ins_index != -1)
        shared = ins_table;
    // Shared values are copied, so each node owns its insert values.
    if (shared)
        std::memcpy(node->insert, shared, sizeof(float) * A);
    else
        for (int i = 0; i < A; i++)
            node->insert[i] = binary_get_float(in, filename, "node insert table");
    hold.nodes.clear();
    return node;
}

// Refuses a node of a BINARY block holding a negative value (which names the node); values a
// little below 0 become 0. position: a model position (Begin, a start- or end-numbered node),
// whose first match value may be negative (the FIM mark).
static void check_binary_node(Node *node, const char *filename, const std::string &which,
                              bool position) {
    // A null node passes; which names the node in the message.
    if (!node) return;
    for (int i = 0; i < node->nparams; i++)
        if (negative_beyond_rounding(&node->params[i]) && !(position && i == FIRST_MATCH_VALUE))
            error("%s: BINARY model block holds a negative value %g (node %s)",
                  shown_text(filename).c_str(), static_cast<double>(node->params[i]),
                  shown_text(which).c_str());
}

// Reads the BINARY part of a block after its "BINARY" line, in this order: label and alphabet text
// lines, the counts, the shared insert tables, the three special nodes, the P+Q+2 slots and the
// end word. Counts and table indices are range-checked before anything is allocated for them. The
// model is assembled only after every node has been read and checked.
Rmodel *binary_r_rmodel(InputReader *in, const char *filename, int *line_count, int track) {
    int dummy_count = 0;
    if (!line_count) line_count = &dummy_count;
    if (!filename) filename = "";
    // Set here too, for calls made directly rather than through read_rmodel.
    binary_block_read = 1;

    // Text lines up to the alphabet line.
    LabelMapHolder labels;
    std::string line;
    // Lines before the alphabet line that are not label lines are skipped. The alphabet line ends
    // the text part, and end of file before it ends the run.
    for (;;) {
        if (!next_line(in, line, line_count))
            error("unexpected EOF on %s", shown_text(filename).c_str());
        char c = line[0];
        if (c == 'N' || c == 'n') {
            labels.map = parse_model_node_labels(labels.map, filename, line.c_str());
        } else if (c == 'A' || c == 'a') {
            std::string text = chomp(line);
            process_alphabet(text.c_str(), track, location(filename, *line_count).c_str());
            check_alphabet(nullptr);
            break;
        }
    }
    int A = alphabet->emit_length;

    // Counts.
    binary_get_int(in, filename, "slot count");
    // The stored slot count, read just above, is not used; the slots follow from P and Q.
    int P = binary_get_int(in, filename, "start count");
    int Q = binary_get_int(in, filename, "end count");
    // P may be -1, meaning no start-numbered nodes, not even Begin. P+Q is summed in long so the
    // sum cannot overflow.
    if (P < -1 || P > MAX_MODEL_NODE_NUMBER || Q < 0 || Q > MAX_MODEL_NODE_NUMBER ||
        static_cast<long>(P) + Q > MAX_MODEL_NODE_NUMBER)
        binary_corrupt(filename, "node counts out of range");
    // Example: P = 3 and Q = 2 give last_index 6, i.e. seven slots. Slots 0 to 3 are
    // start-numbered with Begin at 0, End is at 4, and the two end-numbered nodes are at 5 and 6.
    long last_index = static_cast<long>(P) + Q + 1;

    // Shared insert tables.
    int fim_index = binary_get_int(in, filename, "FIM table index");
    // An index is -1 for no table, or any slot index up to last_index. The table's values follow
    // its index word only when the index is not -1.
    if (fim_index < -1 || fim_index > last_index)
        binary_corrupt(filename, "FIM table index out of range");
    std::vector<float> fim_table(A), ins_table(A);
    if (fim_index != -1)
        for (int i = 0; i < A; i++)
            fim_table[i] = binary_get_float(in, filename, "FIM insert table");
    int ins_index = binary_get_int(in, filename, "insert table index");
    if (ins_index < -1 || ins_index > last_index)
        binary_corrupt(filename, "insert table index out of range");
    if (ins_index != -1)
        for (int i = 0; i < A; i++) ins_table[i] = binary_get_float(in, filename, "insert table");

    // Nodes: the special nodes without sharing, then every slot. They are collected first and
    // the slot array is made only when all have been read, so that counts in a damaged file
    // cost no more memory than the file holds nodes.
    NodeHolder specials;
    // The special nodes are read with both indices -1, so they always carry their own insert
    // values.
    for (int i = 0; i < 3; i++)
        specials.nodes.push_back(
            binary_r_node(in, filename, track, -1, -1, fim_table.data(), ins_table.data()));
    NodeHolder slots;
    // The reservation is capped so that large counts in a damaged file reserve no more than 4096
    // entries in advance.
    slots.nodes.reserve(static_cast<size_t>(std::min<long>(last_index + 1, 4096)));
    for (long i = 0; i <= last_index; i++)
        slots.nodes.push_back(binary_r_node(in, filename, track, fim_index, ins_index,
                                            fim_table.data(), ins_table.data()));
    static const char *const special_names[3] = {"GENERIC", "LETTCOUNT", "FREQAVE"};
    for (int i = 0; i < 3; i++)
        check_binary_node(specials.nodes[i], filename, special_names[i], false);
    for (long i = 0; i <= last_index; i++) {
        // Continuing the example with P = 3: slot 4 gives k = 0 and is named End, slot 5 gives k =
        // 1 and is named -1, and slot 6 is named -2.
        long k = i - (P + 1);  // element of the end view, when not start-numbered
        // Only End and the special nodes are refused every negative value; start- and end-numbered
        // nodes may hold the FIM mark.
        check_binary_node(slots.nodes[i], filename,
                          k < 0    ? std::to_string(i)
                          : k == 0 ? "End"
                                   : std::to_string(-k),
                          k != 0);
    }

    // The closing line: the word ENDMODEL and the rest of its line.
    int c;
    // Blanks before the word, line ends included, are skipped.
    while ((c = reader_getc(in)) != EOF && is_blank_char(static_cast<char>(c)))
        ;
    std::string word;
    while (c != EOF && !is_blank_char(static_cast<char>(c))) {
        word.push_back(static_cast<char>(c));
        // Reading stops after 65 characters, so a damaged file cannot make the word grow without
        // bound.
        if (word.size() > 64) break;
        c = reader_getc(in);
    }
    // Only the word's first eight characters are compared, so "ENDMODEL" followed by more
    // characters in the same word is accepted. A shorter or different word ends the run.
    if (word.compare(0, std::strlen(END_KEYWORD), END_KEYWORD) != 0)
        binary_corrupt(filename, "no ENDMODEL after the nodes");
    while (c != EOF && c != '\n' && c != '\r') c = reader_getc(in);
    (*line_count)++;

    RmodelHolder hold;
    hold.rm = alloc_rmodel(nullptr);
    Rmodel *rm = hold.rm;
    // The counts go into the model before the second alloc_rmodel call, which makes the slot array
    // for them.
    rm->nstart = P;
    rm->nend = Q;
    alloc_rmodel(rm);  // a start count of -1 gives the one slot of End
    // Slots are moved in file order, and their holder entries are cleared so the holder frees
    // nothing the model owns.
    for (long i = 0; i <= last_index; i++) {
        rm->slots[i] = slots.nodes[i];
        slots.nodes[i] = nullptr;
    }
    rm->generic = specials.nodes[0];
    rm->lettcount = specials.nodes[1];
    rm->freqave = specials.nodes[2];
    specials.nodes.assign(3, nullptr);
    // With P = -1 the model has no Begin.
    rm->begin = P >= 0 ? rm->slots[0] : nullptr;
    // End is taken through end_nodes[0] rather than through a slot index.
    rm->end = rm->end_nodes[0];
    // End's insert values are set to 0 whatever the file held.
    if (rm->end)
        for (int i = 0; i < A; i++) rm->end->insert[i] = 0.0f;
    label_rmodel_from_map(labels.map, rm);
    return hold.release();
}

// ---------------------------------------------------------------------------------------------
// BINARY form: writing
// ---------------------------------------------------------------------------------------------

static int node_emission_size(const Node *node) {
    // Example: nparams 49 gives 20. Nine of the values are transitions, and the rest split evenly
    // between match and insert values.
    return (node->nparams - 9) / 2;
}

// A FIM as the BINARY form tells them apart; the reader upper-cases the type byte, so a
// lower-case 'f' set by a program counts as a FIM here as well.
static bool is_fim_type(char type) {
    return std::toupper(static_cast<unsigned char>(type)) == 'F';
}

// Writes one node in the layout binary_r_node reads; a null node is written as a single 0 word.
void binary_p_node(FILE *out, const Node *node, int fim_index, int ins_index) {
    if (!node) {
        binary_put_int(out, 0);
        return;
    }
    binary_put_int(out, 1);
    if (node->nodeenv) {
        binary_put_int(out, 1);
        binary_put_int(out, node->nodeenv->acc);
        binary_put_int(out, node->nodeenv->env);
        binary_put_int(out, node->nodeenv->code);
    } else {
        binary_put_int(out, 0);
    }
    // The type byte is written as stored; the reader upper-cases it.
    std::putc(static_cast<unsigned char>(node->type), out);
    int A = node_emission_size(node);
    for (int i = 0; i < 9 + A; i++) binary_put_float(out, node->params[i]);
    // Inserts are left out exactly when the reader takes them from a shared table: for a FIM when
    // a FIM table exists, and for any other node when an insert table exists.
    bool shared = is_fim_type(node->type) ? fim_index != -1 : ins_index != -1;
    if (!shared)
        for (int i = 0; i < A; i++) binary_put_float(out, node->insert[i]);
}

// Writes a table's index word, then the insert values of the node at that index. With index -1, or
// no node there, only the word is written.
void binary_write_table(Node *const *nodes, int index, FILE *out) {
    binary_put_int(out, index);
    if (index == -1 || !nodes || !nodes[index]) return;
    const Node *node = nodes[index];
    for (int i = 0; i < node_emission_size(node); i++) binary_put_float(out, node->insert[i]);
}

// The binary part of a block for a node array (Model: nodes 0..L+1 with P = L, Q = 0; Rmodel:
// its slots), with the three special nodes.
static void write_binary_part(FILE *out, int slot_word, int P, int Q, Node *const *nodes,
                              const Node *generic, const Node *lettcount, const Node *freqave) {
    // The reader reads P+Q+2 slots, so count must be that many, with End at index P+1. For
    // example, P = 3 and Q = 2 give 7 nodes with End at 4.
    long count = static_cast<long>(P) + Q + 2;
    long end_index = static_cast<long>(P) + 1;
    binary_put_int(out, slot_word);
    binary_put_int(out, P);
    binary_put_int(out, Q);
    int fim_index = -1, ins_index = -1;
    // check_node_array picks the FIM and insert table indices for the array (-1 for none). The
    // same indices decide below which nodes leave out their inserts.
    check_node_array(nodes, static_cast<int>(count - 1), static_cast<int>(end_index), &fim_index,
                     &ins_index);
    // The order of words here is the order binary_r_rmodel reads: slot word, P, Q, FIM table,
    // insert table, the three special nodes, then every slot.
    binary_write_table(nodes, fim_index, out);
    binary_write_table(nodes, ins_index, out);
    binary_p_node(out, generic, -1, -1);
    binary_p_node(out, lettcount, -1, -1);
    binary_p_node(out, freqave, -1, -1);
    for (long i = 0; i < count; i++) binary_p_node(out, nodes[i], fim_index, ins_index);
}

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

void print_model_alphabet_line(FILE *out) {
    // A user alphabet is written as a definition, with its letters or else its size including
    // wildcards, so a reader can set it up again; any other alphabet is written by name only.
    check_alphabet(nullptr);
    if (alphabet->id == USER_ALPHABET_ID) {
        if (alphabet->letters)
            std::fprintf(out, "alphabet_def %s %s\n", alphabet->name, alphabet->letters);
        else
            std::fprintf(out, "alphabet_def %s %d\n", alphabet->name, alphabet->emit_length_wild);
    } else {
        std::fprintf(out, "alphabet %s\n", alphabet->name);
    }
}

// Writes the node's name line (or its number in four places) and an environment line. Then come
// the nine transitions, three to a line, and the A match and A insert values, five to a line.
// Nothing is written for a null node, and " %8.6f " is used when no format is given.
void print_node(FILE *out, const Node *node, const char *name, int number, const char *format) {
    if (!node) return;
    if (!format) format = " %8.6f ";
    if (name)
        std::fprintf(out, "%s\n", name);
    else
        std::fprintf(out, "%4d\n", number);
    // The environment line starts with '%', so the text reader takes it as a comment and the
    // environment is not read back.
    if (node->nodeenv)
        std::fprintf(out, "%% %4d   acc: %d env: %d code: %d <-|\n", number, node->nodeenv->acc,
                     node->nodeenv->env, node->nodeenv->code);
    for (int i = 0; i < 9; i++) {
        std::fprintf(out, format, node->params[i]);
        if (i % 3 == 2) std::fputc('\n', out);
    }
    int A = node_emission_size(node);
    // Example: A = 20 gives four full lines per table, A = 7 gives lines of 5 and 2, and A = 3
    // gives one line of 3.
    int per_line = A < 5 ? A : 5;
    const float *tables[2] = {node->match, node->insert};
    for (const float *table : tables) {
        for (int i = 0; i < A; i++) {
            std::fprintf(out, format, table[i]);
            if ((i + 1) % per_line == 0) std::fputc('\n', out);
        }
        // A newline closes a partial last line; the per_line test keeps A = 0 from dividing by
        // zero.
        if (per_line > 0 && A % per_line != 0) std::fputc('\n', out);
    }
}

// A TYPE line is written before the node, and only for a node with a type; the reader's TYPE case
// gives it back.
static void print_type_line(FILE *out, int number, const Node *node) {
    if (node && node->type) std::fprintf(out, "TYPE %d %c\n", number, node->type);
}

int nice_print_model(FILE *out, const Model *model, const char *keyword, const char *title,
                     const char *format, int binary) {
    // Returns 0 without writing for a null stream or model, or for a binary flag other than 0 or
    // 1; otherwise returns 1.
    if (!out || !model || (binary != 0 && binary != 1)) return 0;
    int L = model->length;
    // get_type_and_text skips the " -- " between keyword and title when the block is read back.
    std::fprintf(out, "%s --  %s\n", keyword ? keyword : "", title ? title : "");
    if (binary == 1) std::fprintf(out, "BINARY\n");
    write_model_node_labels(model, out);
    print_model_alphabet_line(out);
    // A model is written as a raw model with P = L and Q = 0, so its nodes 0..L+1 fill all L+2
    // slots, with End last.
    if (binary == 1) {
        write_binary_part(out, L, L, 0, model->nodes, model->generic, model->lettcount,
                          model->freqave);
    } else {
        print_node(out, model->generic, "GENERIC", 0, format);
        print_node(out, model->lettcount, "LETTCOUNT", 0, format);
        print_node(out, model->freqave, "FREQAVE", 0, format);
        // Numbered nodes are written under their numbers. End is written under its name, without a
        // TYPE line; its number L+1 appears only on its environment line.
        if (model->nodes && L >= 0) {
            print_type_line(out, 0, model->nodes[0]);
            print_node(out, model->nodes[0], "Begin", 0, format);
            for (int i = 1; i <= L; i++) {
                print_type_line(out, i, model->nodes[i]);
                print_node(out, model->nodes[i], nullptr, i, format);
            }
            print_node(out, model->nodes[L + 1], "End", L + 1, format);
        }
    }
    std::fprintf(out, "\n%s\n", END_KEYWORD);
    return 1;
}

int nice_print_rmodel(FILE *out, const Rmodel *rm, const char *keyword, const char *title,
                      const char *format, int binary) {
    if (!out || !rm || (binary != 0 && binary != 1)) return 0;
    // Returns 0 or 1 on the same terms as nice_print_model.
    int P = rm->nstart, Q = rm->nend;
    if (binary == 1) {
        std::fprintf(out, "%s -- %s\n", keyword ? keyword : "", title ? title : "");
        std::fprintf(out, "BINARY\n");
        write_rmodel_node_labels(rm, out);
        print_model_alphabet_line(out);
        if (rm->slots) {
            // The slot word is the model's slot count, which the reader reads and ignores.
            write_binary_part(out, rm->nslots, P, Q, rm->slots, rm->generic, rm->lettcount,
                              rm->freqave);
        } else {
            // A raw model without slot array: written as one with no nodes.
            Node *none = nullptr;
            // With P = -1 and Q = 0, one slot is written as a 0 word, matching the single null
            // slot the reader expects for those counts.
            write_binary_part(out, 1, -1, 0, &none, rm->generic, rm->lettcount, rm->freqave);
        }
    } else {
        std::fprintf(out, "%s --  %s\n", keyword ? keyword : "", title ? title : "");
        write_rmodel_node_labels(rm, out);
        print_model_alphabet_line(out);
        print_node(out, rm->generic, "GENERIC", 0, format);
        print_node(out, rm->lettcount, "LETTCOUNT", 0, format);
        print_node(out, rm->freqave, "FREQAVE", 0, format);
        if (rm->slots) {
            // Null slots are skipped, and Begin is written under its name.
            for (int j = 0; j <= P; j++) {
                const Node *node = rm->slots[j];
                if (!node) continue;
                print_type_line(out, j, node);
                print_node(out, node, j == 0 ? "Begin" : nullptr, j, format);
            }
            // End-numbered nodes at the positions they take in a model of length P+Q.
            for (int k = Q; k >= 1; k--) {
                // Example: with P = 3 and Q = 2, end_nodes[2] is written as node 4, end_nodes[1]
                // as node 5 and End as 6. Read back, all of them become start-numbered nodes of a
                // text model.
                const Node *node = rm->end_nodes[k];
                if (!node) continue;
                int number = P + Q + 1 - k;
                print_type_line(out, number, node);
                print_node(out, node, nullptr, number, format);
            }
            print_node(out, rm->end_nodes[0], "End", P + Q + 1, format);
        }
    }
    std::fprintf(out, "\n%s\n", END_KEYWORD);
    return 1;
}

// A full copy of a node (values, type, label and environment).
static Node *copy_whole_node(const Node *src) {
    // Copies as many values as both nodes hold. The environment gets its own copy, so the new node
    // can be changed and freed apart from the source.
    Node *n = alloc_node();
    int count = std::min(n->nparams, src->nparams);
    std::memcpy(n->params, src->params, sizeof(float) * count);
    n->type = src->type;
    n->lab = src->lab;
    if (src->nodeenv) {
        n->nodeenv = alloc_NodeEnv();
        copy_node_env(src->nodeenv, n->nodeenv);
    }
    return n;
}

// When remove_fims is set and Begin and node L are both typed 'F', writes the model as one of
// length L-1 without them. Any other model, or a zero remove_fims, is written unchanged.
int delfims_nice_print_model(FILE *out, const Model *model, const char *keyword, const char *title,
                             const char *format, int remove_fims, int binary) {
    if (!model || !remove_fims || !model->nodes || model->length < 1 || !model->nodes[0] ||
        !model->nodes[model->length] || model->nodes[0]->type != 'F' ||
        model->nodes[model->length]->type != 'F')
        return nice_print_model(out, model, keyword, title, format, binary);

    int L = model->length;
    // A view of the model of length L-1: copies of Begin and End changed, the nodes between
    // shared with the model (only read).
    NodeHolder copies;
    // Begin is copied and the copy's FIM type cleared; the model's own node is not touched.
    Node *begin = copy_whole_node(model->nodes[0]);
    copies.nodes.push_back(begin);
    begin->type = 0;
    const Node *old_end = model->nodes[L + 1];
    // End is copied, or made fresh when the model has none. Its transitions are then set from node
    // L, which the view drops: its djump becomes 0 and its mjump takes node L's djump values.
    Node *end = old_end ? copy_whole_node(old_end) : alloc_node();
    copies.nodes.push_back(end);
    for (int s = 0; s < 3; s++) {
        end->djump[s] = 0.0f;
        end->mjump[s] = model->nodes[L]->djump[s];
    }
    // Nodes 0..L-1 come from the model, with Begin replaced by the copy and End appended at L. The
    // vector thus holds the L+1 entries a model of length L-1 needs; L = 5 gives a view of length
    // 4 with nodes 0..5.
    std::vector<Node *> nodes(model->nodes, model->nodes + L);  // 0..L-1
    nodes[0] = begin;
    nodes.push_back(end);  // End at position L
    // The view takes the model's other fields as they are and points at the vector; its weight
    // pointers are cleared so it carries no weights sized for the longer model.
    Model view = *model;
    view.length = L - 1;
    view.nodes = nodes.data();
    view.weights = nullptr;
    view.fim_weight = nullptr;
    std::string new_title =
        std::string(title ? title : "") + " (internally generated FIMs removed)";
    // The two copies are freed by their holder after writing.
    return nice_print_model(out, &view, keyword, new_title.c_str(), format, binary);
}

// ---------------------------------------------------------------------------------------------
// Debug dumps
// ---------------------------------------------------------------------------------------------

static FILE *dbg_stream = nullptr;

FILE *dbg_log_file() {
    if (!dbg_stream) {
        // Opened on first use in the current directory, truncating any earlier log, and kept open
        // for the rest of the run. A failed open ends the run with the system's reason.
        dbg_stream = std::fopen("dbg.log", "w");
        if (!dbg_stream) error("Open of dbg.log failed: %s", std::strerror(errno));
        // Unbuffered, so each line reaches the file at once even if the run ends abruptly.
        std::setvbuf(dbg_stream, nullptr, _IONBF, 0);
    }
    return dbg_stream;
}

// Formats in two passes. The first measures, using a copy of the argument list because a pass uses
// the list up; the second writes into a buffer with room for the terminator, which is then
// trimmed. A null format, an empty result or a formatting failure gives an empty string.
static std::string vformat(const char *fmt, va_list ap) {
    if (!fmt) return std::string();
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&s[0], s.size(), fmt, ap);
    s.resize(static_cast<size_t>(n));
    return s;
}

// The five views of a node or cost record, one line each: the three transition triples, then
// the n match and n insert values, each printed with the given format.
template <class T>
static void dbg_views(FILE *out, const T *djump, const T *mjump, const T *ijump, const T *match,
                      const T *insert, int n, const char *format) {
    // Every line starts with '%', the comment mark of model files.
    const char *labels[3] = {"%      djump =", "%      mjump =", "%      ijump ="};
    const T *views[3] = {djump, mjump, ijump};
    for (int v = 0; v < 3; v++) {
        std::fputs(labels[v], out);
        for (int i = 0; i < 3; i++) std::fprintf(out, format, views[v][i]);
        std::fputc('\n', out);
    }
    std::fputs("%      match =", out);
    for (int i = 0; i < n; i++) std::fprintf(out, format, match[i]);
    std::fputc('\n', out);
    std::fputs("%     insert =", out);
    for (int i = 0; i < n; i++) std::fprintf(out, format, insert[i]);
    std::fputc('\n', out);
}

// Prints the title line, with the node's label when it has one; a null node gives only the title.
static void dbg_node(FILE *out, const Node *node, const std::string &title) {
    std::fprintf(out, "%%  %s", title.c_str());
    if (node && node->lab != NO_LABEL) std::fprintf(out, " lab = %d", node->lab);
    std::fputc('\n', out);
    if (!node) return;
    dbg_views<float>(out, node->djump, node->mjump, node->ijump, node->match, node->insert,
                     node_emission_size(node), " %8.6f");
    if (node->nodeenv)
        std::fprintf(out, "%%        acc: %d env: %d code: %d\n", node->nodeenv->acc,
                     node->nodeenv->env, node->nodeenv->code);
}

// The cost count follows the node rule: ncosts 49 gives 20 match and 20 insert costs, printed as
// integers.
static void dbg_weight(FILE *out, const ModWeight *w, const std::string &title) {
    std::fprintf(out, "%%  %s\n", title.c_str());
    if (!w) return;
    dbg_views<int>(out, w->djump, w->mjump, w->ijump, w->match, w->insert, (w->ncosts - 9) / 2,
                   " %6d");
}

// A null stream writes to dbg.log; the title is formatted from fmt and the remaining arguments.
void dbg_print_node(FILE *out, const Node *node, const char *fmt, ...) {
    if (!out) out = dbg_log_file();
    va_list ap;
    va_start(ap, fmt);
    std::string title = vformat(fmt, ap);
    va_end(ap);
    dbg_node(out, node, title);
}

// Works like dbg_print_node, for a weight record.
void dbg_print_weight(FILE *out, const ModWeight *weight, const char *fmt, ...) {
    if (!out) out = dbg_log_file();
    va_list ap;
    va_start(ap, fmt);
    std::string title = vformat(fmt, ap);
    va_end(ap);
    dbg_weight(out, weight, title);
}

// Titles of the nodes of a dump: Begin, 1..L-1, -1 for position L, End.
static std::string dbg_node_title(int i, int L) {
    // Example with L = 4: slots 0 to 5 are titled Begin, 1, 2, 3, -1 and End. With L = 0, slot 0
    // is Begin and slot 1 End, because the Begin test comes first.
    if (i == 0) return "Begin";
    if (i == L + 1) return "End";
    if (i == L) return "-1";
    return std::to_string(i);
}

// Dumps the special nodes present, then slots 0..L+1 and the weights of the same positions, so the
// model's arrays must hold L+2 entries. The stream is flushed at the end.
void dbg_print_model(FILE *out, const Model *model, const char *fmt, ...) {
    if (!out) out = dbg_log_file();
    va_list ap;
    va_start(ap, fmt);
    std::string title = vformat(fmt, ap);
    va_end(ap);
    std::fprintf(
        out, "%%=============================================================================\n");
    std::fprintf(out, "%% %s\n", title.c_str());
    std::fprintf(out, "%% Alphabet: %s\n", alphabet && alphabet->name ? alphabet->name : "(none)");
    std::fprintf(out, "%%> Nodes:\n");
    if (model) {
        if (model->generic) dbg_node(out, model->generic, "GENERIC");
        if (model->lettcount) dbg_node(out, model->lettcount, "LETTCOUNT");
        if (model->freqave) dbg_node(out, model->freqave, "FREQAVE");
        int L = model->length;
        if (model->nodes && L >= 0)
            for (int i = 0; i <= L + 1; i++) dbg_node(out, model->nodes[i], dbg_node_title(i, L));
        std::fprintf(out, "%%> Weights:");
        // A model without weights, or with a negative length, prints NULL for them.
        if (!model->weights || L < 0) {
            std::fprintf(out, " NULL\n");
        } else {
            std::fputc('\n', out);
            for (int i = 0; i <= L + 1; i++)
                dbg_weight(out, model->weights[i], dbg_node_title(i, L));
        }
    } else {
        std::fprintf(out, "%%> Weights: NULL\n");
    }
    std::fprintf(
        out, "%%^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n");
    std::fflush(out);
}

// Prints the sequence's id, length and scores on the title line, then its weights six to a line. A
// null sequence, or one without weights, prints NULL.
void dbg_print_seq(FILE *out, const Sequence *seq, const char *fmt, ...) {
    if (!out) out = dbg_log_file();
    va_list ap;
    va_start(ap, fmt);
    std::string title = vformat(fmt, ap);
    va_end(ap);
    std::fprintf(out, "%% %s", title.c_str());
    if (!seq) {
        std::fprintf(out, ": NULL\n");
        return;
    }
    std::fprintf(out, ": %s len = %d raw = %8.6f simple = %8.6f\n", seq->id ? seq->id : "",
                 seq->len, seq->raw_score, seq->simple_score);
    std::fprintf(out, "%%   Weights:");
    // The number of weights comes from the global Nmodels, not from the sequence.
    int count = Nmodels;
    if (!seq->weights || count < 1) {
        std::fprintf(out, " NULL\n");
        return;
    }
    for (int i = 0; i < count; i++) {
        if (i % 6 == 0) std::fprintf(out, "\n%%     ");
        std::fprintf(out, " %8.6f", seq->weights[i]);
    }
    if ((count - 1) % 6 != 0) std::fputc('\n', out);
}
