// The joiner: builds an MRB/SHG picture container from Windows bitmaps,
// placeable metafiles, containers and hotspot listings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encode.h"

namespace picjoin {

using picfmt::ByteVector;

enum class Packing { stored, runlen, lz77, both, smallest };

struct Resolution {
    bool given = false;
    std::uint32_t x = 0, y = 0;
};

// The bits per pixel a bitmap is stored in: the fewest that hold its
// colours (--depth auto), or the input's (--depth keep).
enum class Depth { fewest, keep };

// One input and the options that stood before it.
struct Input {
    std::string name;
    Depth depth = Depth::fewest;
    Resolution dpi;
    std::string hotspots;  // a listing to read ("-": standard input), or empty
    // The bits per pixel of the picture the input is an edit of (0: none):
    // a bitmap that needs more now is said to in a line.
    unsigned had_bits = 0;
};

// How pictures are packed.
struct PackOptions {
    Packing packing = Packing::smallest;
    picfmt::Parse parse = picfmt::Parse::fast;  // --best: the optimal parse
    // Whether smallest also tries LZ77 over run-length: only where the
    // reader of the result unpacks it (the help viewer, for pictures written
    // into a help file), not in a container for the help compilers.
    bool runlen_lz77_read = false;
};

// Bytes that wait in a temporary file beside the output until the container
// is written (kept in memory while they are few), so that pictures of any
// size are packed in fixed memory. The file is removed with the spool.
class Spool : public picfmt::PackSink {
public:
    Spool(const std::string& output, std::size_t memory_max);
    ~Spool() override;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void write(const unsigned char* data, std::size_t n) override;
    std::uint64_t size() const { return size_; }
    const std::string& output() const { return output_; }
    // True once the file could not be made or written (errno in error()).
    bool failed() const { return failed_; }
    int error() const { return error_; }
    // Hands size bytes from offset on to out; false when they cannot be
    // read back.
    bool copy(std::uint64_t offset, std::uint64_t size, picfmt::PackSink& out);

private:
    std::string output_;
    std::size_t memory_max_;
    ByteVector memory_;
    std::string temp_;
    std::FILE* file_ = nullptr;  // written
    std::FILE* back_ = nullptr;  // read back
    std::uint64_t size_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

// Where a record's data lies while it waits: a range of the spool, or of
// an input file (a picture's rows stored as they stand there).
struct DataRange {
    std::string file;  // empty: the spool
    std::uint64_t offset = 0, size = 0;
};

// A picture record for the container, as it will stand there: its bytes
// up to the data (the whole record when the data is in them), the data,
// then the bytes after it.
struct Record {
    ByteVector head;
    DataRange data;
    ByteVector tail;
    std::uint64_t size() const { return head.size() + data.size + tail.size(); }
};
// An entry of the container's table: entries that name one record share
// it, here and in the container written.
using Picture = std::shared_ptr<const Record>;

// Reads an input into pictures (a container gives all of its own), their
// packed data into the spool; false, after a line, when it cannot be used.
// A container's picture that must be unpacked, and a PNG's bitmap, are
// decoded through files beside the spool's output, the container to be
// written.
bool read_input(const Input& input, const PackOptions& options, Spool& spool, std::vector<Picture>& pictures);

// Packs plain_size bytes, which feed hands to the sink it is given (false
// when it could not read them; it may be called twice, for smallest with
// LZ77 over run-length), as the options say, into the spool: the
// packing method and where the packed bytes lie. direct, when it has a
// size, is where the plain bytes already stand in an input file: stored,
// they are taken from there. False, after a line, when the spool fails or
// feed does. Packed LZ77 over run-length, runlen_stage gets the length of
// the run-length stream the LZ77 stage packs, which the record keeps in its
// YDpi field (XDpi 0), as the help compilers write it.
bool pack_picture(const PackOptions& options, std::uint64_t plain_size,
                  const std::function<bool(picfmt::PackSink&)>& feed, const DataRange& direct, Spool& spool,
                  int& method, DataRange& data, std::uint64_t* runlen_stage = nullptr);

// Bytes of the container: its table and each record once.
std::uint64_t container_size(const std::vector<Picture>& pictures);
// Hands the whole container to out, each record once, where the first
// entry naming it stands; false, after a line, when a record's data can
// not be read (name is the container's, for that line).
bool put_container(const std::string& name, const std::vector<Picture>& pictures, Spool& spool,
                   picfmt::PackSink& out);
// Hands one record to out: its head, its data from the spool or its file,
// its tail; false, after a line, when the data can not be read (name is
// the container's, for that line).
bool put_record(const std::string& name, const Record& r, Spool& spool, picfmt::PackSink& out);
// Writes the container through a temporary file that takes the name once
// whole; false, after a line, when it cannot.
bool write_container(const std::string& name, const std::vector<Picture>& pictures, Spool& spool);

// The hotspot block of a listing in picslice's format, for a picture of
// width x height (in its own units); false, after a line, when a line does
// not parse.
bool read_listing(const std::string& name, std::uint32_t width, std::uint32_t height, ByteVector& block);

// A bitmap's pixels: its colour table, 4 bytes an entry, and feed, which
// hands its rows, bottom-up, each padded to 4 bytes, to the sink it is
// given (false, after a line, when it cannot read them); it may be called
// more than once.
struct BitmapRows {
    unsigned bits = 0;
    std::uint32_t width = 0, rows = 0;
    ByteVector table;
    std::function<bool(picfmt::PackSink&)> feed;
};
// The same pixels in the fewest of 1, 4, 8 and 24 bits per pixel that hold
// their colours exactly: those of its colour table, or for 24 bits those its
// pixels use; a bitmap that needs its own bits stays as it is. The rows are
// read once here to decide; the feed of fewer bits converts them as they
// are read again, so that memory stays the same whatever the size. False
// when the rows could not be read.
bool store_in_fewest_bits(BitmapRows& b);
// The distinct colours the pixels use (an index counts as the colour of
// its table entry; one past the table as black); false when the rows could
// not be read.
bool count_colours(const BitmapRows& b, std::uint64_t& colours);

// A topic's hash as help viewers look topics up.
std::uint32_t topic_hash(const std::string& context);

// The container, through a temporary file that takes its name once whole;
// false after a line.
bool write_container(const std::string& name, const ByteVector& bytes);
// False, after a line, when the output would replace a file that is no
// container, or would be a container under a picture's name; force writes
// it all the same, after a backup name.bak of a picture it replaces.
bool output_may_be_written(const std::string& name, bool force);

// A picture's name as picslice gives them (.cga .ega .vga .854 .mac .bmp
// .wmf .png .svg, a numbered .nnn or .Snn), in any case.
bool has_picture_name(const std::string& name);
// An existing file that holds a picture: by its name, or by its first
// bytes (a Windows bitmap, a metafile, a PNG, an SVG) where they are no
// container's.
bool holds_picture(const std::string& name);
bool is_container_file(const std::string& name);
bool is_help_file(const std::string& name);
// True, after a line saying how the command line goes, when the output
// holds a picture while an input is a container (or a missing one's name
// is .mrb or .shg): output and input changed places.
bool swapped_command_line(const std::string& output, const std::vector<Input>& inputs);

// The backup picjoin makes of a file before replacing it: FILE.bak for
// FILE.ext, beside it.
std::string backup_name(const std::string& name);
// Copies the open file from (source, its name) to backup before it is
// replaced: through a temporary file readable by its owner alone, which
// takes the original's permissions and time and then its name. A file
// that is there under that name already is an earlier backup and stays as
// it is (earlier is set): the first backup is the one kept, so an edit done
// again and again never loses the original. False, after a line, when the
// backup cannot be made, or when what is there is a folder, the file
// itself, no regular file, or (earlier_kind, when given, says so) no file
// of the kind backed up: kind is the line's reason then.
bool make_backup(std::FILE* from, const std::string& source, const std::string& backup,
                 bool (*earlier_kind)(const std::string&), const char* kind, bool& earlier);
// make_backup of the file name, with a line saying which backup there is
// now; false after a line.
bool back_up(const std::string& name, const std::string& backup);

// Field writers: compressed fields in their 2-byte (1-byte) form where the
// value fits, else 4 (2) bytes.
void put_word(ByteVector& b, unsigned v);
void put_dword(ByteVector& b, std::uint32_t v);
void put_compressed_ushort(ByteVector& b, unsigned v);
void put_compressed_ulong(ByteVector& b, std::uint32_t v);

}  // namespace picjoin
