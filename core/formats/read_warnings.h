#pragma once
// Faults a reader found that still leave a usable picture. A file that ends
// before its last row opens with the rows it holds (the user may want that
// part), but the user is told: readers add a German message here, the open
// path hands the list on, and the program shows it after the picture is open
// (a message box in the desktop program, a line on stderr in the
// command-line tool). The open itself succeeds.

#include <string>
#include <vector>

struct ReadWarnings {
    std::vector<std::string> messages;

    // A message already in the list is not added again.
    void Add(const std::string& message);
    bool Empty() const { return messages.empty(); }
    // The messages, one per line.
    std::string Text() const;
};

// The message for a picture of `totalRows` rows (over all its layers) of
// which `missingRows` are not (or not completely) in the file.
std::string MissingRowsMessage(long long missingRows, long long totalRows);

// Adds MissingRowsMessage when rows are missing and `warnings` is given.
void NoteMissingRows(ReadWarnings* warnings, long long missingRows, long long totalRows);
