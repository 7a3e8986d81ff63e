// Input files: opening with transparent decompression, pipes read once into a temporary copy,
// library search through an environment variable, closing with the decompressor's status, and
// reads and opens made again when a signal cuts them short.
#include "foundation/input_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/child_process.h"
#include "foundation/errors.h"
#include "foundation/interrupts.h"

// ---------------------------------------------------------------------------------------------
// Input files
// ---------------------------------------------------------------------------------------------

// Streams that are the read ends of decompression commands, with the command, so that close_read
// knows which streams to wait for (whatever the descriptor kind).
struct CommandStream {
    FILE *fp;
    int fd;
    ChildProcess command;
    const char *program;  // the decompressor (static text)
    std::string name;     // the file it reads
};
// A list: a ChildProcess is moved, never assigned.
static std::list<CommandStream> command_streams;

static bool ends_with(const std::string &s, const char *suffix) {
    size_t n = std::strlen(suffix);
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// The decompressor of a compressed file's name.
static const char *decompressor_of(const std::string &name) {
    return ends_with(name, ".Z") ? "uncompress" : "gunzip";
}

// Ends the run for a decompressor that failed on name, after its own message: "%s failed on %s
// (%s)" (the program, the name through shown_text, its end as wait_status_text gives it).
[[noreturn]] static void decompressor_failed(const char *program, const std::string &name,
                                             int status) {
    error("%s failed on %s (%s)", program, shown_text(name).c_str(),
          wait_status_text(status).c_str());
}

// Closes fp (null is ignored), errno kept.
static void close_keeping_errno(FILE *fp) {
    int saved = errno;
    if (fp) std::fclose(fp);
    errno = saved;
}

// Opens path for reading as a descriptor closed on exec, made again when a signal cuts the open
// short; -1 with errno set when it does not open.
static int open_descriptor(const char *path) {
    for (;;) {
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// Starts "gunzip -c" (or "uncompress -c", by the name's ending) with an argument vector, no
// shell, reading source (closed here on every path) as its standard input, and returns the read
// end of its standard output, or null (errno set) when no pipe can be made. Fatal when the
// decompressor cannot be started: "%s; %s is not read" (not_started_text, the name).
static FILE *start_decompressor(const std::string &name, int source, ChildProcess *command) {
    const char *prog = decompressor_of(name);
    const char *argv[] = {prog, "-c", nullptr};
    int fds[2];
    bool piped = pipe2(fds, O_CLOEXEC) == 0;
    bool started = piped && start_child(argv, source, fds[1], -1, command);
    int saved = errno;
    close(source);
    errno = saved;
    if (!piped) return nullptr;
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        error("%s; %s is not read", not_started_text(prog, saved).c_str(),
              shown_text(name).c_str());
    }
    FILE *fp = fdopen(fds[0], "r");
    if (!fp) {
        saved = errno;
        close(fds[0]);
        wait_child(command);
        errno = saved;
    }
    return fp;
}

// The formats the decompressors read: gunzip reads both, and so does uncompress where it is
// gzip's.
static bool decompressor_reads(const char *compression) {
    return std::strcmp(compression, "gzip") == 0 || std::strcmp(compression, "compress") == 0;
}

// The compression whose signature begins the file open on fd (read at its start, its position
// left as it stands) when it is another compressor's than the decompressors read; null
// otherwise, or when fd cannot be read so.
static const char *foreign_compression(int fd) {
    unsigned char head[COMPRESSION_SIGNATURE_BYTES];
    ssize_t n;
    do n = pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    const char *compression = compression_signature(head, n > 0 ? size_t(n) : 0);
    return compression && !decompressor_reads(compression) ? compression : nullptr;
}

// Where anonymous temporaries go when TMPDIR does not say, and the pattern of the name a
// temporary has for an instant where the folder's file system cannot make one without a name.
static const char DEFAULT_TMPDIR[] = "/tmp";
static const char ANONYMOUS_PATTERN[] = "/qor.XXXXXX";

FILE *anonymous_tempfile() {
    const char *env = std::getenv("TMPDIR");
    std::string dir = env && *env ? env : DEFAULT_TMPDIR;
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // Named, then unlinked at once; an interrupt cannot come between.
        std::string path = dir + ANONYMOUS_PATTERN;
        InterruptHold hold;
        fd = mkostemp(&path[0], O_CLOEXEC);
        if (fd < 0) return nullptr;
        unlink(path.c_str());
    }
    FILE *fp = fdopen(fd, "w+");
    if (!fp) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return fp;
}

size_t rewind_copy_limit = (size_t)1 << 30;

// The regular files the run has opened by name for reading, by identity (device and inode), so
// that no output of the run takes the place of one (output_files.cpp asks is_run_input).
struct InputIdentity {
    dev_t dev;
    ino_t ino;
};
static std::vector<InputIdentity> run_inputs;

bool is_run_input(const struct stat &st) {
    if (!S_ISREG(st.st_mode)) return false;
    for (const InputIdentity &f : run_inputs)
        if (f.dev == st.st_dev && f.ino == st.st_ino) return true;
    return false;
}

static void note_input(const struct stat &st) {
    if (S_ISREG(st.st_mode) && !is_run_input(st))
        run_inputs.push_back(InputIdentity{st.st_dev, st.st_ino});
}

void note_run_input(const char *name) {
    struct stat st;
    if (stat(name, &st) == 0) {
        note_input(st);
    } else if (!is_compressed_name(name)) {
        const std::string n(name);
        if (stat((n + ".gz").c_str(), &st) == 0 || stat((n + ".Z").c_str(), &st) == 0)
            note_input(st);
    }
}

void forget_run_inputs() {
    run_inputs.clear();
}

// A temporary copy that cannot be written (a full disk) ends the run: the source is spent, and
// a copy cut short must not pass for the input. The source src and the copy tmp (null for none)
// are closed first.
[[noreturn]] static void copy_failed(const char *name, int err, FILE *src, FILE *tmp) {
    std::fclose(src);
    if (tmp) std::fclose(tmp);
    error("Could not copy %s to a temporary file: %s", shown_text(name).c_str(),
          std::strerror(err ? err : EIO));
}

// Copies the stream src, opened under name, into an anonymous temporary file, positioned at its
// start, refusing a stream longer than limit bytes (EFBIG). Returns null (with errno of the
// failure) when the stream is too long or cannot be read; src is left open for the caller (closed
// on the fatal path, copy_failed).
static FILE *copy_to_tempfile(FILE *src, const char *name, size_t limit = SIZE_MAX) {
    FILE *tmp = anonymous_tempfile();
    if (!tmp) copy_failed(name, errno, src, nullptr);
    std::vector<char> buf(size_t(1) << 16);
    size_t total = 0;
    int read_errno = 0;
    for (;;) {
        size_t got = read_input(src, buf.data(), buf.size());
        read_errno = errno;
        if (got > limit - total) {
            std::fclose(tmp);
            errno = EFBIG;
            return nullptr;
        }
        total += got;
        errno = 0;
        size_t put = got ? std::fwrite(buf.data(), 1, got, tmp) : 0;
        if (put != got) copy_failed(name, errno, src, tmp);
        if (got < buf.size()) break;
    }
    if (std::ferror(src)) {
        std::fclose(tmp);
        errno = read_errno;
        return nullptr;
    }
    errno = 0;
    if (std::ferror(tmp) || std::fflush(tmp) != 0) copy_failed(name, errno, src, tmp);
    if (std::fseek(tmp, 0L, SEEK_SET) != 0) {
        int saved = errno;
        std::fclose(tmp);
        errno = saved;
        return nullptr;
    }
    return tmp;
}

// Pipes and FIFOs named as input files, each read once into a temporary file: a name opened
// again (format detection and then the reader, a guess of the alphabet) gives the same bytes
// from the copy instead of what the pipe has left, or of waiting for a writer that is gone.
struct SpooledSource {
    dev_t dev;
    ino_t ino;
    FILE *copy;  // open for the rest of the run
};
static std::vector<SpooledSource> spooled_sources;

static bool is_pipe(const struct stat &st) {
    return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// A new descriptor (closed on exec) at the start of a spooled copy, with a position of its own;
// -1 when there is none, or no copy (null: errno is kept).
static int reopen_spooled_fd(FILE *copy) {
    if (!copy) return -1;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fileno(copy));
    int fd = open_descriptor(path);
    if (fd >= 0) return fd;
    // Without /proc: a second descriptor, rewound. It shares the position with the others, which
    // is enough for readers of one source that read one after another.
    fd = fcntl(fileno(copy), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) lseek(fd, 0, SEEK_SET);
    return fd;
}

// A new stream at the start of a spooled copy, as reopen_spooled_fd gives one; null when none.
static FILE *reopen_spooled(FILE *copy) {
    int fd = reopen_spooled_fd(copy);
    FILE *fp = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!fp && fd >= 0) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return fp;
}

