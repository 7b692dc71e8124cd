#pragma once
// The FITS cards of today's capture programs, read into and written from the
// picture's PictureMetadata in one place: OBJECT, TELESCOP, INSTRUME, FILTER
// (strings), SET-TEMP, GAIN, OFFSET (numbers), IMAGETYP (the kind of frame),
// CALSTAT (the calibration steps done: B bias, D dark, F flat), ROWORDER
// ('BOTTOM-UP' or 'TOP-DOWN'). Also the value helpers the reader uses for standard cards:
// quoted strings and the ISO form of DATE-OBS.

#include <string>
#include <vector>

#include "core/image/picture_metadata.h"

namespace fits {

// The string value of a card: the text between the quote in column 10 and
// the closing quote ('' stands for one quote), trailing blanks removed,
// as UTF-8. Empty when column 10 holds no quote.
std::string StringValue(const char* card);
bool HasStringValue(const char* card);

// A number from column 10 up to the comment (like atof in the C locale); a
// value that is not finite reads as 0.
double NumberValue(const char* card);

// Reads `card` into `metadata` when it is one of the capture cards above;
// false for every other card.
bool ReadCaptureCard(const char* card, PictureMetadata& metadata);

// The capture cards set in `metadata`, as card texts in a fixed order.
std::vector<std::string> CaptureCards(const PictureMetadata& metadata);

// "2007-05-08T01:29:41.25" (or the date alone): true with the program's
// forms "08/05/07" and, when a time follows, "01:29:41".
bool ParseIsoDateTime(const std::string& text, std::string& date, std::string& time);
// The ISO form "2007-05-08T01:29:41" of the program's date and time texts
// (years 46 … 99 are 19yy, the others 20yy); empty when the date is not of
// the form dd/mm/yy.
std::string IsoDateTime(const std::string& date, const std::string& time);

}  // namespace fits
