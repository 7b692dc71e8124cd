#pragma once
// Lists of exposures given as file patterns: "lights/*.fits", a folder, or a
// plain file name, relative to a base folder (the job file's folder).
//
// ExpandFilePatterns, for each item in order:
//   - a name without wildcards (* ? [ {) is taken as it is (resolved against
//     the base folder), whether or not the file exists yet, so that a job
//     naming a missing file still runs the way the composite skips it;
//   - an existing folder stands for every picture file directly in it (the
//     endings the program opens, any case);
//   - a pattern (shell syntax, wildcards also in folder names, {a,b}
//     alternatives) gives the regular files that match it.
// The files of one item are sorted by name, numbers in names by their value
// ("f2" before "f10"); an item's files follow those of the items before it;
// a file named twice is kept at its first place. A pattern or folder that
// gives no file throws a CTextException naming it.

#include <string>
#include <vector>

std::vector<std::string> ExpandFilePatterns(const std::vector<std::string>& items, const std::string& baseFolder);

// True when `item` holds a wildcard and is a pattern rather than a file name.
bool IsFilePattern(const std::string& item);

// Name order with numbers compared by value: "f2" < "f10" < "g1".
bool NaturalNameLess(const std::string& a, const std::string& b);
