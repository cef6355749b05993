// The command line of every program: options anywhere before "--", each
// one entry of a table, in the forms "--name=value", "--name value" and
// "-n value"; short options combine ("-rq", "-qo DIR", "-oDIR"). Every other
// argument is handed on in order.
//
// An argument that starts with '-' and is no option of the table is an
// unusable command line (a file of such a name goes after "--"), and so is
// "-", which names standard input to other tools: none of these programs
// reads its files from there.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace picfmt {

struct Option {
    // Its names, separated by spaces: "-o --output-dir", "/b -b --no-backup".
    const char* names = "";
    // What its value is, as messages say it ("a folder"); null for an option
    // that takes none.
    const char* value = nullptr;
    // Takes the value ("" for an option without one); false, after a line
    // (see usage_failure), when the command line cannot be used.
    std::function<bool(const std::string& value)> take;
    // Names that match in any case (the Windows /b, -B).
    bool any_case = false;
    // The value may be left out: "--name" alone takes "", only "--name=value"
    // gives one (the next argument is never taken).
    bool value_optional = false;
};

// An option that sets a flag.
Option flag(const char* names, bool& set, bool any_case = false);
// An option whose value is kept as it is.
Option value(const char* names, const char* what, std::string& into);

struct CommandLineRules {
    const char* program = "";       // as messages name it
    const char* no_stdin = "";      // why it does not read standard input
    std::vector<Option> options;
};

// Walks argv; false, after a line, when the command line cannot be used.
// operand gets every other argument in order and may refuse it the same way.
bool parse_command_line(int argc, char** argv, const CommandLineRules& rules,
                        const std::function<bool(const char* argument)>& operand);

// The line for an unusable command line, naming the program, ending in
// "; see 'PROGRAM --help'"; returns false.
bool usage_failure(const CommandLineRules& rules, const std::string& what);

}  // namespace picfmt
