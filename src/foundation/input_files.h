// Input files: opening with transparent decompression (".gz", ".Z"), pipes and FIFOs read once
// into a temporary copy, streams made rewindable on request, library data files searched through
// an environment variable, closing that checks the decompressor's exit status, the refusal of
// compressed files that are not decompressed, the record of the regular files the run reads (so
// that no output replaces one), and the reads and opens of inputs, made again when a signal cuts
// them short.
#ifndef QOR_INPUT_FILES_H
#define QOR_INPUT_FILES_H

#include <cstddef>
#include <cstdio>
#include <string>

#include <sys/stat.h>

// ---------------------------------------------------------------------------------------------
// Input files
// ---------------------------------------------------------------------------------------------

enum {
    OPEN_FATAL = 1,   // a file that cannot be opened ends the run
    OPEN_QUIET = 2,   // open_read_env only: no warning when not found in the search directory
    OPEN_REWIND = 4,  // the stream must be seekable: a decompressed stream is copied to a temp file
};

// Opens an input file; names ending in ".gz" / ".Z" are decompressed (by gunzip / uncompress), and
// a missing plain name is tried with ".gz" then ".Z" appended. A pipe or FIFO is read once into a
// temporary file, kept for the run, and every open of it (by any of its names) gives a stream at
// the start of that copy; one under a compressed file's name is copied as it comes, and each open
// decompresses the copy. The decompressor reads the file (or the copy) as its standard input, so
// that its own messages say "stdin" where the run's messages name the file. Returns null when
// nothing opens (fatal with OPEN_FATAL: "Couldn't open file %s: %s\n"). Always fatal, the name
// through shown_text: a temporary copy that cannot be made or written (a full disk): "Could not
// copy %s to a temporary file: %s" (the reason); a compressed file (a regular one, or a pipe's
// copy) whose first bytes are another compressor's than gzip's or compress's: refuse_compressed's
// refusal, before any decompressor starts; a decompressor that
// cannot be started: "%s; %s is not read" (not_started_text, the name); with OPEN_REWIND, a
// decompressor that fails: "%s failed on %s (%s)" (the program, the name, its end as
// wait_status_text gives it: "exit status 1", "killed by signal 9"), after its own message.
FILE *open_read(const char *name, int flags);
// True when st is that of a regular file the run has opened for reading: every regular file that
// open_read (and so open_read_env) opens is recorded by its identity (device and inode, so any
// path to it, a hard link or a symbolic link too), a compressed one by the file the decompressor
// reads, and the files note_run_input records. Pipes, FIFOs and devices are never inputs here.
// Output files ask it (output_files.h), so that no output replaces a file the run reads.
bool is_run_input(const struct stat &st);
// Records, before it is read, the file that open_read reads for name (the name itself, else, for
// a name that is not compressed, name.gz, then name.Z) as is_run_input records a file it opens;
// nothing when there is none or it is not a regular file.
void note_run_input(const char *name);
// Forgets the recorded inputs (a fresh start inside one process, reset_library_state).
void forget_run_inputs();
// True when open_read decompresses a file of this name: it ends in ".gz" or ".Z".
bool is_compressed_name(const char *name);
// An anonymous temporary file (owned by the caller; gone once closed), open for reading and
// writing, in the folder TMPDIR names when it is set and not empty, else /tmp: made nameless
// (O_TMPFILE), or, where the file system cannot, named and unlinked at once. Null, with errno
// set, when the folder takes no file. The temporary copies of open_read are made here.
FILE *anonymous_tempfile();
// The most bytes copied into a temporary file to make a stream rewindable (OPEN_REWIND: a pipe,
// a device or a decompressed file); a longer stream does not open (errno EFBIG). 1 GB.
extern size_t rewind_copy_limit;
// Opens a library data file: the name itself, else "<dir>[/<subdir>]/<name>" where dir is the
// value of the environment variable var when set, else default_dir. log (optional) receives the
// path used ("File Not Found (%s)" when none). Returns null when not found, after a warning
// unless OPEN_QUIET. Fatal: "No file name given.\n" (null or empty name) and "Couldn't open file
// %s: %s\n" with OPEN_FATAL; "Library path too long (more than %d characters): %.60s...".
FILE *open_read_env(const char *name, const char *var, const char *default_dir, const char *subdir,
                    FILE *log, int flags);
// Closes a stream from open_read / open_read_env; a decompression pipe is waited for and its
// exit status tested. Null is ignored. Fatal: "close_read: file not open", "pclose failed: %s",
// "%s failed on %s (%s)" (a decompressor that failed once its output was read to the end; as
// open_read says). A decompressor that fails before the stream's end is not an error (the caller
// stopped reading).
void close_read(FILE *fp);
// Bytes that compression_signature looks at.
constexpr size_t COMPRESSION_SIGNATURE_BYTES = 10;
// The compression whose signature begins the n bytes: "gzip", "compress", "bzip2", "xz", "zstd",
// "lz4" or "zip" (static text); null for none. A stream that open_read decompressed begins with its
// content, so a signature there is one that open_read did not undo.
const char *compression_signature(const unsigned char *bytes, size_t n);
// Ends the run for the file name, found compressed (compression_signature's name) where it is
// not decompressed. what is what it would have been read as ("sequences", "scores", "a model"):
// "%s is compressed (%s) and is not read as %s: only files whose names end in .gz (gzip) or .Z
// (compress) are decompressed", or, for a name that ends so (compressed twice), "...: it is still
// compressed once decompressed". Null what (open_read, a compressed file's name over another
// compressor's bytes): "%s is compressed (%s) and is not read: only gzip and compress files are
// decompressed".
[[noreturn]] void refuse_compressed(const char *name, const char *compression, const char *what);
// The whole of the file path, read as bytes, in *text; false when it cannot be opened or read.
// Not fatal.
bool read_file(const std::string &path, std::string *text);
// The rest of the stream in, read as bytes, in *text; false when a read fails. Not fatal; the
// stream is left open.
bool read_stream(FILE *in, std::string *text);

// ---------------------------------------------------------------------------------------------
// Reads and opens cut short by a signal
// ---------------------------------------------------------------------------------------------
// A signal whose handler was in place before the run (a profiler's, kept by
// install_interrupt_handlers) and was installed without SA_RESTART makes a slow read or open (a
// pipe, a FIFO waiting for its writer, a terminal) fail with EINTR. Every read and open of an
// input goes through these two, which make such a call again.

// Reads up to n bytes of fp into buf, as fread does, until n bytes are in, the stream ends or a
// read fails for another reason than EINTR. Returns the bytes read: fewer than n only at the end
// of the stream or after a read error, which leaves ferror(fp) set and errno the reason (never 0
// or EINTR). Not fatal.
size_t read_input(FILE *fp, void *buf, size_t n);
// Opens path for reading, as fopen(path, "r") does, until the open succeeds or fails for another
// reason than EINTR. Returns the stream, or null with errno the reason. Not fatal.
FILE *open_input(const char *path);

#endif
