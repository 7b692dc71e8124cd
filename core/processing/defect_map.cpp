/*
 * Finds hot and cold pixels in a dark and/or a flat, saves and loads them as a line-based text
 * map, and replaces them in a picture. FindDefects lets MarkOutliers flag each pixel whose value
 * from RuleValues lies outside a median ± sigma band, figured per layer and per filter colour, and
 * ORs the flags of both frames into one mark per pixel. SaveDefectMap writes a signature line, a
 * SIZE line and one H or C line per pixel, which LoadDefectMap reads back, checks and sorts by row
 * and then column. ApplyDefectMap works only on a picture of the map's size, and puts the median
 * of each pixel's unflagged same-colour neighbours in its place.
 */
#include "core/processing/defect_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "core/common/text_exception.h"
#include "core/processing/row_parallel.h"

namespace {

// The sample classes of a layer: one, or the three filter colours of a mosaic.
int ClassOf(const CPicture& p, int x, int y) {
    return p.Bayer().IsSet() ? p.Bayer().ColourAt(x, y, p.Header().height) : 0;
}

// Reorders v in place. For an even count, nth_element leaves every element before h no greater
// than v[h], so the largest of them is the lower middle value: {4, 1, 3, 2} gives h = 2, v[h] = 3,
// lower half {1, 2}, median 2.5. Empty input gives 0.
double MedianOf(std::vector<double>& v) {
    if (v.empty()) return 0.0;
    const std::size_t h = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + h, v.end());
    const double upper = v[h];
    if (v.size() % 2) return upper;
    return (*std::max_element(v.begin(), v.begin() + h) + upper) / 2.0;
}

// What the sigma rule looks at: a dark's samples as they are; a flat's
// samples relative to the median of their neighbours of the same colour
// (s / m − 1 in physical values), so that vignetting and dust shadows,
// which change slowly, do not count as cold pixels.
std::vector<double> RuleValues(const CPicture& p, int layer, bool relative) {
    const PictureHeader& h = p.Header();
    std::vector<double> v(std::size_t(h.width) * h.height);
    Sample* const* rows = h.layers[layer];
    if (!relative) {
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) v[std::size_t(y) * h.width + x] = rows[y][x];
        return v;
    }
    const bool mosaic = p.Bayer().IsSet();
    // With a mosaic, same-colour neighbours lie in a 5 × 5 window, otherwise in a 3 × 3 one; 24,
    // the size of `around`, is 5 × 5 less the centre.
    const int r = mosaic ? 2 : 1;
    const double zero = p.ZeroPoint();
    velorium::ForEachRow(0, h.height, [&](int y) {
        double around[24];
        for (int x = 0; x < h.width; ++x) {
            const int c = ClassOf(p, x, y);
            int n = 0;
            for (int yy = std::max(0, y - r); yy <= std::min(h.height - 1, y + r); ++yy)
                for (int xx = std::max(0, x - r); xx <= std::min(h.width - 1, x + r); ++xx)
                    if ((xx != x || yy != y) && (!mosaic || ClassOf(p, xx, yy) == c)) around[n++] = rows[yy][xx] + zero;
            std::vector<double> neighbours(around, around + n);
            const double m = MedianOf(neighbours);
            // A neighbour median of zero or below gives 0 and avoids the division; s = 900 and m =
            // 1000 give −0.1.
            v[std::size_t(y) * h.width + x] = m > 0.0 ? (rows[y][x] + zero) / m - 1.0 : 0.0;
        }
    }, 0);
    return v;
}

// Marks the outliers of every layer and colour of `p` in `marks` (1 hot, 2 cold).
void MarkOutliers(const CPicture& p, const DefectOptions& o, bool relative, std::vector<std::uint8_t>& marks) {
    const PictureHeader& h = p.Header();
    const int classes = p.Bayer().IsSet() ? 3 : 1;
    for (int l = 0; l < h.layerCount; ++l) {
        const std::vector<double> rule = RuleValues(p, l, relative);
        std::vector<std::vector<double>> values(classes);
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) values[ClassOf(p, x, y)].push_back(rule[std::size_t(y) * h.width + x]);
        std::vector<double> lo(classes), hi(classes);
        for (int c = 0; c < classes; ++c) {
            std::vector<double>& v = values[c];
            const double median = MedianOf(v);
            // Once the median is known, v is overwritten by the absolute deviations, so the next
            // MedianOf yields the median absolute deviation.
            for (double& s : v) s = std::fabs(s - median);
            // At least one count in a dark; relative values have no such floor.
            const double sigma = relative ? 1.4826 * MedianOf(v) : std::max(1.4826 * MedianOf(v), 1.0);
            // 1.4826 × MAD estimates a normal spread; median 100, MAD 4 and sigmaHot 5 give sigma
            // ≈ 5.93 and hi ≈ 129.65.
            lo[c] = median - o.sigmaCold * sigma;
            hi[c] = median + o.sigmaHot * sigma;
        }
        for (int y = 0; y < h.height; ++y)
            for (int x = 0; x < h.width; ++x) {
                const int c = ClassOf(p, x, y);
                const double s = rule[std::size_t(y) * h.width + x];
                std::uint8_t& m = marks[std::size_t(y) * h.width + x];
                // Marks are ORed over layers and over dark and flat, so one pixel can carry both
                // bits.
                if (s > hi[c]) m |= 1;
                else if (s < lo[c]) m |= 2;
            }
    }
}

