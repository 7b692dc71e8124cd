#pragma once
// Error handling shared by the 16-bit PNG and TIFF reader and writer: libpng
// errors end in the caller's setjmp without printing, warnings and libtiff's
// messages are dropped (failures are seen in the return values).

#include <png.h>
#include <tiffio.h>

#include <cstdarg>

namespace deepraster {

inline void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void PngWarning(png_structp, png_const_charp) {}

inline void SilenceTiff() {
    TIFFSetErrorHandler([](const char*, const char*, va_list) {});
    TIFFSetWarningHandler([](const char*, const char*, va_list) {});
}

}  // namespace deepraster
