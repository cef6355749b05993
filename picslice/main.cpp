// picslice: splits MRB and SHG picture containers into one file a picture.

#include <cstdio>
#include <memory>

#include "split.h"

namespace picslice {
namespace {

const char usage_text[] =
    "PICSLICE - splits MRB into SHG/BMP/WMF and SHG into BMP/WMF files - Version 1.5\n"
    "Free software; see the README for authors and for reporting problems\n"
    "\n"
    "usage: PICSLICE filename[.mrb] ...\n"
    "       PICSLICE filename.shg ...\n"
    "\n"
    "Output files are created in the current directory using resolution-dependent\n"
    "extensions *.EGA,*.VGA,*.CGA,*.854,*.MAC or *.BMP,*.WMF or *.Snn,*.nnn (where\n"
    "n is a digit from 0 to 9). Discarded hotspot info will be written to stdout.\n"
    "\n";

bool header_cut_short(const SplitState& s, const InFile& in) {
    if (in.past_end() == 0) return false;
    std::fprintf(stderr, "Picture %d of '%s' is cut short by the end of the file, skipped.\n",
                 s.index, s.argument.c_str());
    return true;
}

// Read the record, decide, and hand the picture to its writer.
void split_picture(SplitState& s, InFile& in) {
    in.clear_past_end();
    in.seek(4 + 4 * std::uint64_t(s.index));
    s.offset = picfmt::read_dword(in);
    in.seek(s.offset);
    const int type = in.get();
    const int packing = in.get();
    const bool bitmap = type == picfmt::device_independent_bitmap ||
                        (type == picfmt::device_dependent_bitmap && (packing == 0 || packing == 1));
    if (bitmap) {
        const BitmapHeader h = picfmt::read_bitmap_header(in);
        if (header_cut_short(s, in)) return;
        if (h.HotspotOffset != 0 && s.count > 1)
            write_single_picture_shg(s, h, in);
        else
            extract_bitmap(s, h, type, packing, in);
    } else if (type == picfmt::metafile) {
        const MetafileHeader h = picfmt::read_metafile_header(in);
        if (header_cut_short(s, in)) return;
        if (h.HotspotOffset != 0 && s.count > 1)
            write_single_picture_shg(s, h, in);
        else
            extract_metafile(s, h, packing, in);
    } else {
        std::fprintf(stderr, "Picture %d of '%s' unknown type %02x pack=%02x skipped.\n", s.index,
                     s.argument.c_str(), unsigned(type) & 0xFF, unsigned(packing) & 0xFF);
        return;
    }
    if (in.exhausted())
        std::fprintf(stderr, "Picture %d of '%s' reads past the end of the file, output cut short.\n",
                     s.index, s.argument.c_str());
}

void split_file(const char* argument) {
    SplitState s;
    s.argument = argument;
    s.path = argument;
    s.base = picfmt::base_name_pos(s.path);
    s.extension = s.path.find('.', s.base);
    if (s.extension == std::string::npos) {
        s.extension = s.path.size();
        s.path += ".mrb";
    }

    std::FILE* f = picfmt::open_file(s.path, "rb");
    if (!f) {
        std::fprintf(stderr, "Can not open '%s'\n", s.path.c_str());
        return;
    }
    s.input_id = picfmt::file_id(f);
    auto in = std::make_unique<InFile>(f);
    if (!picfmt::is_container_magic(picfmt::read_word(*in))) {
        std::fprintf(stderr, "'%s' is no MRB/SHG bitmap\n", argument);
    } else {
        s.count = picfmt::read_word(*in);
        in->set_past_end_limit(past_end_limit);
        for (s.index = 0; s.index < s.count; ++s.index) split_picture(s, *in);
    }
    std::fclose(f);
}

}  // namespace
}  // namespace picslice

int main(int argc, char** argv) {
    picfmt::set_binary_std_streams();
    if (argc < 2) {
        std::fputs(picslice::usage_text, stderr);
        return 0;
    }
    for (int i = 1; i < argc; ++i) picslice::split_file(argv[i]);
    std::fflush(stdout);
    return 0;
}
