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

struct CfitsioLibrary {
    decltype(&::ffomem) ffomem;
    decltype(&::ffclos) ffclos;
    decltype(&::ffmahd) ffmahd;
    decltype(&::fits_is_compressed_image) fits_is_compressed_image;
    decltype(&::fits_is_reentrant) fits_is_reentrant;
    decltype(&::ffgipr) ffgipr;
    decltype(&::ffgkyj) ffgkyj;
    decltype(&::ffgkyjj) ffgkyjj;
    decltype(&::ffgkys) ffgkys;
    decltype(&::ffgnrwll) ffgnrwll;
    decltype(&::ffghadll) ffghadll;
    decltype(&::ffgcno) ffgcno;
    decltype(&::ffgtclll) ffgtclll;
    decltype(&::ffgdesll) ffgdesll;
    decltype(&::ffpscl) ffpscl;
    decltype(&::ffgpv) ffgpv;
};

// The loaded library (once per process, thread-safe). Throws CTextException
// "Komprimierte FITS-Dateien können nicht gelesen werden: …" naming the
// library when it is not installed or lacks a function.
const CfitsioLibrary& Cfitsio();