// Reports the 1-based line number counted by LoadDefectMap.
[[noreturn]] void Damaged(const std::string& path, int line) {
    throw CTextException("Die Fehlerpixelkarte ist beschädigt (Zeile " + std::to_string(line) + "): " + path);
}

// Reads `count` integers from offset `from`, with spaces or tabs before each; anything left other
// than spaces, tabs or '\r' fails. For "SIZE 10 20", offset 4 (the keyword's length) gives 10 and
// 20.
bool ParseInts(const std::string& text, std::size_t from, int* out, int count) {
    const char* p = text.data() + from;
    const char* end = text.data() + text.size();
    for (int i = 0; i < count; ++i) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        const auto r = std::from_chars(p, end, out[i]);
        if (r.ec != std::errc()) return false;
        p = r.ptr;
    }
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    return p == end;
}

}  // namespace

int DefectMap::HotCount() const {
    return int(std::count_if(pixels.begin(), pixels.end(), [](const DefectPixel& d) { return d.hot; }));
}

DefectMap FindDefects(const CPicture* dark, const CPicture* flat, const DefectOptions& o) {
    // An unallocated frame counts as absent; with neither frame the map stays empty at size 0 × 0.
    if (dark && !dark->IsAllocated()) dark = nullptr;
    if (flat && !flat->IsAllocated()) flat = nullptr;
    // The dark sets the map's size when there is one; a flat of another size is then skipped.
    const CPicture* size = dark ? dark : flat;
    DefectMap map;
    if (!size) return map;
    const PictureHeader& h = size->Header();
    map.width = h.width;
    map.height = h.height;
    std::vector<std::uint8_t> marks(std::size_t(h.width) * h.height, 0);
    if (dark) MarkOutliers(*dark, o, false, marks);
    if (flat && flat->Header().width == h.width && flat->Header().height == h.height)
        MarkOutliers(*flat, o, true, marks);
    // A pixel with both bits set is listed as hot.
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x)
            if (const std::uint8_t m = marks[std::size_t(y) * h.width + x]) map.pixels.push_back({x, y, (m & 1) != 0});
    return map;
}

void SaveDefectMap(const std::string& path, const DefectMap& map) {
    namespace fs = std::filesystem;
    std::ostringstream text;
    text << "# VeloriumXP: hot (H) and cold (C) pixels, x y from 0 at the top left\n";
    text << "VELORIUM-DEFECTS 1\nSIZE " << map.width << ' ' << map.height << '\n';
    for (const DefectPixel& d : map.pixels) text << (d.hot ? "H " : "C ") << d.x << ' ' << d.y << '\n';
    const fs::path target(path);
    std::random_device random;
    // The text goes to a hidden file in the target's directory under a random name. Only after its
    // flush succeeds is it renamed over the target, so a failed write leaves the target as it was
    // and removes the temporary file.
    const fs::path temp = target.parent_path() / ("." + target.filename().string() + "." + std::to_string(random()) + ".tmp");
    const std::string failed = "Die Fehlerpixelkarte konnte nicht gespeichert werden: " + path;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw CTextException(failed);
        out << text.str();
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            throw CTextException(failed);
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        throw CTextException(failed);
    }
}

