// picslice: splits MRB and SHG picture containers into one file a picture.

#include <cstdio>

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
