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
    };
    FileFilter all{"Alle unterstützten Grafikformate", {}};
    for (const FileFilter& f : list) all.patterns.insert(all.patterns.end(), f.patterns.begin(), f.patterns.end());
    list.push_back(all);
    list.push_back({allFilesText, {"*.*"}});
    return list;
}

std::vector<FileFilter> ExportFileFilters() {
    return {
        {"Windows Bitmap", {"*.bmp"}},
        {"JPEG File", {"*.jpg"}},
        {"PNG File", {"*.png"}},
        {"TIFF File", {"*.tif"}},
    };
}
