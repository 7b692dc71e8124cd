#pragma once
// Command-line arguments of veloriumxp-cli: positional arguments, options with
// a value ("--black 100") and flags ("--invert"). Each command names its flags
// so that a flag is never mistaken for an option that swallows the next word.

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// Misuse of the command line: exit code 2 with the usage on stderr.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CliArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
    std::set<std::string> flags;
    // An option that takes a value but stood last (reported by Allow).
    std::optional<std::string> valueMissing;
    // Every value of an option given more than once ("--comp 1,2 --comp 3,4"), in order.
    std::map<std::string, std::vector<std::string>> repeated;

    bool Has(const std::string& name) const { return flags.count(name) || options.count(name); }
    std::optional<std::string> Get(const std::string& name) const;
    // Numeric option values (C locale); UsageError when malformed.
    std::optional<double> GetNumber(const std::string& name) const;
    std::optional<long> GetInt(const std::string& name) const;
    // Comma-separated numbers ("1,2,3"); UsageError when malformed or of another count
    // than one of `counts` (empty: any count).
    std::optional<std::vector<double>> GetList(const std::string& name, std::vector<size_t> counts = {}) const;
    // Rejects options or flags that the command does not know, then an option
    // that lacks its value. Commands call it before RequirePositional, so that
    // an unknown option is named even when it swallowed an argument.
    void Allow(const std::set<std::string>& names) const;
    void RequirePositional(size_t count) const;
};

// Parses argv[first …]. `flagNames` take no value; every other "--name" takes one.
CliArgs ParseArgs(int argc, char** argv, int first, const std::set<std::string>& flagNames);

double ParseNumber(const std::string& text, const std::string& what);
long ParseInt(const std::string& text, const std::string& what);
std::vector<double> ParseList(const std::string& text, const std::string& what);
