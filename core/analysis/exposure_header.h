#pragma once
// What a light curve needs to know about an exposure beyond its samples: when
// it started, how long it lasted, the camera's gain, read noise and saturation
// level, and where it was taken. The picture's observation record keeps only
// the short forms of date and time; a FITS file's own keywords are read here
// in full (DATE-OBS with fractions of a second, MJD-OBS, GAIN, RDNOISE …).

#include <optional>
#include <string>

#include "core/analysis/astro_time.h"
#include "core/image/picture.h"

struct ExposureHeader {
    std::optional<double> startJd;   // UTC
    std::optional<double> exposure;  // seconds
    std::optional<double> gain;      // electrons per unit
    std::optional<double> readNoise; // electrons
    std::optional<double> saturation;
    std::optional<ObserverSite> site;
};

// The keywords of the FITS headers the picture is read from (the primary's,
// overridden by an image extension's); an empty record for other files and
// for files that cannot be read.
ExposureHeader ReadExposureHeader(const std::string& path);
// The same from header bytes in memory: a primary header, optionally
// followed (from the block after its END) by an extension's header.
ExposureHeader ParseExposureHeader(const char* data, std::size_t size);

// Completes `header` from the picture's observation record where the file said
// nothing: the Julian date, date and time, exposure time and site.
void CompleteFromPicture(ExposureHeader& header, const CPicture& picture);

// Mid-exposure UTC Julian date (start + exposure / 2), or none without a start.
std::optional<double> MidExposureJd(const ExposureHeader& header);
