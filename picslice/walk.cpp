// The walk of one input file: a picture container, or a help file whose
// picture containers are split one after another. For each picture: read
// the record, decide, and hand it to its writer.

#include <algorithm>
#include <cerrno>
#include <memory>

#include "help_topics.h"
#include "helpfile.h"
#include "split.h"

namespace picslice {

namespace {

using picfmt::report_failure;

// Table entries read at a time.
constexpr int table_batch = 1024;
// Refills while the walk jumps from record to record: a tiny picture costs
// one small read, not a full buffer. A picture's data is read in full
// buffers.
constexpr std::size_t record_read_size = 4096;

void report_cut_short(SplitState& s, int last) {
    if (last == s.index) {
        picture_failure(s, "Picture %d of '%s' is cut short by the end of the file, skipped.\n", s.index,
                        s.name.c_str());
    } else {
        input_failure(s, "Pictures %d to %d of '%s' are cut short by the end of the file, skipped.\n", s.index,
                      last, s.name.c_str());
        for (Catalogue* c : s.run->catalogues) c->cut_short(s, s.index, last);
    }
}

bool header_cut_short(SplitState& s, const InFile& in) {
    if (in.past_end() == 0) return false;
    report_cut_short(s, s.index);
    return true;
}

// Read the record, decide, and hand the picture to its writer.
void write_picture(SplitState& s, InFile& in) {
    PictureInfo& p = s.picture;
    in.clear_past_end();
    in.seek(s.offset);
    p.type = in.get();
    p.packing = in.get();
    const int type = p.type, packing = p.packing;
    p.bitmap = type == picfmt::device_independent_bitmap ||
               (type == picfmt::device_dependent_bitmap && (packing == 0 || packing == 1));
    p.metafile = type == picfmt::metafile;
    if (p.bitmap) {
        const BitmapHeader h = picfmt::read_bitmap_header(in);
        p.bitmap_header = h;
        p.data = in.tell();
        if (header_cut_short(s, in)) return;
        p.header_read = true;
        in.set_read_size(picfmt::stream_buffer_size);
        if (h.HotspotOffset != 0 && s.count > 1)
            write_single_picture_shg(s, h, in);
        else
            extract_bitmap(s, h, type, packing, in);
    } else if (p.metafile) {
        const MetafileHeader h = picfmt::read_metafile_header(in);
        p.metafile_header = h;
        p.data = in.tell();
        if (header_cut_short(s, in)) return;
        p.header_read = true;
        in.set_read_size(picfmt::stream_buffer_size);
        if (h.HotspotOffset != 0 && s.count > 1)
            write_single_picture_shg(s, h, in);
        else
            extract_metafile(s, h, packing, in);
    } else {
        picture_failure(s, "Picture %d of '%s' unknown type %02x pack=%02x skipped.\n", s.index, s.name.c_str(),
                        unsigned(type) & 0xFF, unsigned(packing) & 0xFF);
        return;
    }
    if (in.exhausted())
        picture_failure(s, "Picture %d of '%s' reads past the end of the file, output cut short.\n", s.index,
                        s.name.c_str());
}

void split_picture(SplitState& s, InFile& in) {
    in.set_read_size(record_read_size);
    s.picture = PictureInfo();
    s.picture.index = s.index;
    s.picture.offset = s.offset;
    s.picture.internal_file = s.internal_file;
    write_picture(s, in);
    for (Catalogue* c : s.run->catalogues) c->picture(s, s.picture, in);
}

// The container that in reads (a whole file, or a range of a help file);
// in stands behind its magic word.
void split_container(SplitState& s, InFile& in) {
    s.count = picfmt::read_word(in);
    s.marks = NameMarks();
    std::uint32_t offsets[table_batch];
    for (s.index = 0; s.index < s.count && !s.stopped;) {
        const int n = std::min(table_batch, s.count - s.index);
        in.clear_past_end();
        in.seek(4 + 4 * std::uint64_t(s.index));
        const int whole = int(std::min<std::uint64_t>(std::uint64_t(n), in.remaining() / 4));
        for (int i = 0; i < whole; ++i) offsets[i] = picfmt::read_dword(in);
        for (int i = 0; i < whole && !s.stopped; ++i, ++s.index) {
            s.offset = offsets[i];
            split_picture(s, in);
        }
        // The table ends with the file before this picture: every later
        // entry is missing as well, so the walk stops with one line.
        if (whole < n && !s.stopped) {
            report_cut_short(s, s.count - 1);
            return;
        }
    }
}

// One picture container of a help file, as a container of its own named
// <stem>-bmN.
void split_help_picture(SplitState& s, InFile& in, const picfmt::HelpPicture& p) {
    const std::string name = p.name();
    s.name = std::string(s.argument) + "[" + name + "]";
    s.internal_file = name;
    in.set_read_size(record_read_size);
    in.set_range(0, UINT64_MAX);  // the whole file, to find the picture
    const picfmt::InternalFile file = picfmt::locate_internal_file(in, p.header_offset);
    if (file.outside) {
        input_failure(s, "Internal file %s of '%s' lies outside the file, skipped.\n", name.c_str(), s.argument);
        return;
    }
    if (file.cut)
        input_failure(s, "Internal file %s of '%s' runs past the end of the file.\n", name.c_str(), s.argument);
    s.path = s.stem + "-" + name.substr(name[0] == '|' ? 1 : 0);
    s.base = 0;
    s.extension = s.path.size();
    in.set_range(file.start, file.length);
    in.seek(0);
    s.magic = picfmt::read_word(in);
    if (!picfmt::is_container_magic(s.magic)) {
        input_failure(s, "'%s' is no MRB/SHG bitmap\n", s.name.c_str());
        return;
    }
    if (s.run->json) s.container = s.path + (has_hotspots(in) ? ".shg" : ".mrb");  // for the catalogue alone
    in.seek(2);
    split_container(s, in);
}

// A picture container stored in the text of a topic, as a container of its
// own named <stem>-topicN-K (N the topic's place in the file, from 0; K the
// picture's in the topic, from 1): no |bmN name meets it.
void split_stored_picture(SplitState& s, const picfmt::StoredPicture& p) {
    const std::string place = "topic" + std::to_string(p.topic) + "-" + std::to_string(p.place);
    s.name = std::string(s.argument) + "[" + place + "]";
    s.internal_file.clear();
    s.stored_topic = p.topic;
    s.stored_place = p.place;
    s.path = s.stem + "-" + place;
    s.base = 0;
    s.extension = s.path.size();
    // Read from a scratch file: the system's temporary file, else one
    // beside the outputs, opened again for reading.
    std::string scratch;
    std::FILE* f = std::tmpfile();
    const bool beside = !f;
    if (beside) f = picfmt::create_temp_beside(s.output_name(), scratch, true);
    bool written = f && std::fwrite(p.container.data(), 1, p.container.size(), f) == p.container.size() &&
                   std::fflush(f) == 0;
    if (written && beside) {
        written = std::fclose(f) == 0;
        f = written ? picfmt::open_file(scratch, "rb") : nullptr;
        written = f != nullptr;
    }
    if (!written) {
        input_failure(s, "Can not take the picture of topic %u of '%s' out: no scratch file%s\n", p.topic,
                      s.argument, picfmt::system_reason(errno).c_str());
        if (f) std::fclose(f);
        if (!scratch.empty()) picfmt::remove_file(scratch);
        return;
    }
    {
        auto in = std::make_unique<InFile>(f, std::int64_t(p.container.size()));
        in->set_past_end_limit(past_end_limit);
        s.magic = picfmt::read_word(*in);
        if (!picfmt::is_container_magic(s.magic)) {
            input_failure(s, "'%s' is no MRB/SHG bitmap\n", s.name.c_str());
        } else {
            if (s.run->json) s.container = s.path + (has_hotspots(*in) ? ".shg" : ".mrb");
            in->seek(2);
            split_container(s, *in);
        }
    }
    std::fclose(f);
    if (!scratch.empty()) picfmt::remove_file(scratch);
    s.stored_topic = SplitState::no_topic;
}

// True when a container's first picture will reach the outputs: the page
// plans its anchors by these.
bool first_picture_read(InFile& in, std::uint64_t start, std::uint64_t length) {
    if (length < 8) return false;
    in.seek(start);
    const int magic = picfmt::read_word(in), count = picfmt::read_word(in);
    return picfmt::is_container_magic(magic) && count > 0;
}

// The figures of the help file's page, in order: the first picture of each
// container split.
std::vector<std::string> figures_of(InFile& in, const picfmt::HelpDirectory& dir, const HelpContext& help) {
    std::vector<std::string> figures;
    for (const picfmt::HelpPicture& p : dir.pictures) {
        if (p.same_as != picfmt::HelpPicture::none) continue;
        const picfmt::InternalFile file = picfmt::locate_internal_file(in, p.header_offset);
        if (!file.outside && first_picture_read(in, file.start, file.length)) figures.push_back(p.name());
    }
    for (const picfmt::StoredPicture& p : help.topics.stored) {
        const std::vector<unsigned char>& c = p.container;
        if (c.size() >= 8 && picfmt::is_container_magic(c[0] | c[1] << 8) && (c[2] | c[3] << 8) > 0)
            figures.push_back("topic" + std::to_string(p.topic) + "-" + std::to_string(p.place));
    }
    return figures;
}

// Every |bmN of a help file, in the order of N, then the pictures stored in
// its topics' text; one budget for them all.
void split_help_file(SplitState& s, InFile& in) {
    in.set_range(0, UINT64_MAX);
    const picfmt::HelpDirectory dir = picfmt::read_help_directory(in);
    if (s.help) {
        s.help->plan_anchors(figures_of(in, dir, *s.help));
        in.set_range(0, UINT64_MAX);
        const std::string& damage = s.help->topics.damage;
        if (!damage.empty())
            input_failure(s, "The topics of '%s' are damaged: %s; its pictures are written all the same.\n",
                          s.argument, damage.c_str());
        for (Catalogue* c : s.run->catalogues) c->topics(s);
    }
    if (!dir.damage.empty()) {
        report_failure("The directory of '%s' is damaged: %s; the pictures after it are skipped.\n", s.argument,
                       dir.damage.c_str());
        for (Catalogue* c : s.run->catalogues) c->damage(s, dir.damage);
    } else if (dir.pictures.empty()) {
        picfmt::report_progress("'%s' holds no pictures\n", s.argument);
    }
    for (const picfmt::HelpPicture& p : dir.pictures) {
        if (s.stopped) return;
        if (p.same_as != picfmt::HelpPicture::none) {
            input_failure(s, "Internal file %s of '%s' is the same as %s, skipped.\n", p.name().c_str(), s.argument,
                          dir.pictures[p.same_as].name().c_str());
            continue;
        }
        split_help_picture(s, in, p);
    }
    if (s.help)
        for (const picfmt::StoredPicture& p : s.help->topics.stored) {
            if (s.stopped) return;
            split_stored_picture(s, p);
        }
}

void not_read(SplitState& s, const std::string& reason) {
    for (Catalogue* c : s.run->catalogues) {
        c->begin_input(s, "not read", reason);
        c->end_input(s);
    }
}

}  // namespace

std::string missing_input_hint(const char* argument, const std::string& path, int error) {
    if (error != ENOENT || path == argument) return std::string();
    for (const char* extension : {".hlp", ".shg"}) {
        const std::string other = std::string(argument) + extension;
        const picfmt::FileId id = picfmt::file_id(other);
        if (id.valid && !id.directory) return " (" + other + " is there)";
    }
    return std::string();
}

std::string not_an_input(const char* argument) {
    const std::string name = argument;
    const bool help_name = picfmt::equal_ignoring_case(name.substr(picfmt::extension_pos(name)), ".hlp");
    return "'" + name + "' is no " + (help_name ? "picture container or help file" : "MRB/SHG bitmap");
}

std::string input_path(const char* argument) {
    std::string path = argument;
    if (path.find('.', picfmt::base_name_pos(path)) == std::string::npos) path += ".mrb";
    return path;
}

SplitState input_state(const char* argument, Run& run) {
    SplitState s;
    s.run = &run;
    s.argument = argument;
    s.name = argument;
    s.path = run.names_as_found ? std::string(argument) : input_path(argument);
    s.base = picfmt::base_name_pos(s.path);
    s.extension = std::min(s.path.find('.', s.base), s.path.size());  // a found name may have none
    s.stem = s.path.substr(s.base, s.extension - s.base);
    return s;
}

void split_file(const char* argument, Run& run) {
    SplitState s = input_state(argument, run);
    std::FILE* f = picfmt::open_input(s.path, s.input_id);
    if (!f) {
        const int error = errno;
        const std::string reason = "Can not open '" + s.path + "'" + picfmt::system_reason(error) +
                                   missing_input_hint(argument, s.path, error);
        report_failure("%s\n", reason.c_str());
        not_read(s, reason);
        return;
    }
    std::setvbuf(f, nullptr, _IONBF, 0);  // the stream below buffers: a large read is one read of the system
    auto in = std::make_unique<InFile>(f, s.input_id.length);
    in->set_past_end_limit(past_end_limit);
    in->set_read_size(record_read_size);
    s.budget = in->size() * output_factor + output_allowance;
    const int magic = picfmt::read_word(*in);
    const std::uint32_t first_dword = std::uint32_t(magic & 0xFFFF) | std::uint32_t(picfmt::read_word(*in) & 0xFFFF) << 16;
    if (magic >= 0 && first_dword == picfmt::help_file_magic && in->past_end() == 0) {
        HelpContext help;
        in->set_range(0, UINT64_MAX);
        read_help_context(*in, help);
        s.help = &help;
        for (Catalogue* c : run.catalogues) c->begin_input(s, "help file", "");
        split_help_file(s, *in);
        for (Catalogue* c : run.catalogues) c->end_input(s);
        s.help = nullptr;
    } else if (picfmt::is_container_magic(magic)) {
        s.magic = magic;
        s.container = s.path.substr(s.base);
        for (Catalogue* c : run.catalogues) c->begin_input(s, "container", "");
        in->seek(2);
        split_container(s, *in);
        for (Catalogue* c : run.catalogues) c->end_input(s);
    } else {
        const std::string reason = not_an_input(argument);
        report_failure("%s\n", reason.c_str());
        not_read(s, reason);
    }
    std::fclose(f);
}

}  // namespace picslice