// Copies the pipe fp (already open under name; closed here) into a spooled copy kept under its
// identity for the run, and returns that copy, or null with errno of the failure.
static FILE *spool_pipe(FILE *fp, const char *name, const struct stat &st, int flags) {
    FILE *copy = copy_to_tempfile(fp, name, (flags & OPEN_REWIND) ? rewind_copy_limit : SIZE_MAX);
    int saved = errno;
    std::fclose(fp);
    if (!copy) {
        errno = saved;
        return nullptr;
    }
    spooled_sources.push_back(SpooledSource{st.st_dev, st.st_ino, copy});
    return copy;
}

// The spooled copy of the pipe or FIFO whose identity st is, or null when it has none yet.
static FILE *spooled_copy_of(const struct stat &st) {
    for (const SpooledSource &s : spooled_sources)
        if (s.dev == st.st_dev && s.ino == st.st_ino) return s.copy;
    return nullptr;
}

// Opens a compressed file through its decompressor; with OPEN_REWIND the output is copied into
// a temporary file first. The source is opened once: the file, or for a pipe or FIFO the copy
// spooled as open_plain spools one (its compressed bytes, read once, whole, by any of its names);
// its head is checked, and the decompressor reads it from the start as its standard input. Null
// when the file is unreadable or the decompression fails.
static FILE *open_compressed(const std::string &name, int flags) {
    struct stat st;
    if (access(name.c_str(), R_OK) != 0 || stat(name.c_str(), &st) != 0) return nullptr;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    note_input(st);
    int source = -1;
    if (!is_pipe(st)) {
        source = open_descriptor(name.c_str());
    } else if (FILE *copy = spooled_copy_of(st)) {
        source = reopen_spooled_fd(copy);
    } else if (FILE *fp = open_input(name.c_str())) {
        source = reopen_spooled_fd(spool_pipe(fp, name.c_str(), st, 0));
    }
    if (source < 0) return nullptr;
    // Another compressor's bytes under a compressed file's name are refused before any
    // decompressor starts (a device's are the decompressor's alone to read: it cannot rewind).
    const char *foreign =
        S_ISREG(st.st_mode) || is_pipe(st) ? foreign_compression(source) : nullptr;
    if (foreign) {
        close(source);
        refuse_compressed(name.c_str(), foreign, nullptr);
    }
    ChildProcess command;
    FILE *pipe_fp = start_decompressor(name, source, &command);
    if (!pipe_fp) return nullptr;
    if (!(flags & OPEN_REWIND)) {
        command_streams.push_back(CommandStream{pipe_fp, fileno(pipe_fp), std::move(command),
                                                decompressor_of(name), name});
        return pipe_fp;
    }
    FILE *tmp = copy_to_tempfile(pipe_fp, name.c_str(), rewind_copy_limit);
    int saved = errno;
    std::fclose(pipe_fp);
    int status = wait_child(&command);
    if (!tmp) errno = saved;  // the copy's failure; else wait_child's, if any
    if (tmp && status != 0) {
        close_keeping_errno(tmp);
        if (status > 0) decompressor_failed(decompressor_of(name), name, status);
        return nullptr;
    }
    return tmp;
}

