#pragma once
// FITS reader: the primary header and primary array of a FITS file with
// integer samples (BITPIX 8, 16 or 32) into a CPicture, with the observation
// keywords and this program's own keywords (image type, overlay, layer names,
// display parameters, mapping matrix; see fits_writer.h for the card layouts).
//
// Every failure throws CTextException with the German message the user sees:
//   "Datei konnte nicht geöffnet werden!"                          cannot open / not a regular file
//   "Unbekanntes oder Falsches Dateiformat !"                      no END card within 32 header blocks
//   "Kein unterstützter FITS-Standard !"                           NAXIS not 2 or 3, SIMPLE not T
//   "Es können nur ganzzahlige FITS-Daten (integer) gelesen werden!" BITPIX not 8, 16 or 32
//   "Bild hat ungültige Größe (nicht 10x10 ... 14000x14000)!"      size or layer count out of range
//   "Nicht genügend Speicherplatz vorhanden!"                      samples do not fit in memory
//   "Unerwarteter Fehler: Code 00011" / "... 00012"                header / observation record in use
// A file shorter than its header promises still opens: samples it does not
// hold are 0, and the number of rows it lacks goes to `warnings` (when given).
// Progress is reported as "FITS öffnen".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/formats/byte_source.h"
#include "core/formats/read_warnings.h"
#include "core/image/picture.h"

// True when the bytes start like a FITS file: the card "SIMPLE  =".
bool LooksLikeFits(const std::uint8_t* data, std::size_t size);

// Reads the file at `path` into `picture`, which must hold no samples yet.
void ReadFitsFile(const std::string& path, CPicture& picture, ReadWarnings* warnings = nullptr);

// The same from bytes in memory (fuzzing, tests); `sourcePath` becomes the
// picture's source path.
void ReadFitsMemory(const void* data, std::size_t size, const std::string& sourcePath, CPicture& picture,
                    ReadWarnings* warnings = nullptr);

// From any byte source (positional reads: a 32-bit plane is read twice).
void ReadFits(ByteSource& source, const std::string& sourcePath, CPicture& picture, ReadWarnings* warnings = nullptr);

// The headers of the HDU ReadFitsFile takes the image from, as their whole
// blocks of cards: the primary header, followed by the extension's when the
// image lies in one (a tile-compressed image too), so that a reader of further
// keywords can let the extension's cards follow the primary's. Empty when the
// file cannot be read or holds no image.
std::string ReadFitsImageHeaders(const std::string& path);

// Rows of a plain (uncompressed) FITS image read without the rest of the
// file: the samples are exactly those ReadFitsFile gives the picture. Data
// that is mapped over its extremes (32-bit integers, floating point, scaled
// values) is scanned once, at the first read, for them.
class FitsRowReader {
public:
    // Reads and checks the header of the file at `path`; throws
    // CTextException with ReadFitsFile's messages. A compressed image opens
    // too, but its rows cannot be read here (IsPlain() is false).
    explicit FitsRowReader(const std::string& path);
    ~FitsRowReader();
    FitsRowReader(const FitsRowReader&) = delete;
    FitsRowReader& operator=(const FitsRowReader&) = delete;

    bool IsPlain() const;
    // The picture ReadFitsFile makes of the file, without samples: type,
    // size, layers, names, pixel size, and everything else the header holds
    // (observation record, comments, mosaic, capture cards, zero point,
    // display parameters); not the conversion of mapped data.
    const CPicture& Shape() const;
    std::int32_t ZeroPoint() const;

    // Picture rows first … first + count − 1 of plane `plane` (a layer, or
    // the overlay) into rows[0 … count − 1], each as wide as the picture.
    // False when the range lies outside the picture, the data is compressed
    // or the file cannot be opened any more.
    bool ReadRows(int plane, int first, int count, Sample* const* rows);
    // Rows read so far that the file does not hold completely (they read as 0).
    long long MissingRows() const;
    // Planes the file holds data for (the overlay of a file without it reads as 0).
    int PlanesInFile() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
