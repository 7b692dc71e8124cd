#pragma once
// Differential photometry over a series of exposures: a target star, 1 … 10
// comparison stars and optional check stars are measured in every exposure
// (series_photometry.h), followed from exposure to exposure by a tracker, and
// the target's light is given relative to the sum of the comparison stars:
//   rel = F_target / Σ F_comp,   σ_rel / rel = √((σ_T/F_T)² + Σσ_C² / (ΣF_C)²),
//   Δm = −2.5·log10(rel),        σ_Δm = 2.5/ln 10 · σ_rel / rel.
// Each exposure gets its mid-exposure JD (UTC), and with the target's
// coordinates its BJD_TDB, and with the site as well its airmass.
//
// Nothing is dropped silently: a row that cannot give a relative flux says
// why in its flags (German texts), and so does a row whose numbers are
// doubtful (saturation, a comparison star that strays from the others).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/astro_time.h"
#include "core/analysis/exposure_header.h"
#include "core/analysis/series_photometry.h"
#include "core/analysis/star_tracking.h"

enum class StarRole { Target, Comparison, Check };

struct SeriesStar {
    StarRole role = StarRole::Comparison;
    std::string name;      // "Ziel", "V1", "K1" … when empty
    double x = 0.0, y = 0.0;  // in the first exposure (after sorting by time)
};

struct LightCurveOptions {
    ApertureGeometry aperture;
    CcdParams ccd;                        // used where the header gives nothing
    // Given explicitly by the user: win over the header's GAIN and RDNOISE.
    std::optional<double> gain, readNoise;
    std::optional<SkyPosition> target;    // for BJD_TDB and airmass
    std::optional<ObserverSite> site;     // overrides the header's site
    // How the stars are followed: registration against the first exposure
    // (falls back to re-centring per exposure) or re-centring alone.
    TrackingMode tracking = TrackingMode::Register;
    RegisterOptions registration;
    RecentringOptions recentring;
    double straySigma = 5.0;  // a comparison star further off its median ratio is flagged
};

// Where the exposures come from: files, or pictures already open.
class ExposureSource {
public:
    virtual ~ExposureSource() = default;
    virtual int Count() const = 0;
    virtual std::string Name(int index) const = 0;
    // The header values alone (cheap; used to sort by time).
    virtual ExposureHeader Header(int index) const = 0;
    // The picture of exposure `index`: either `scratch` filled, or a picture the
    // source keeps. Throws CTextException when it cannot be read. Called from a
    // worker thread while the previous exposure is measured.
    virtual const CPicture& Load(int index, CPicture& scratch) const = 0;
};

// Exposure files, read by their ending.
class FileExposureSource : public ExposureSource {
public:
    explicit FileExposureSource(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    int Count() const override { return int(m_paths.size()); }
    std::string Name(int index) const override { return m_paths[std::size_t(index)]; }
    ExposureHeader Header(int index) const override;
    const CPicture& Load(int index, CPicture& scratch) const override;

private:
    std::vector<std::string> m_paths;
};

struct LightCurveRow {
    std::string name;
    std::optional<double> jd, bjd, airmass;
    std::vector<StarMeasurement> stars;  // in the order of LightCurve::stars
    std::optional<double> relFlux, relFluxError, diffMag, diffMagError;
    std::vector<std::string> flags;  // German reasons
};

struct LightCurve {
    std::vector<SeriesStar> stars;
    std::vector<LightCurveRow> rows;   // sorted by time; rows without a time last
    std::vector<std::string> notes;    // about the whole series (German)
    bool hasBjd = false;
};

// Rejects what cannot give a light curve at all (no target, no or more than
// ten comparison stars, a bad aperture): the German message, else empty.
std::string CheckLightCurveSetup(const std::vector<SeriesStar>& stars, const LightCurveOptions& options);

// Measures the series. `tracker` null: the one options.tracking names.
// Progress is reported as "Lichtkurve"; `cancelled`, when given, is polled
// between exposures. Throws CTextException for a setup CheckLightCurveSetup rejects.
LightCurve MeasureLightCurve(const ExposureSource& source, std::vector<SeriesStar> stars,
                             const LightCurveOptions& options, StarTracker* tracker = nullptr,
                             const std::function<bool()>& cancelled = {});

// The default name of the n-th star (0-based) of a role: "Ziel", "V1", "K1".
std::string DefaultStarName(StarRole role, int n);

// CSV: '#' lines with the series notes, a header line, one row per exposure:
// file, jd_utc_mid, bjd_tdb, airmass, target_flux, target_sky, <comp>_flux …,
// <check>_flux …, rel_flux, diff_mag, mag_err, flags.
std::string LightCurveCsv(const LightCurve& curve);