// Opens a plain file for reading; a directory counts as a file that cannot be opened.
static FILE *open_plain(const std::string &name, int flags) {
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && is_pipe(st))
        if (FILE *copy = spooled_copy_of(st)) return reopen_spooled(copy);
    FILE *fp = open_input(name.c_str());
    if (!fp) return nullptr;
    if (fstat(fileno(fp), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            std::fclose(fp);
            errno = EISDIR;
            return nullptr;
        }
        if (is_pipe(st)) return reopen_spooled(spool_pipe(fp, name.c_str(), st, flags));
        note_input(st);
        // A device named as a file cannot seek: give a rewindable copy when asked.
        if ((flags & OPEN_REWIND) && !S_ISREG(st.st_mode)) {
            FILE *tmp = copy_to_tempfile(fp, name.c_str(), rewind_copy_limit);
            int saved = errno;
            std::fclose(fp);
            errno = saved;
            return tmp;
        }
    }
    return fp;
}

bool is_compressed_name(const char *name) {
    std::string n(name);
    return ends_with(n, ".gz") || ends_with(n, ".Z");
}

FILE *open_read(const char *name, int flags) {
    if (!name) name = "";
    std::string n(name);
    FILE *fp = nullptr;
    int plain_errno = 0;
    if (is_compressed_name(name)) {
        fp = open_compressed(n, flags);
        plain_errno = errno;
    } else {
        fp = open_plain(n, flags);
        if (!fp) {
            // Report the plain attempt's error, not that of a fallback.
            plain_errno = errno;
            fp = open_compressed(n + ".gz", flags);
            if (!fp) fp = open_compressed(n + ".Z", flags);
        }
    }
    if (!fp) {
        errno = plain_errno;
        if (flags & OPEN_FATAL)
            error("Couldn't open file %s: %s\n", shown_text(name).c_str(),
                  std::strerror(plain_errno));
    }
    return fp;
}

