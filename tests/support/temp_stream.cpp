/*
 * Backs the library's streams with anonymous temporary files, filled from or read back into
 * memory.
 */
#include "temp_stream.h"

namespace teststream {

Input::Input(const picwriter::Bytes& data) : file_(std::tmpfile()) {
    std::fwrite(data.data(), 1, data.size(), file_);
    std::rewind(file_);
    in_ = std::make_unique<picfmt::InFile>(file_);
}

Input::~Input() {
    // The stream refers to file_, so it goes before the close.
    in_.reset();
    std::fclose(file_);
}

Output::Output() : file_(std::tmpfile()), out_(std::make_unique<picfmt::OutFile>(file_)) {}

picwriter::Bytes Output::bytes() {
    out_->flush();
    picwriter::Bytes data(static_cast<std::size_t>(out_->tell()));
    std::fseek(file_, 0, SEEK_SET);
    data.resize(std::fread(data.data(), 1, data.size(), file_));
    // Reading moved the shared FILE; this returns it to the writing position.
    out_->seek(out_->tell());
    return data;
}

}  // namespace teststream
