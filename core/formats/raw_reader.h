#pragma once
// Camera raw files (DSLR and mirrorless: CR2, CR3, NEF, ARW, RAF, ORF, RW2,
// PEF, DNG, …) through LibRaw. The picture is the sensor's raw mosaic of the
// visible area as the camera recorded it: no black subtraction, no white
// balance, no colour matrix, no gamma, so that darks and flats calibrate it
// as they would a FITS exposure. Values 0 … 65535 are stored with zero point
// 32768 (sample = value − 32768), as unsigned FITS data are.
//
// A Bayer sensor's pattern goes with the picture (Bayer()); an X-Trans
// sensor (6 × 6 pattern) opens as its grey raw mosaic without a Bayer pattern
// (a comment line says so), since the program's debayering knows 2 × 2
// cells only. Exposure time, date and time of the exposure, camera maker
// and model, ISO and black level go into the observation record.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/image/picture.h"

// Reads `path`; throws CTextException with a German message for files that
// cannot be opened, are damaged or cut short, or hold no raw mosaic.
void ReadRawFile(const std::string& path, CPicture& picture);

// The first bytes of a file are those of a camera raw container: TIFF (most
// makers and DNG), Olympus, Panasonic, Fuji or the ISO media box of CR3.
bool LooksLikeCameraRaw(const std::uint8_t* data, std::size_t size);

// The same from a block in memory (tests and fuzzing).
void ReadRawMemory(const void* data, std::size_t size, const std::string& sourcePath, CPicture& picture);