FILE *open_read_env(const char *name, const char *var, const char *default_dir, const char *subdir,
                    FILE *log, int flags) {
    if (!name || !*name) {
        if (flags & OPEN_FATAL) error("No file name given.\n");
        return nullptr;
    }
    FILE *fp = open_read(name, flags & OPEN_REWIND);
    if (fp) {
        if (log) std::fputs(name, log);
        return fp;
    }
    int first_errno = errno;
    const char *env = var ? std::getenv(var) : nullptr;
    const char *dir = env ? env : default_dir;
    if (!dir) {
        if (log) std::fputs(name, log);
        errno = first_errno;
        return nullptr;
    }
    std::string d(dir);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    if (d == "/") d.clear();
    std::string path = d + "/";
    if (subdir && *subdir) path += std::string(subdir) + "/";
    path += name;
    if (path.size() > 2007)
        error("Library path too long (more than %d characters): %.60s...", 2007,
              shown_text(path).c_str());
    fp = open_read(path.c_str(), flags & OPEN_REWIND);
    if (fp) {
        if (log) std::fputs(path.c_str(), log);
        return fp;
    }
    if (!(flags & OPEN_QUIET))
        std::fprintf(stderr, "Warning:  %s not found in current directory\nor using $%s %s\n",
                     shown_text(name).c_str(), var ? var : "", shown_text(path).c_str());
    if (flags & OPEN_FATAL)
        error("Couldn't open file %s: %s\n", shown_text(name).c_str(), std::strerror(first_errno));
    if (log) std::fprintf(log, "File Not Found (%s)", name);
    errno = first_errno;
    return nullptr;
}

void close_read(FILE *fp) {
    if (!fp) return;
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) error("close_read: file not open");
    for (auto it = command_streams.begin(); it != command_streams.end(); ++it) {
        if (it->fp != fp) continue;
        ChildProcess command = std::move(it->command);
        const char *program = it->program;
        const std::string name = std::move(it->name);
        bool same = it->fd == fileno(fp) && S_ISFIFO(st.st_mode);
        command_streams.erase(it);
        if (!same) {
            // A stale record: the stream was closed elsewhere and the handle reused.
            forget_on_interrupt(command.record);
            break;
        }
        bool at_end = std::feof(fp) != 0;
        std::fclose(fp);
        int status = wait_child(&command);
        if (status < 0) error("pclose failed: %s", std::strerror(errno));
        if (status > 0 && at_end) decompressor_failed(program, name, status);
        return;
    }
    std::fclose(fp);
}

