#pragma once
// What the composite builder works on: the lists of exposures with their
// factors and reference points, a dark/flat slot per list, the overlay
// images, and the options of a run. The desktop program's composite dialog
// keeps one of these between runs; the command-line tool fills one from a
// job file. Both hand it to RunComposite (composite_engine.h).

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "core/compositing/align_add.h"
#include "core/compositing/frame_combiner.h"
#include "core/compositing/ref_search.h"
#include "core/image/picture.h"
#include "core/processing/debayer.h"

struct AppSettings;
class CPictureDisplay;

// One exposure: a file, or a picture that is already open (used in place and
// corrected in place; not owned).
struct CompositeEntry {
    std::string file;
    CPicture* picture = nullptr;
    bool enabled = true;
    std::vector<float> factors;  // one per factor column of its list
    std::array<float, 4> x{};    // reference points; the first n are used
    std::array<float, 4> y{};
    // The automatic registration's figures of its stars (0: not registered),
    // for weights by FWHM or star count.
    double fwhm = 0.0;
    int stars = 0;

    RefPoint Point(int i) const { return {x[i], y[i]}; }
};

// Dark and flat correction of one list (meaning as in DarkFlatCorrect).
struct DarkFlatSlot {
    std::string darkPath;
    std::string flatPath;
    bool useDark = false;
    bool useFlat = false;
    bool autoFlatFactor = true;
    std::int32_t addValue = 0;
    float darkDivisor = 1.0f;
    float flatFactor = 10000.0f;
    // Cosmetic correction after dark and flat: the pixels of a defect map
    // (defect_map.h) replaced by the median of their good neighbours.
    std::string defectMapPath;
    bool useDefectMap = false;
    // A bias taken off first, and the dark scaled to each exposure's time
    // (the calibration of a light, series_calibration.h); the divisor does
    // not apply with either.
    std::string biasPath;
    bool useBias = false;
    bool scaleDark = false;

    bool Active() const { return useDark || useFlat || useDefectMap || useBias; }
};

struct CompositeList {
    std::vector<CompositeEntry> entries;
    DarkFlatSlot darkFlat;
};

// An image painted into the composite's overlay through its rendered colours.
struct OverlayEntry : CompositeEntry {
    std::uint16_t filter = OverlayFilterWhite;  // which colours count as inactive
    bool transparent = true;                    // painted colours add to the image instead of replacing it
    // The renderer of an open picture's view; without one the picture is
    // rendered the way a new window would show it.
    const CPictureDisplay* display = nullptr;
};

struct CompositeJob {
    ImageType type = BW_IMAGE;
    std::uint16_t channels = 1;            // N: the type's layer count (user type: the entered count)
    std::vector<std::string> layerNames;   // user-defined type only
    // Colour types: channel lists 0 … N−1, then the overall list (index N).
    // Grey: the overall list alone (index 0).
    std::vector<CompositeList> lists;
    std::vector<OverlayEntry> overlay;
    int referencePoints = 2;  // 1 … 4
    float sizeFactor = 1.0f;  // 0.01 … 100
    bool average = false;
    bool removeArtefacts = false;
    bool removeBorders = true;
    float redRatio = 1.0f, greenRatio = 1.0f, blueRatio = 1.0f;
    std::int32_t memoryMB = 64;  // limit of the artefact rejection's strip buffers
    // How the strip-wise stack combines exposures. The artefact rejection is
    // the default; any other method runs the strip-wise stack even without
    // removeArtefacts.
    CombineOptions combine;
    // RGB composites of one-shot-colour exposures: each exposure (a raw
    // mosaic) is debayered after its dark/flat correction and before it is
    // aligned; reference points stay in the mosaic's coordinates.
    std::optional<DebayerOptions> debayer;

    bool CombinesStripWise() const { return removeArtefacts || combine.method != CombineMethod::Rejection; }
    bool IsGrey() const { return type == BW_IMAGE; }
    int OverallList() const { return IsGrey() ? 0 : channels; }
    // Factor columns of list i: the channel count for the overall list of a
    // colour composite, else 1.
    int FactorCount(int list) const { return !IsGrey() && list == channels ? channels : 1; }
};

// A job of the given type with its empty lists, the options taken from the
// persistent settings, and every dark/flat slot from the dark/flat settings
// with both use flags cleared. userLayers is N for USERDEFINED_IMAGE.
CompositeJob NewCompositeJob(ImageType type, std::uint16_t userLayers, const AppSettings& settings);

// A new entry for list i: enabled, factors 1.0, points at 0.
CompositeEntry NewCompositeEntry(const CompositeJob& job, int list);
