#pragma once
// FITS writer: a CPicture as a FITS file of 16-bit integer samples with this
// program's own keywords. The display parameters written are the ones the
// user sees: the caller passes the working set of the current view's
// renderer, or the picture's stored set where there is no renderer.
//
// Header cards, in this order (each brought to 80 bytes; every character
// outside 0x20 … 0x7E becomes one blank):
//   SIMPLE, BITPIX 16, NAXIS (2 for a grey picture without overlay, else 3),
//   NAXIS1, NAXIS2, NAXIS3 (layers + overlay; only with NAXIS 3), BZERO (the
//   picture's zero point: 0 for the program's own pictures, 32768 for
//   unsigned camera data), BSCALE 1, DATE-OBS, TIME-OBS, STARTIME, JULIAN, EXPTIME, ABSTEMP,
//   PIXWIDTH, PIXHEIGH (µm), LONGITUD, LATITUDE, CIMGTYPE (type keyword,
//   unquoted), COVERLAY (YES/NO, unquoted),
//   BLACKVAL/WHITEVAL (grey) or BLACKVR…WHITEVB (other types),
//   the capture cards the picture holds (OBJECT … ROWORDER, see
//   fits_header_cards.h; none for the program's own pictures),
//   WEIGHTR/G/B, EXPONENT, one COMMENT per comment line,
//   LRGBBIAL/R/G/B (LRGB only), LAYERNnn and MLAYERnn (user-defined only),
//   the compatibility block (RGB: PARAM01…PARAM05; grey: the hexadecimal
//   lines "0000"…"0004", a 160-byte binary header spelt in hex), END.
// Data: one plane per layer, the overlay last, rows top to bottom (bottom to
// top for a picture read with ROWORDER = 'BOTTOM-UP'), each sample
// big-endian, padded with zeros to a multiple of 2880 bytes.
//
// FitsWriteOptions change two things for files meant for other programs:
//   standardHeader: every value in the standard's syntax: CIMGTYPE and
//     COVERLAY quoted, MLAYER factors as a string, DATE-OBS in ISO form,
//     CCD-TEMP and XPIXSZ/YPIXSZ beside ABSTEMP and PIXWIDTH/PIXHEIGH, and
//     the compatibility block (PARAM01…05, the hexadecimal lines) left out:
//     its values travel in the named cards.
//   floatSamples: BITPIX −32, each sample written as its physical value
//     (sample + zero point), BZERO 0.
//
// Parameters the set does not hold are written as neutral values that read
// back as "none": black and white 0 (a file with red black and white 0
// stores no levels, so the display scales itself), weights 1.0 (what "no
// weights" means), exponent 1.0. Without a matrix no MLAYER cards are
// written and the reader takes the default matrix.

#include <cstddef>
#include <functional>
#include <string>

#include "core/image/picture.h"

// Where the bytes go; Write throws CTextException when they cannot be written.
struct FitsWriteOptions {
    bool standardHeader = false;
    bool floatSamples = false;
};

class FitsByteSink {
public:
    virtual ~FitsByteSink() = default;
    virtual void Write(const void* data, std::size_t size) = 0;
};

// The header blocks (a multiple of 2880 bytes) for `picture` and `params`.
// Throws "Unerwarteter Fehler: Code 00051" when the picture has no samples.
std::string BuildFitsHeader(const CPicture& picture, const ChannelParams& params, const FitsWriteOptions& options = {});

// Header, samples and padding to `sink`, with progress "FITS schreiben".
// Throws "Unerwarteter Fehler: Code 00051" (no samples) or "… 00052" (no
// observation record) before writing anything.
void WriteFits(const CPicture& picture, const ChannelParams& params, FitsByteSink& sink,
               const FitsWriteOptions& options = {});

// The rows to write, a strip at a time: fills rows[0 … count − 1] with
// pointers to picture rows first … first + count − 1 of plane `plane` (a
// layer, or the overlay last), each as wide as the picture. The pointers
// need to stay valid only until the next call.
using FitsRowSupply = std::function<void(int plane, int first, int count, const Sample** rows)>;

// WriteFits for a picture whose samples come from `supply` rather than from
// its own memory: `description` gives everything else (it needs no samples),
// so a file can be written while its rows are read from elsewhere.
void WriteFitsRows(const CPicture& description, const ChannelParams& params, const FitsRowSupply& supply,
                   FitsByteSink& sink, const FitsWriteOptions& options = {});

// SaveFitsFile for rows from `supply` (the description is not changed).
void SaveFitsRowsFile(const std::string& path, const CPicture& description, const ChannelParams& params,
                      const FitsRowSupply& supply, const FitsWriteOptions& options = {});

// Saves to `path`: writes a temporary file beside it and renames it into
// place only when complete, so a failed save leaves an existing file as it
// was. Afterwards the picture's source path is `path` (unless the
// observation record is in use). I/O failures throw
// "Datei konnte nicht angelegt werden!" or "Datei konnte nicht geschrieben werden!".
void SaveFitsFile(const std::string& path, CPicture& picture, const ChannelParams& params,
                  const FitsWriteOptions& options = {});
