#pragma once
// The filter lists of the open, save-as and export dialogs, as data.

#include <string>
#include <vector>

struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;  // "*.fts", …
};

// The open and save-as list: the formats in their order, then "Alle
// unterstützten Grafikformate" (every pattern above it; preselected), then all
// files. `allFilesText` is the toolkit's own text for the last entry.
std::vector<FileFilter> OpenFileFilters(const std::string& allFilesText = "Alle Dateien");
// Index of the preselected entry of OpenFileFilters.
constexpr int kPreselectedOpenFilter = 14;

// The endings of camera raw files (lower case, with the dot).
std::vector<std::string> CameraRawEndings();

// The export list: BMP, JPEG, PNG, TIFF; default extension ".bmp".
std::vector<FileFilter> ExportFileFilters();
constexpr const char* kExportDefaultExtension = "bmp";
