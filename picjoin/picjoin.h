// The joiner: builds an MRB/SHG picture container from Windows bitmaps,
// placeable metafiles, containers and hotspot listings.
#pragma once

#include <cstdint>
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
};

// A picture record for the container, as it will stand there.
using Record = ByteVector;
// An entry of the container's table: entries that name one record share
// it, here and in the container written.
using Picture = std::shared_ptr<const Record>;

// Reads an input into pictures (a container gives all of its own); false,
// after a line, when it cannot be used. A container's picture that must be
// unpacked is decoded through a file beside output, the container to be
// written.
bool read_input(const Input& input, Packing packing, const std::string& output, std::vector<Picture>& pictures);

// The hotspot block of a listing in picslice's format, for a picture of
// width x height (in its own units); false, after a line, when a line does
// not parse.
bool read_listing(const std::string& name, std::uint32_t width, std::uint32_t height, ByteVector& block);

// A bitmap's pixels: rows bottom-up, each padded to 4 bytes; its colour
// table, 4 bytes an entry.
struct BitmapRows {
    unsigned bits = 0;
    std::uint32_t width = 0, rows = 0;
    ByteVector table;
    ByteVector plain;
};
// The same pixels in the fewest of 1, 4, 8 and 24 bits per pixel that hold
// their colours exactly: those of its colour table, or for 24 bits those its
// pixels use; a bitmap that needs its own bits stays as it is.
void store_in_fewest_bits(BitmapRows& b);

// A topic's hash as help viewers look topics up.
std::uint32_t topic_hash(const std::string& context);

// Bytes of the container: its table and each record once.
std::uint64_t container_size(const std::vector<Picture>& pictures);
// The whole container.
ByteVector container_of(const std::vector<Picture>& pictures);

// The container, through a temporary file that takes its name once whole;
// false after a line.
bool write_container(const std::string& name, const ByteVector& bytes);
// False, after a line, when the output would replace a file that is no
// container, or would be a container under a picture's name; force writes
// it all the same.
bool output_may_be_written(const std::string& name, bool force);

// Field writers: compressed fields in their 2-byte (1-byte) form where the
// value fits, else 4 (2) bytes.
void put_word(ByteVector& b, unsigned v);
void put_dword(ByteVector& b, std::uint32_t v);
void put_compressed_ushort(ByteVector& b, unsigned v);
void put_compressed_ulong(ByteVector& b, std::uint32_t v);

}  // namespace picjoin
