#pragma once
// Descriptive data of today's capture programs that the observation record
// has no field for, kept with the picture so that it is shown in the image
// information and written back to FITS files. Every field is optional: a
// picture from one of the program's own files holds none of them, and the
// writer adds a card only for a field that is set (own files stay as they
// were). Where the samples came from (the HDU, a conversion from another
// sample format) is recorded here too.
//
// New capture keywords are added as one field here, one line in the
// reader's card table and one in WriteMetadataCards.

#include <cstdint>
#include <optional>
#include <string>

struct SampleConversion {
    int sourceBitpix = 0;            // BITPIX of the file's data (-64 … 64)
    double sourceMin = 0.0;          // the physical range the samples were mapped from
    double sourceMax = 0.0;
    bool normalised = false;         // data within 0 … 1 mapped onto 0 … 65535
    std::uint64_t nonFinite = 0;     // NaN and ±Inf values, read as the lowest value
};

struct PictureMetadata {
    std::optional<std::string> object;       // OBJECT
    std::optional<std::string> telescope;    // TELESCOP
    std::optional<std::string> instrument;   // INSTRUME
    std::optional<std::string> filter;       // FILTER
    std::optional<double> setTemperature;    // SET-TEMP, °C
    std::optional<double> gain;              // GAIN
    std::optional<double> offset;            // OFFSET
    std::optional<std::string> frameType;    // IMAGETYP: 'Light Frame', 'Master Dark' …
    std::optional<std::string> calibration;  // CALSTAT: what was subtracted or divided (B bias, D dark, F flat)
    bool ccdTempCard = false;                // the file named the temperature CCD-TEMP
    bool bottomUp = false;                   // ROWORDER = 'BOTTOM-UP': rows stored last first

    int hdu = 0;                             // the HDU the image was read from (0: primary)
    bool compressed = false;                 // a tile-compressed image
    std::optional<SampleConversion> conversion;  // set when the samples were converted

    // True when no capture field is set (the provenance fields do not count).
    bool NoCaptureFields() const {
        return !object && !telescope && !instrument && !filter && !setTemperature && !gain && !offset &&
               !frameType && !calibration &&
               !ccdTempCard && !bottomUp;
    }
};