DefectMap LoadDefectMap(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CTextException("Die Fehlerpixelkarte konnte nicht geöffnet werden: " + path);
    DefectMap map;
    std::string line;
    int number = 0;
    bool signature = false, size = false;
    while (std::getline(in, line)) {
        ++number;
        // '#' starts a comment anywhere on a line; trailing spaces, tabs and '\r' go too, and
        // lines then empty are skipped.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
        if (line.empty()) continue;
        int v[2];
        // The first remaining line must be the signature with version 1, the next the SIZE line
        // within the picture limits, and each line after that H or C with x and y inside that
        // size. Offset 16 is the signature's length.
        if (!signature) {
            if (line.rfind("VELORIUM-DEFECTS", 0) != 0 || !ParseInts(line, 16, v, 1) || v[0] != 1)
                throw CTextException("Die Datei ist keine Fehlerpixelkarte: " + path);
            signature = true;
        } else if (!size) {
            if (line.rfind("SIZE", 0) != 0 || !ParseInts(line, 4, v, 2) || v[0] < kMinPictureSize ||
                v[0] > kMaxPictureSize || v[1] < kMinPictureSize || v[1] > kMaxPictureSize)
                Damaged(path, number);
            map.width = v[0];
            map.height = v[1];
            size = true;
        } else {
            if ((line[0] != 'H' && line[0] != 'C') || !ParseInts(line, 1, v, 2) || v[0] < 0 || v[0] >= map.width ||
                v[1] < 0 || v[1] >= map.height)
                Damaged(path, number);
            map.pixels.push_back({v[0], v[1], line[0] == 'H'});
        }
    }
    // A file ending before its SIZE line is rejected like one with a wrong signature.
    if (!size) throw CTextException("Die Datei ist keine Fehlerpixelkarte: " + path);
    // Sorted by y, then x; duplicate entries are kept.
    std::sort(map.pixels.begin(), map.pixels.end(),
              [](const DefectPixel& a, const DefectPixel& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return map;
}

std::string DefectMapMismatch(const CPicture& picture, const DefectMap& map) {
    const PictureHeader& h = picture.Header();
    if (h.width == map.width && h.height == map.height) return {};
    return "Die Fehlerpixelkarte (" + std::to_string(map.width) + " × " + std::to_string(map.height) +
           ") passt nicht zur Bildgröße " + std::to_string(h.width) + " × " + std::to_string(h.height) + "!";
}

int ApplyDefectMap(CPicture& picture, const DefectMap& map) {
    // A picture that is unallocated or of another size is left unchanged and 0 is returned.
    if (!picture.IsAllocated() || !DefectMapMismatch(picture, map).empty()) return 0;
    const PictureHeader& h = picture.Header();
    std::vector<std::uint8_t> bad(std::size_t(h.width) * h.height, 0);
    // Flagged pixels are excluded as sources, so one defect never fills in for another.
    for (const DefectPixel& d : map.pixels) bad[std::size_t(d.y) * h.width + d.x] = 1;
    const bool mosaic = picture.Bayer().IsSet();
    const int reach = mosaic ? 2 : 1;
    int replaced = 0;
    for (int l = 0; l < h.layerCount; ++l) {
        Sample** rows = h.layers[l];
        std::vector<Sample> values(map.pixels.size());
        std::vector<char> found(map.pixels.size(), 0);
        // Every replacement is read from unreplaced samples: compute all, then write.
#pragma omp parallel for schedule(dynamic, 256)
        for (std::size_t i = 0; i < map.pixels.size(); ++i) {
            const DefectPixel& d = map.pixels[i];
            const int colour = ClassOf(picture, d.x, d.y);
            int n = 0;
            int v[24];
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int x = d.x + dx, y = d.y + dy;
                    if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= h.width || y >= h.height) continue;
                    if (bad[std::size_t(y) * h.width + x] || (mosaic && ClassOf(picture, x, y) != colour)) continue;
                    v[n++] = rows[y][x];
                }
            // With no usable neighbour the pixel keeps its value and is not counted.
            if (n == 0) continue;
            std::sort(v, v + n);
            // twice holds twice the median, so the halving below rounds half away from zero: {10,
            // 13} gives 23 and then 12, and −23 gives −12.
            const int twice = n % 2 ? 2 * v[n / 2] : v[n / 2 - 1] + v[n / 2];
            values[i] = Sample(twice >= 0 ? (twice + 1) / 2 : -((-twice + 1) / 2));
            found[i] = 1;
        }
        for (std::size_t i = 0; i < map.pixels.size(); ++i)
            if (found[i]) {
                rows[map.pixels[i].y][map.pixels[i].x] = values[i];
                // Counted in the first layer only, so a pixel fixed in several layers counts once.
                if (l == 0) ++replaced;
            }
    }
    // The samples have changed, so the cached histogram is out of date.
    picture.InvalidateHistogram();
    return replaced;
}
