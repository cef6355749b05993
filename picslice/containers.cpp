// The picture containers of a help file as files of their own: each |bmN
// internal file byte for byte, named for a help project's {bmc ...}
// references: <stem>-bmN.shg when a picture in it has hotspots, else
// <stem>-bmN.mrb.

#include <algorithm>
#include <cerrno>
#include <memory>

#include "helpfile.h"
#include "split.h"

namespace picslice {

// Expects in's range set to one container, because each offset in its table counts from the
// container's start. The table begins at byte 4 with four bytes a picture, so picture 2's offset
// is read at 4 + 4 * 2 = 12. The scan stops at the first picture with a hotspot block, and a count
// of 0 gives false.
bool has_hotspots(InFile& in) {
    in.seek(2);
    const int count = picfmt::read_word(in);
    for (int i = 0; i < count; ++i) {
        // A header cut short in one picture must not count against the next one, so the past-end
        // count starts afresh for each.
        in.clear_past_end();
        in.seek(4 + 4 * std::uint64_t(i));
        const std::uint32_t offset = picfmt::read_dword(in);
        // Once the offset table itself runs past the end, the later entries lie further out still,
        // so nothing more can be found.
        if (in.past_end() != 0) return false;
        in.seek(offset);
        const int type = in.get();
        in.get();  // packing
        if (type == picfmt::device_independent_bitmap || type == picfmt::device_dependent_bitmap) {
            // The header reader goes on right behind the packing byte. The past-end test comes
            // after it, so that a hotspot offset counts only when the whole header was in the
            // container.
            if (picfmt::read_bitmap_header(in).HotspotOffset != 0 && in.past_end() == 0) return true;
        } else if (type == picfmt::metafile) {
            if (picfmt::read_metafile_header(in).HotspotOffset != 0 && in.past_end() == 0) return true;
        }
    }
    return false;
}

namespace {

using picfmt::report_failure;

// The pictures of a container packed LZ77 over run-length, which the help
// viewers read and the help compilers misread (into noise, without a
// warning).
int runlen_lz77_pictures(InFile& in) {
    in.seek(2);
    const int count = picfmt::read_word(in);
    int n = 0;
    for (int i = 0; i < count; ++i) {
        in.clear_past_end();
        in.seek(4 + 4 * std::uint64_t(i));
        const std::uint32_t offset = picfmt::read_dword(in);
        if (in.past_end() != 0) break;
        in.seek(offset);
        in.get();  // type
        const int packing = in.get();
        // Both packing bits and no others must be set, in a byte the container really holds.
        if (in.past_end() == 0 && packing == (picfmt::packing_runlen | picfmt::packing_lz77)) ++n;
    }
    in.clear_past_end();
    return n;
}

// Writes one container in three steps: find the internal file, choose the output name by scanning
// its pictures, then copy its bytes. An internal file outside the help file or without the
// container magic is reported and skipped, while one merely cut short is still written as far as
// it goes.
void write_container(SplitState& s, InFile& in, const picfmt::HelpPicture& p) {
    // The previous container left the range narrowed to itself, while header_offset counts from
    // the start of the help file.
    in.set_range(0, UINT64_MAX);
    const picfmt::InternalFile file = picfmt::locate_internal_file(in, p.header_offset);
    if (file.outside) {
        report_failure("Internal file %s of '%s' lies outside the file, skipped.\n", p.name().c_str(), s.argument);
        return;
    }
    if (file.cut)
        report_failure("Internal file %s of '%s' runs past the end of the file.\n", p.name().c_str(), s.argument);
    s.name = std::string(s.argument) + "[" + p.name() + "]";
    in.set_range(file.start, file.length);
    in.seek(0);
    if (!picfmt::is_container_magic(picfmt::read_word(in))) {
        report_failure("'%s' is no MRB/SHG bitmap\n", s.name.c_str());
        return;
    }
    // The leading '|' is dropped from the name: stem "guide" and "|bm3" give "guide-bm3.shg" or
    // "guide-bm3.mrb". The scan has to come before create_output, since it decides the extension.
    s.path = s.stem + "-" + p.name().substr(p.name()[0] == '|' ? 1 : 0) + (has_hotspots(in) ? ".shg" : ".mrb");
    const int runlen_lz77 = runlen_lz77_pictures(in);
    s.base = 0;
    s.extension = s.path.size();
    Output o;
    if (!create_output(s, o)) return;
    picfmt::report_progress("Extracting container %s of '%s' as '%s'...\n", p.name().c_str(), s.argument,
                            o.name.c_str());
    picfmt::OutFile out(o.file);
    in.clear_past_end();
    // Both scans moved the read position, so the copy goes back to the container's first byte.
    in.seek(0);
    for (std::uint64_t left = file.length; left > 0;) {
        std::size_t available = 0;
        const unsigned char* bytes = in.peek(available);
        if (available == 0) break;  // the range ends with the file
        // A peek may offer more than is still wanted, so each piece is held to what is left.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(available, left));
        out.write(bytes, n);
        in.consume(n);
        left -= n;
    }
    // The repacking advice names the finished output, so it is given only when finish_output
    // succeeds.
    if (finish_output(s, o, out) && runlen_lz77 > 0)
        picfmt::report_progress("'%s' holds %d picture%s packed LZ77 over run-length, which the help compilers "
                                "misread without a warning; for a help project, pack them again: picslice "
                                "--json=catalogue.json -o DIR '%s', then picjoin --pack lz77 --catalogue "
                                "DIR/catalogue.json\n",
                                o.name.c_str(), runlen_lz77, runlen_lz77 == 1 ? "" : "s", s.argument);
}

}  // namespace

void write_containers(const char* argument, Run& run) {
    SplitState s = input_state(argument, run);
    std::FILE* f = picfmt::open_input(s.path, s.input_id);
    if (!f) {
        // Kept at once, since later calls may change errno before the message is built.
        const int error = errno;
        report_failure("Can not open '%s'%s%s\n", s.path.c_str(), picfmt::system_reason(error).c_str(),
                       missing_input_hint(argument, s.path, error).c_str());
        return;
    }
    auto in = std::make_unique<InFile>(f, s.input_id.length);
    in->set_past_end_limit(past_end_limit);
    // Containers that overlap in a damaged file could write it many times over.
    s.budget = in->size() * output_factor + output_allowance;
    // A file too short to hold the four-byte magic is refused as well.
    if (picfmt::read_dword(*in) != picfmt::help_file_magic || in->past_end() != 0) {
        report_failure("'%s' is no help file: --containers takes the containers out of compiled help files\n",
                       argument);
        std::fclose(f);
        return;
    }
    in->set_range(0, UINT64_MAX);
    const picfmt::HelpDirectory dir = picfmt::read_help_directory(*in);
    // Damage does not end the run: the pictures the directory gave before it are still written
    // below.
    if (!dir.damage.empty())
        report_failure("The directory of '%s' is damaged: %s; the pictures after it are skipped.\n", argument,
                       dir.damage.c_str());
    else if (dir.pictures.empty())
        picfmt::report_progress("'%s' holds no pictures\n", argument);
    // A file that two names give is written once, under the first name.
    for (const picfmt::HelpPicture& p : dir.pictures)
        if (p.same_as == picfmt::HelpPicture::none) write_container(s, *in, p);
    std::fclose(f);
}

}  // namespace picslice
