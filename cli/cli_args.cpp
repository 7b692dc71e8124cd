/*
 * Turns argv into positional words, options that take a value and flags that take none, and reads
 * option values as numbers or lists on demand. A command calls ParseArgs first, then Allow, then
 * RequirePositional, and only then the getters. Every misuse throws UsageError. The getters parse
 * the stored text again on each call.
 */
#include "cli/cli_args.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <sstream>

double ParseNumber(const std::string& text, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The empty check matters because strtod on "" leaves end at the terminator. Trailing text
    // fails through end, so "12abc" is rejected, and out-of-range input such as "1e999" fails
    // through ERANGE.
    if (text.empty() || *end != '\0' || errno == ERANGE) throw UsageError("Ungültige Zahl für " + what + ": " + text);
    return v;
}

long ParseInt(const std::string& text, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    // Base 10 only, so "0x10" stops at 'x' and is rejected.
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno == ERANGE) throw UsageError("Ungültige ganze Zahl für " + what + ": " + text);
    return v;
}

std::vector<double> ParseList(const std::string& text, const std::string& what) {
    std::vector<double> out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) out.push_back(ParseNumber(part, what));
    if (out.empty()) throw UsageError("Leere Liste für " + what);
    return out;
}

std::optional<std::string> CliArgs::Get(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

std::optional<double> CliArgs::GetNumber(const std::string& name) const {
    auto v = Get(name);
    if (!v) return std::nullopt;
    return ParseNumber(*v, name);
}

std::optional<long> CliArgs::GetInt(const std::string& name) const {
    auto v = Get(name);
    if (!v) return std::nullopt;
    return ParseInt(*v, name);
}

std::optional<std::vector<double>> CliArgs::GetList(const std::string& name, std::vector<size_t> counts) const {
    auto v = Get(name);
    if (!v) return std::nullopt;
    auto list = ParseList(*v, name);
    if (!counts.empty()) {
        bool ok = false;
        // The size only has to match one entry, so counts {1, 2} accepts either one or two values.
        for (size_t c : counts) ok = ok || list.size() == c;
        if (!ok) throw UsageError("Falsche Anzahl von Werten für " + name + ": " + *v);
    }
    return list;
}

void CliArgs::Allow(const std::set<std::string>& names) const {
    for (const auto& [k, v] : options)
        if (!names.count(k)) throw UsageError("Unbekannte Option " + k);
    for (const auto& k : flags)
        if (!names.count(k)) throw UsageError("Unbekannte Option " + k);
    if (valueMissing) {
        // A trailing unknown name is reported as unknown, not as lacking a value.
        if (!names.count(*valueMissing)) throw UsageError("Unbekannte Option " + *valueMissing);
        throw UsageError("Die Option " + *valueMissing + " braucht einen Wert");
    }
}

void CliArgs::RequirePositional(size_t count) const {
    if (positional.size() != count)
        throw UsageError("Falsche Anzahl von Argumenten: " + std::to_string(count) + " erwartet, " +
                         std::to_string(positional.size()) + " angegeben");
}

CliArgs ParseArgs(int argc, char** argv, int first, const std::set<std::string>& flagNames) {
    CliArgs args;
    for (int i = first; i < argc; ++i) {
        std::string a = argv[i];
        // The size test leaves a bare "--" and single-dash words such as "-5" positional.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (flagNames.count(a)) {
                args.flags.insert(a);
            } else {
                // Known or not is decided by Allow, which names an unknown
                // option as such rather than as one without a value.
                if (i + 1 >= argc) {
                    args.valueMissing = a;
                    break;
                }
                // A later use of the same option overwrites the value in options, while repeated
                // keeps every value in order.
                args.options[a] = argv[++i];
                args.repeated[a].push_back(args.options[a]);
            }
        } else {
            args.positional.push_back(a);
        }
    }
    return args;
}
