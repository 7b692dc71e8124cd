/*
 * Works out how a picture is placed on a printed page. ComputePrintLayout takes PrintSettings and
 * PrintPage and chooses grey or colour output, the zoom, the printed size and the offset. It then
 * asks PrintTiles for the tiles. PrintTiles crosses the Spans of the page height with the Spans of
 * the page width, so both axes use the same one-dimensional pass.
 */
#include "core/display/print_layout.h"

#include <algorithm>

namespace {
// Start positions of the tiles along one side. The step is kept at least one
// pixel: an overhang as large as the tile would never reach the page's end.
std::vector<std::pair<int, int>> Spans(int length, int tile, int overlap) {
    std::vector<std::pair<int, int>> spans;
    if (length <= 0) return spans;
    // A tile longer than the side shrinks to the side: a tile of 1000 on a side of 600 gives the
    // single span (0, 600).
    tile = std::clamp(tile, 1, length);
    int start = 0;
    for (;;) {
        const int end = std::min(start + tile, length);
        spans.emplace_back(start, end);
        if (end >= length) break;
        // With length 2500, tile 1000 and overlap 20, this gives (0, 1000), (980, 1980) and (1960,
        // 2500). The last span stops at the page's end.
        start = std::max(end - overlap, start + 1);
    }
    return spans;
}
}  // namespace

std::vector<PrintTile> PrintTiles(int pageWidth, int pageHeight, int tileWidth, int tileHeight, int overlapX,
                                  int overlapY) {
    std::vector<PrintTile> tiles;
    // Rows form the outer loop, so the tiles come out row by row from top to bottom.
    for (auto [top, bottom] : Spans(pageHeight, tileHeight, overlapY))
        for (auto [left, right] : Spans(pageWidth, tileWidth, overlapX)) tiles.push_back({left, top, right, bottom});
    return tiles;
}

PrintLayout ComputePrintLayout(const PrintSettings& s, const PrintPage& page, int w, int h) {
    PrintLayout l;
    l.grey = s.colour == PrintSettings::Colour::Grey ||
             (s.colour == PrintSettings::Colour::Automatic && page.monochrome);
    const double aspect = page.dpiX / page.dpiY;
    switch (s.scale) {
    case PrintSettings::Scale::Automatic: {
        float zx, zy;
        if (s.numericSize) {
            zx = float(s.sizeXmm / 25.4 * page.dpiX / w);
            zy = float(s.sizeYmm / 25.4 * page.dpiY / h);
        } else {
            zx = float(page.width) / float(w);
            zy = float(page.height) / float(h);
        }
        // Keeps the smaller zoom so the picture fits both ways, and keeps zx = zy × aspect. With
        // aspect 2, zx 4 and zy 3, zy × aspect is 6 ≥ 4, so zy becomes 2.
        if (zx <= zy * aspect) zy = float(zx / aspect);
        else zx = float(zy * aspect);
        l.zoomX = zx;
        l.zoomY = zy;
        break;
    }
    case PrintSettings::Scale::OnePixel: l.zoomX = l.zoomY = 1.0f; break;
    case PrintSettings::Scale::FourPixels: l.zoomX = l.zoomY = 2.0f; break;
    }
    // The 0.001 keeps a product that should be a whole number from truncating to one less.
    l.imageWidth = int(w * double(l.zoomX) + 0.001);
    l.imageHeight = int(h * double(l.zoomY) + 0.001);
    if (s.numericPlacement) {
        // 25.4 mm per inch, rounded to nearest for positive offsets: 100 mm at 300 dpi is 1181.1,
        // which gives 1181.
        l.offsetX = int(s.offsetXmm / 25.4 * page.dpiX + 0.5);
        l.offsetY = int(s.offsetYmm / 25.4 * page.dpiY + 0.5);
    } else {
        // Grid cells run row by row: position 5 is column 2, row 1, so the picture sits at the
        // right edge, centred vertically. A picture larger than the page gives a negative free
        // space and offset.
        const int column = std::clamp(s.gridPosition, 0, 8) % 3, row = std::clamp(s.gridPosition, 0, 8) / 3;
        const int freeX = page.width - l.imageWidth, freeY = page.height - l.imageHeight;
        l.offsetX = column == 0 ? 0 : column == 1 ? freeX / 2 : freeX;
        l.offsetY = row == 0 ? 0 : row == 1 ? freeY / 2 : freeY;
    }
    l.tiles = PrintTiles(page.width, page.height, s.tileWidth, s.tileHeight, s.overlapX, s.overlapY);
    return l;
}