namespace {

struct CompressionSignature {
    const char *name;
    const char *bytes;
    size_t length;
};

// The magic numbers the compressors write first.
const CompressionSignature compression_signatures[] = {
    {"gzip", "\x1f\x8b", 2},
    {"compress", "\x1f\x9d", 2},
    {"xz",
     "\xfd"
     "7zXZ\0",
     6},
    {"zstd", "\x28\xb5\x2f\xfd", 4},
    {"lz4", "\x04\x22\x4d\x18", 4},
    {"lz4", "\x02\x21\x4c\x18", 4},  // its legacy format
    {"zip", "PK\x03\x04", 4},
};
// A zstd stream may begin with a skippable frame (parallel compressors write one first): its
// magic number is 0x184D2A50 to 0x184D2A5F, little-endian.
const unsigned char ZSTD_SKIPPABLE[] = {0x50, 0x2a, 0x4d, 0x18};
constexpr unsigned char ZSTD_SKIPPABLE_MASK = 0xf0;

// bzip2 writes "BZh" and its block size ('1' to '9'), then the magic of its first block or, for
// an empty stream, of its end.
constexpr size_t BZIP2_HEAD = 4;
constexpr size_t BZIP2_MARK = 6;
static_assert(BZIP2_HEAD + BZIP2_MARK <= COMPRESSION_SIGNATURE_BYTES, "bzip2's signature is read");
const char BZIP2_BLOCK[] = "1AY&SY";
const char BZIP2_END[] = "\x17\x72\x45\x38\x50\x90";

bool is_bzip2(const char *text, size_t n) {
    if (n < BZIP2_HEAD + BZIP2_MARK || memcmp(text, "BZh", 3) != 0 || text[3] < '1' ||
        text[3] > '9')
        return false;
    return memcmp(text + BZIP2_HEAD, BZIP2_BLOCK, BZIP2_MARK) == 0 ||
           memcmp(text + BZIP2_HEAD, BZIP2_END, BZIP2_MARK) == 0;
}

}  // namespace

const char *compression_signature(const unsigned char *bytes, size_t n) {
    const char *text = reinterpret_cast<const char *>(bytes);
    for (const CompressionSignature &sig : compression_signatures)
        if (n >= sig.length && memcmp(text, sig.bytes, sig.length) == 0) return sig.name;
    if (n >= sizeof ZSTD_SKIPPABLE && (bytes[0] & ZSTD_SKIPPABLE_MASK) == ZSTD_SKIPPABLE[0] &&
        memcmp(bytes + 1, ZSTD_SKIPPABLE + 1, sizeof ZSTD_SKIPPABLE - 1) == 0)
        return "zstd";
    return is_bzip2(text, n) ? "bzip2" : nullptr;
}

void refuse_compressed(const char *name, const char *compression, const char *what) {
    if (!what)
        error("%s is compressed (%s) and is not read: only gzip and compress files are "
              "decompressed",
              shown_text(name).c_str(), compression);
    error("%s is compressed (%s) and is not read as %s: %s", shown_text(name).c_str(), compression,
          what,
          is_compressed_name(name)
              ? "it is still compressed once decompressed"
              : "only files whose names end in .gz (gzip) or .Z (compress) are decompressed");
}

bool read_stream(FILE *in, std::string *text) {
    text->clear();
    char buf[1 << 16];
    size_t n;
    do {
        n = read_input(in, buf, sizeof buf);
        text->append(buf, n);
    } while (n == sizeof buf);
    return !std::ferror(in);
}

bool read_file(const std::string &path, std::string *text) {
    FILE *in = open_input(path.c_str());
    if (!in) return false;
    bool read = read_stream(in, text);
    std::fclose(in);
    return read;
}

// ---------------------------------------------------------------------------------------------
// Reads and opens cut short by a signal
// ---------------------------------------------------------------------------------------------

size_t read_input(FILE *fp, void *buf, size_t n) {
    char *to = static_cast<char *>(buf);
    size_t got = 0;
    for (;;) {
        errno = 0;
        got += std::fread(to + got, 1, n - got, fp);
        if (got == n || !std::ferror(fp)) return got;
        if (errno != EINTR) {
            if (errno == 0) errno = EIO;
            return got;
        }
        // Cut short by a signal: the bytes read so far are kept, and the stream reads on.
        std::clearerr(fp);
    }
}

FILE *open_input(const char *path) {
    for (;;) {
        FILE *fp = std::fopen(path, "r");
        if (fp || errno != EINTR) return fp;
    }
}
