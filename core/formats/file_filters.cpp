/*
 * Builds the filter lists of the open and export dialogs as plain data. OpenFileFilters fills the
 * camera raw entry from CameraRawEndings, then appends a combined entry holding every pattern
 * listed before it, then the all-files entry.
 */
#include "core/formats/file_filters.h"

std::vector<FileFilter> OpenFileFilters(const std::string& allFilesText) {
    std::vector<FileFilter> list = {
        {"FITS file", {"*.fts", "*.fit", "*.fits", "*.fz"}},
        {"OES-Astro file", {"*.ast"}},
        {"SBIG-Astro file", {"*.st4", "*.st5", "*.st6", "*.st7", "*.st8", "*.st9", "*.stx"}},
        {"BMP file", {"*.bmp", "*.dib", "*.rle"}},
        {"JPEG file", {"*.jpg", "*.jpeg", "*.jif"}},
        {"PNG file", {"*.png"}},
        {"PICT file", {"*.pct"}},
        {"TIFF file", {"*.tif", "*.eps"}},
        {"TARGA file", {"*.tga"}},
        {"Windows Metafile", {"*.wmf"}},
        {"Windows Enhanced Metafile", {"*.emf"}},
        {"PCX file", {"*.pcx"}},
        {"Portable Greymap File", {"*.pgm"}},
        {"Kamera-Rohdaten", {}},
    };
    // At this point list.back() is still "Kamera-Rohdaten"; each ending gets a star in front, so
    // ".cr2" becomes "*.cr2".
    for (const std::string& ending : CameraRawEndings()) list.back().patterns.push_back("*" + ending);
    // The combined entry is built after the raw patterns are in place, so it includes them; it
    // follows 14 format entries and so lands at index 14, which is kPreselectedOpenFilter, and
    // adding a format shifts it.
    FileFilter all{"Alle unterstützten Grafikformate", {}};
    for (const FileFilter& f : list) all.patterns.insert(all.patterns.end(), f.patterns.begin(), f.patterns.end());
    list.push_back(all);
    list.push_back({allFilesText, {"*.*"}});
    return list;
}

std::vector<std::string> CameraRawEndings() {
    return {".cr2", ".cr3", ".crw", ".nef", ".nrw", ".arw", ".srf", ".sr2", ".raf", ".orf",
            ".rw2", ".pef", ".dng", ".srw", ".erf", ".3fr", ".iiq", ".mef", ".mos", ".kdc"};
}

std::vector<FileFilter> ExportFileFilters() {
    return {
        {"Windows Bitmap", {"*.bmp"}},
        {"JPEG File", {"*.jpg"}},
        {"PNG File", {"*.png"}},
        {"TIFF File", {"*.tif"}},
    };
}
