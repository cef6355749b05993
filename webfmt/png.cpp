#include "png.h"

namespace webfmt {

// Not written yet: the writer lands with the PNG outputs.
struct PngWriter::State {};
PngWriter::PngWriter(Sink&, const PngFormat&) : state_(nullptr) {}
PngWriter::~PngWriter() = default;
void PngWriter::write_row(const unsigned char*) {}
bool PngWriter::finish() { return false; }

}  // namespace webfmt
