#pragma once
// cfitsio, loaded when the first tile-compressed image is opened. Linked
// normally, the library brings some forty others with it (curl, gnutls,
// Kerberos, LDAP …) that every start of the program would have to load and
// relocate, a few milliseconds each time, although only compressed files
// need it.
//
// The table's members carry the library's short function names, so the long
// names of fitsio.h, which are macros for them, work on it unchanged:
//   const CfitsioLibrary& fits = Cfitsio();
//   fits.fits_read_img(...)   // is fits.ffgpv(...)

#include <fitsio.h>

// Every function the program calls, once: the table's members and the
// names looked up when the library is loaded both come from this list.
#define VELORIUM_CFITSIO_FUNCTIONS(X)                                                                          \
    X(ffomem) X(ffclos) X(ffmahd) X(fits_is_compressed_image) X(fits_is_reentrant) X(ffgipr) X(ffgkyj) \
        X(ffgkyjj) X(ffgkys) X(ffgnrwll) X(ffghadll) X(ffgcno) X(ffgtclll) X(ffgdesll) X(ffpscl) X(ffgpv)

struct CfitsioLibrary {
#define VELORIUM_CFITSIO_MEMBER(name) decltype(&::name) name;
    VELORIUM_CFITSIO_FUNCTIONS(VELORIUM_CFITSIO_MEMBER)
#undef VELORIUM_CFITSIO_MEMBER
};

// The loaded library (once per process, thread-safe). Throws CTextException
// "Komprimierte FITS-Dateien können nicht gelesen werden: …" naming the
// library when it is not installed or lacks a function.
const CfitsioLibrary& Cfitsio();
