#pragma once
// Layout of one printed page: the zoom in each direction, where the picture
// lies on the page and the tiles in which it is rendered. The page is
// covered by tiles of at most the tile size that overlap by the tile
// overhang, so that a printer driver never gets one huge bitmap.

#include <vector>

// The page-setup values; kept in memory while the program runs.
struct PrintSettings {
    enum class Colour { Automatic, Colour, Grey };      // "Automatisch Farbwahl", "Farbig", "S / W"
    enum class Scale { Automatic, OnePixel, FourPixels };  // "Automatische Größe", 1 or 4 printer pixels
    bool numericPlacement = false;  // "Numerisch" instead of the 3 × 3 grid
    int gridPosition = 4;           // 0 top-left … 8 bottom-right
    int offsetXmm = 0, offsetYmm = 0;   // page corner to picture corner, -1000 … 1000
    bool numericSize = false;       // "Numerisch" instead of "( größtmöglich )"
    int sizeXmm = 100, sizeYmm = 100;   // 10 … 1000
    int tileWidth = 1000, tileHeight = 1000;   // 100 … 1000 printer pixels
    int overlapX = 20, overlapY = 20;          // 0 … 100
    Colour colour = Colour::Automatic;
    Scale scale = Scale::Automatic;
};

// The printable area in printer pixels and the printer's resolution.
struct PrintPage {
    int width = 0, height = 0;
    double dpiX = 300, dpiY = 300;
    bool monochrome = false;  // the printer reports two colours
};

struct PrintTile {
    int left, top, right, bottom;  // page pixels, right and bottom exclusive
    bool operator==(const PrintTile&) const = default;
};

struct PrintLayout {
    float zoomX = 1, zoomY = 1;
    int imageWidth = 0, imageHeight = 0;  // printed size in printer pixels
    int offsetX = 0, offsetY = 0;         // page position of the picture's top-left corner
    bool grey = false;
    std::vector<PrintTile> tiles;         // row by row, top to bottom
};

PrintLayout ComputePrintLayout(const PrintSettings& settings, const PrintPage& page, int pictureWidth,
                               int pictureHeight);
// The tiles alone: rows from y = 0 to the page height, each row ending at
// min(y + tile, page) and the next starting there minus the overlap; columns likewise.
std::vector<PrintTile> PrintTiles(int pageWidth, int pageHeight, int tileWidth, int tileHeight, int overlapX,
                                  int overlapY);
