// decode_stream against the plain byte-at-a-time decoder: the first byte
// picks the packing method and how far the count reaches past the data.

#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "picfmt.h"
#include "reference_decoder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::enter_work_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int packing = data[0] & 3;
    // The upper six bits let the count run 0 to 63 bytes past the data. A first byte of 0x0E picks
    // packing 2 and adds 3, so with ten bytes behind it the count is 13.
    const std::int64_t count = static_cast<std::int64_t>(size - 1) + (data[0] >> 2);
    const picwriter::Bytes input(data + 1, data + size);

    reference::Decoder ref;
    // The window carries over from one input to the next, so the reference must start from a copy
    // taken before decode_stream changes it.
    picfmt::lz77_window_snapshot(ref.window);
    const picwriter::Bytes expected = ref.decode(packing, input, 0, count);

    fuzz::write_file("in", input.data(), input.size());
    std::FILE* in_file = std::fopen("in", "rb");
    std::FILE* out_file = std::fopen("out", "w+b");
    {
        picfmt::InFile in(in_file);
        picfmt::OutFile out(out_file);
        picfmt::decode_stream(packing, in, count, out);
        out.flush();
        picwriter::Bytes got(static_cast<std::size_t>(out.tell()));
        std::rewind(out_file);
        // Shrinking to what was really read makes a short file differ from the expected bytes.
        got.resize(std::fread(got.data(), 1, got.size(), out_file));
        if (got != expected) fuzz::fail("decode_stream differs from the reference");
    }
    std::fclose(in_file);
    unsigned char window[picfmt::lz77_window_size];
    // Equal output is not enough: a window left different would only show in a later stream.
    picfmt::lz77_window_snapshot(window);
    if (std::memcmp(window, ref.window, sizeof window) != 0) fuzz::fail("window differs from the reference");
    return 0;
}
