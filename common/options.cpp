#include "options.h"

#include <cstring>

#include "platform.h"
#include "report.h"

namespace picfmt {

namespace {

bool has_name(const Option& o, const std::string& name) {
    const char* p = o.names;
    while (*p) {
        while (*p == ' ') ++p;
        const char* end = p;
        while (*end && *end != ' ') ++end;
        const std::string candidate(p, end);
        // Trailing spaces in the list give an empty candidate, which must not match an empty
        // argument.
        if (!candidate.empty() &&
            (o.any_case ? equal_ignoring_case(candidate, name) : candidate == name))
            return true;
        p = end;
    }
    return false;
}

// The first entry in the table wins when two share a name.
const Option* find_option(const CommandLineRules& rules, const std::string& name) {
    for (const Option& o : rules.options)
        if (has_name(o, name)) return &o;
    return nullptr;
}

// Both "--name=" and a separate empty argument end up here and are refused before the callback
// runs.
bool take_value(const CommandLineRules& rules, const Option& o, const std::string& name, const std::string& value) {
    if (value.empty()) return usage_failure(rules, name + " needs " + o.value + ", not an empty argument");
    return o.take(value);
}

// "-rq": short options one after another, each a letter of the argument;
// one that takes a value takes the rest of the argument ("-oout") or, as
// the last letter, the next argument ("-qo out"). False, after a line,
// when a letter is no option (the whole argument is then named).
bool take_short_options(const CommandLineRules& rules, int argc, char** argv, int& i) {
    const std::string a = argv[i];
    for (std::size_t j = 1; j < a.size(); ++j) {
        const Option* o = find_option(rules, std::string("-") + a[j]);
        if (!o)
            return usage_failure(rules, "unknown option '" + a + "' (a file name that starts with '-' goes after '--')");
        if (o->value) break;  // the rest is its value
    }
    for (std::size_t j = 1; j < a.size(); ++j) {
        const std::string name = std::string("-") + a[j];
        const Option& o = *find_option(rules, name);
        if (!o.value) {
            if (!o.take("")) return false;
            continue;
        }
        if (j + 1 < a.size()) return take_value(rules, o, name, a.substr(j + 1));
        if (i + 1 == argc) return usage_failure(rules, name + " needs " + o.value);
        return take_value(rules, o, name, argv[++i]);
    }
    return true;
}

}  // namespace

Option flag(const char* names, bool& set, bool any_case) {
    Option o;
    o.names = names;
    // Holds a reference, so the flag must outlive the option; the same goes for the string in
    // value().
    o.take = [&set](const std::string&) {
        set = true;
        return true;
    };
    o.any_case = any_case;
    return o;
}

Option value(const char* names, const char* what, std::string& into) {
    Option o;
    o.names = names;
    o.value = what;
    o.take = [&into](const std::string& v) {
        into = v;
        return true;
    };
    return o;
}

bool usage_failure(const CommandLineRules& rules, const std::string& what) {
    report_failure("%s: %s; see '%s --help'\n", rules.program, what.c_str(), rules.program);
    return false;
}

bool parse_command_line(int argc, char** argv, const CommandLineRules& rules,
                        const std::function<bool(const char* argument)>& operand) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!options) {
            if (!operand(argv[i])) return false;
            continue;
        }
        if (a == "--") {
            options = false;
            continue;
        }
        if (a == "-")
            return usage_failure(rules, std::string("'-' would be standard input, which ") + rules.program +
                                            " does not read (" + rules.no_stdin + "); a file named - is ./-");
        // "--name=value" for the long names.
        const std::size_t equals = a.compare(0, 2, "--") == 0 ? a.find('=') : std::string::npos;
        const std::string name = a.substr(0, equals);
        const Option* o = find_option(rules, name);
        if (!o && a.size() > 2 && a[0] == '-' && a[1] != '-') {
            if (!take_short_options(rules, argc, argv, i)) return false;
            continue;
        }
        if (!o && a[0] == '-')
            return usage_failure(rules, "unknown option '" + a + "' (a file name that starts with '-' goes after '--')");
        if (!o) {
            if (!operand(argv[i])) return false;
            continue;
        }
        if (o->value && o->value_optional) {
            if (equals == std::string::npos) {
                if (!o->take("")) return false;
            } else if (!take_value(rules, *o, name, a.substr(equals + 1))) {
                return false;
            }
        } else if (!o->value) {
            if (equals != std::string::npos)
                return usage_failure(rules, name + " takes no value, not '" + a.substr(equals + 1) + "'");
            if (!o->take("")) return false;
        } else if (equals != std::string::npos) {
            if (!take_value(rules, *o, name, a.substr(equals + 1))) return false;
        } else if (i + 1 == argc) {
            return usage_failure(rules, name + " needs " + o->value);
        } else if (!take_value(rules, *o, name, argv[++i])) {
            return false;
        }
    }
    return true;
}

}  // namespace picfmt
