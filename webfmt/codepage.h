// Old Windows text: the strings of help files and metafiles are bytes in a
// Windows code page.
#pragma once

namespace webfmt {

// The character a Windows-1252 byte stands for; the five bytes that code
// page leaves unassigned stand for themselves, as Windows passes them on.
unsigned windows1252_code_point(unsigned char byte);

}  // namespace webfmt
