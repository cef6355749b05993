// The walk of one container: for each picture, read the record, decide, and
// hand it to its writer.

#include <cstdio>
#include <memory>

#include "split.h"

namespace picslice {

namespace {

void report_cut_short(const SplitState& s, int last) {
    if (last == s.index)
        std::fprintf(stderr, "Picture %d of '%s' is cut short by the end of the file, skipped.\n",
                     s.index, s.argument.c_str());
    else
        std::fprintf(stderr, "Pictures %d to %d of '%s' are cut short by the end of the file, skipped.\n",
                     s.index, last, s.argument.c_str());
}

bool header_cut_short(const SplitState& s, const InFile& in) {
    if (in.past_end() == 0) return false;
    report_cut_short(s, s.index);
    return true;
}

// False when the picture table ends with the file before this picture:
// every later entry is missing as well, so the walk stops with one line.
bool read_table_entry(SplitState& s, InFile& in) {
    in.clear_past_end();
    in.seek(4 + 4 * std::uint64_t(s.index));
    s.offset = picfmt::read_dword(in);
    if (in.past_end() == 0) return true;
    report_cut_short(s, s.count - 1);
    return false;
}

// Read the record, decide, and hand the picture to its writer.
void split_picture(SplitState& s, InFile& in) {
    in.clear_past_end();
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

}  // namespace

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
        for (s.index = 0; s.index < s.count && read_table_entry(s, *in); ++s.index)
            split_picture(s, *in);
    }
    std::fclose(f);
}

}  // namespace picslice
