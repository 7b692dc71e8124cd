/*
 * Collects reader warnings without duplicates and joins them into one text. NoteMissingRows is the
 * helper readers call with their row counts; it adds nothing when no list is given or when the
 * missing count is zero or negative.
 */
#include "core/formats/read_warnings.h"

#include <algorithm>

void ReadWarnings::Add(const std::string& message) {
    // The linear search keeps the first occurrence of each message in its original order.
    if (std::find(messages.begin(), messages.end(), message) == messages.end()) messages.push_back(message);
}

std::string ReadWarnings::Text() const {
    std::string text;
    for (const std::string& m : messages) {
        if (!text.empty()) text += '\n';
        text += m;
    }
    return text;
}

std::string MissingRowsMessage(long long missingRows, long long totalRows) {
    return "Die Datei ist unvollständig: " + std::to_string(missingRows) + " von " + std::to_string(totalRows) +
           " Bildzeilen fehlen und wurden mit 0 aufgefüllt.";
}

void NoteMissingRows(ReadWarnings* warnings, long long missingRows, long long totalRows) {
    if (warnings && missingRows > 0) warnings->Add(MissingRowsMessage(missingRows, totalRows));
}
