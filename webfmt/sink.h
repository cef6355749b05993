// webfmt: pictures in today's formats (PNG, SVG) for the web and today's
// editors. Like the decoders, this code knows no file names and no
// messages: it writes bytes to a sink, which the caller points at a file, at
// a page (as base64), or at a counter.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

#include "stream.h"

namespace webfmt {

class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(const unsigned char* data, std::size_t n) = 0;
    void write(const char* text) { write(reinterpret_cast<const unsigned char*>(text), std::strlen(text)); }
    void write(const std::string& text) { write(reinterpret_cast<const unsigned char*>(text.data()), text.size()); }
};

// Bytes into an output stream (a file being written).
class OutFileSink : public Sink {
public:
    explicit OutFileSink(picfmt::OutFile& out) : out_(out) {}
    using Sink::write;
    void write(const unsigned char* data, std::size_t n) override { out_.write(data, n); }

private:
    picfmt::OutFile& out_;
};

// Bytes kept in a string (small pictures, tests).
class StringSink : public Sink {
public:
    using Sink::write;
    void write(const unsigned char* data, std::size_t n) override {
        bytes.append(reinterpret_cast<const char*>(data), n);
    }
    std::string bytes;
};

}  // namespace webfmt
