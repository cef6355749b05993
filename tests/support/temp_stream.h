// Library streams over temporary files holding a test's bytes.
#pragma once

#include <cstdio>
#include <memory>

#include "picfmt.h"
#include "picwriter.h"

namespace teststream {

class Input {
public:
    explicit Input(const picwriter::Bytes& data);
    ~Input();
    picfmt::InFile& in() { return *in_; }

private:
    std::FILE* file_;
    std::unique_ptr<picfmt::InFile> in_;
};

class Output {
public:
    Output();
    picfmt::OutFile& out() { return *out_; }
    picwriter::Bytes bytes();  // everything written so far

private:
    std::FILE* file_;
    std::unique_ptr<picfmt::OutFile> out_;
};

}  // namespace teststream
