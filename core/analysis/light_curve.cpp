/*
 * Measures a series of exposures, turns it into a differential light curve and writes that curve
 * as CSV. MeasureLightCurve checks the setup with CheckLightCurveSetup, names any unnamed stars
 * and reads every header so it can order the exposures by start time. It then loads pictures on
 * worker threads through LoadQuietly while it measures the previous one. Each readable exposure of
 * the first exposure's size goes through the tracker, then MeasureStar for each star, then
 * Differential for its relative flux and magnitude, and ends up in one LightCurveRow. After the
 * loop, CheckComparisons looks across all rows for a comparison star that varies, and
 * LightCurveCsv formats the finished LightCurve.
 */
#include "core/analysis/light_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <future>
#include <numeric>

#include "core/common/c_locale.h"
#include "core/common/text_exception.h"
#include "core/display/progress.h"
#include "core/formats/format_dispatch.h"

namespace {

// Turns a relative error into magnitudes, σ_Δm = kMagPerLn · σ_rel / rel, which is the derivative
// of 2.5·log10.
constexpr double kMagPerLn = 1.0857362047581294;  // 2.5 / ln 10

// Formats one number with a printf pattern; snprintf cuts off any output longer than 63
// characters.
std::string Format(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

std::string SizeText(int w, int h) { return std::to_string(w) + " × " + std::to_string(h); }

// One loaded exposure: the picture (owned or the source's) or the reader's message.
struct Loaded {
    // Each Loaded owns its own scratch picture, so loads running in parallel never share a buffer;
    // picture may point into it or at a picture the source keeps.
    std::unique_ptr<CPicture> scratch = std::make_unique<CPicture>();
    // Stays null when the load threw; MeasureLightCurve treats that as an unreadable file and
    // gives error as the reason.
    const CPicture* picture = nullptr;
    std::string error;
};

// Runs on a worker thread via std::async; a CTextException or std::exception becomes the error
// text instead of escaping, so one bad file costs only its own row.
Loaded LoadQuietly(const ExposureSource& source, int index) {
    QuietProgressScope mute;  // the reader's own report would end the series'
    Loaded out;
    try {
        out.picture = &source.Load(index, *out.scratch);
    } catch (const CTextException& e) {
        out.error = e.what();
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

// Gain and read noise come from the user's value if given, else the header's, else options.ccd's;
// saturation from options.ccd wins when set, and only otherwise is the header's taken.
CcdParams CcdFor(const LightCurveOptions& options, const ExposureHeader& header) {
    CcdParams ccd = options.ccd;
    ccd.gain = options.gain.value_or(header.gain.value_or(ccd.gain));
    ccd.readNoise = options.readNoise.value_or(header.readNoise.value_or(ccd.readNoise));
    if (!ccd.saturation && header.saturation) ccd.saturation = header.saturation;
    return ccd;
}

// The relative flux and magnitude of one row, or the reason there is none.
void Differential(const LightCurve& curve, LightCurveRow& row) {
    const StarMeasurement* target = nullptr;
    double comp = 0.0, compVar = 0.0;
    std::string missing;
    // Check stars never enter the ratio. Every unmeasured target or comparison star is collected,
    // so the flag names all the missing stars and not just the first.
    for (std::size_t k = 0; k < curve.stars.size(); ++k) {
        const StarMeasurement& m = row.stars[k];
        const StarRole role = curve.stars[k].role;
        if (role == StarRole::Check) continue;
        if (!m.measured) {
            missing += (missing.empty() ? "" : ", ") + curve.stars[k].name;
            continue;
        }
        // Comparison fluxes and their variances are summed; CheckLightCurveSetup allows exactly
        // one target, so target is set whenever every non-check star was measured.
        if (role == StarRole::Target) target = &m;
        else comp += m.flux, compVar += m.fluxError * m.fluxError;
    }
    if (!missing.empty()) {
        row.flags.push_back("Kein relativer Fluss: nicht gemessen: " + missing);
        return;
    }
    // Written as !(comp > 0) so that a NaN sum is caught as well.
    if (!(comp > 0.0)) {
        row.flags.push_back("Kein relativer Fluss: die Vergleichssterne zeigen kein Licht über dem Himmel");
        return;
    }
    // The relative flux is kept even when the target is at or below the sky, since only the
    // logarithm needs a positive ratio; the errors and magnitude stay empty then.
    const double rel = target->flux / comp;
    row.relFlux = rel;
    if (!(target->flux > 0.0)) {
        row.flags.push_back("Keine Magnitude: das Ziel zeigt kein Licht über dem Himmel");
        return;
    }
    // Errors add in quadrature. Example: F_T = 2000 ± 40 with comparisons 5000 ± 50 and 3000 ± 40
    // gives comp = 8000, compVar = 4100, rel = 0.25 and relErr = √(0.02² + 4100/8000²) ≈ 0.02154,
    // so relFluxError ≈ 0.00539, diffMag ≈ 1.505 and diffMagError ≈ 0.0234.
    const double relErr = std::sqrt(std::pow(target->fluxError / target->flux, 2) + compVar / (comp * comp));
    row.relFluxError = rel * relErr;
    row.diffMag = -2.5 * std::log10(rel);
    row.diffMagError = kMagPerLn * relErr;
}

// How one comparison star's share of the comparison light goes from row to
// row, in units of its noise: z per row (NaN where not formed).
std::vector<double> ComparisonDeviations(const LightCurve& curve, std::size_t c, const std::vector<std::size_t>& comps) {
    const std::size_t rows = curve.rows.size();
    std::vector<double> ratio(rows, NAN), sigma(rows, NAN), z(rows, NAN);
    for (std::size_t r = 0; r < rows; ++r) {
        const auto& s = curve.rows[r].stars;
        double others = 0.0, othersVar = 0.0;
        // A row counts only when star c shows positive flux and every other star in comps was
        // measured; the sums are built alongside the test, and ok alone decides whether they are
        // used.
        bool ok = s[c].measured && s[c].flux > 0.0;
        for (std::size_t o : comps)
            if (o != c) ok = ok && s[o].measured, others += s[o].flux, othersVar += s[o].fluxError * s[o].fluxError;
        if (!ok || !(others > 0.0)) continue;
        // ratio is c's flux over the rest of the comparison light, and sigma is its propagated
        // error.
        ratio[r] = s[c].flux / others;
        sigma[r] = ratio[r] * std::sqrt(std::pow(s[c].fluxError / s[c].flux, 2) + othersVar / (others * others));
    }
    std::vector<double> valid;
    for (double v : ratio)
        if (std::isfinite(v)) valid.push_back(v);
    // With fewer than five usable rows no deviation is formed, and every z stays NaN.
    if (valid.size() < 5) return z;
    // nth_element places the middle value; for an even count it is the upper one, for example
    // index 3 of 6 sorted values.
    std::nth_element(valid.begin(), valid.begin() + std::ptrdiff_t(valid.size() / 2), valid.end());
    const double median = valid[valid.size() / 2];
    for (std::size_t r = 0; r < rows; ++r)
        if (std::isfinite(ratio[r]) && sigma[r] > 0.0) z[r] = (ratio[r] - median) / sigma[r];
    return z;
}

// RMS of the finite values; with fewer than five it returns 0, which CheckComparisons treats as
// agreement.
double RmsOf(const std::vector<double>& z) {
    double sum = 0.0;
    int n = 0;
    for (double v : z)
        if (std::isfinite(v)) sum += v * v, ++n;
    return n >= 5 ? std::sqrt(sum / n) : 0.0;
}

// A comparison star that varies shows up as a share of the comparison light
// that strays from its usual value by more than its noise allows. The worst
// such star is named and left out of the check of the others, until the
// rest agree; its stray rows are flagged.
void CheckComparisons(LightCurve& curve, double straySigma) {
    std::vector<std::size_t> comps;
    for (std::size_t k = 0; k < curve.stars.size(); ++k)
        if (curve.stars[k].role == StarRole::Comparison) comps.push_back(k);
    // Each pass scores every remaining comparison star against the others, and at least two are
    // needed to form a ratio. Example with scores 6.2, 2.1 and 1.8: the first star is noted, its
    // rows beyond straySigma are flagged, it is dropped, and the other two are checked again.
    while (comps.size() >= 2) {
        std::size_t worst = 0;
        double worstSpread = 0.0;
        std::vector<double> worstZ;
        for (std::size_t i = 0; i < comps.size(); ++i) {
            std::vector<double> z = ComparisonDeviations(curve, comps[i], comps);
            const double spread = RmsOf(z);
            // The strict > keeps the first of equal scores, and worstZ keeps that star's z per row
            // for flagging.
            if (spread > worstSpread) worst = i, worstSpread = spread, worstZ = std::move(z);
        }
        // An RMS of up to 3 noise units counts as agreement and ends the search.
        if (worstSpread <= 3.0) return;
        // With two stars each ratio is built from the same two fluxes, so the varying one can't be
        // told apart; the pair is reported and no rows are flagged.
        if (comps.size() == 2) {
            curve.notes.push_back("Vergleichssterne " + curve.stars[comps[0]].name + " und " +
                                  curve.stars[comps[1]].name + " passen nicht zueinander (Streuung " +
                                  Format("%.1f", worstSpread) + "-mal über dem Rauschen): einer ist vermutlich veränderlich");
            return;
        }
        const std::string& name = curve.stars[comps[worst]].name;
        curve.notes.push_back("Vergleichsstern " + name + " streut " + Format("%.1f", worstSpread) +
                              "-mal stärker als sein Rauschen: vermutlich veränderlich oder gestört");
        // Only the dropped star's rows are flagged, with the absolute z; a NaN z compares false
        // and is never flagged.
        for (std::size_t r = 0; r < curve.rows.size(); ++r)
            if (std::abs(worstZ[r]) > straySigma)
                curve.rows[r].flags.push_back("Vergleichsstern " + name + " weicht ab (" +
                                              Format("%.1f", std::abs(worstZ[r])) + " σ)");
        // Removing it changes the other stars' denominators, so the next pass computes every score
        // again.
        comps.erase(comps.begin() + std::ptrdiff_t(worst));
    }
}

// Quotes a field only when it holds a comma, quote or newline, and doubles inner quotes: a"b,c
// becomes "a""b,c".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Gives empty text for an absent value, which leaves the CSV cell blank.
std::string Optional(const std::optional<double>& v, const char* format) { return v ? Format(format, *v) : ""; }

}  // namespace

ExposureHeader FileExposureSource::Header(int index) const { return ReadExposureHeader(Name(index)); }

// Always fills the caller's scratch and returns it, so each file picture is owned by the Loaded
// that asked for it.
const CPicture& FileExposureSource::Load(int index, CPicture& scratch) const {
    OpenPictureFile(Name(index), scratch);
    return scratch;
}

// n counts from 0 within one role: Comparison 0 gives "V1", Check 2 gives "K3", Target 0 gives
// plain "Ziel" and Target 1 gives "Ziel2"; the final return is reached only for a value outside
// the enum.
std::string DefaultStarName(StarRole role, int n) {
    switch (role) {
        case StarRole::Target: return n == 0 ? "Ziel" : "Ziel" + std::to_string(n + 1);
        case StarRole::Comparison: return "V" + std::to_string(n + 1);
        case StarRole::Check: return "K" + std::to_string(n + 1);
    }
    return {};
}

// The checks run in order and the first failure's message is returned: target count, comparison
// count, aperture, then target coordinates with RA in [0, 24) h and |Dec| ≤ 90°.
std::string CheckLightCurveSetup(const std::vector<SeriesStar>& stars, const LightCurveOptions& options) {
    int targets = 0, comps = 0;
    for (const SeriesStar& s : stars) {
        targets += s.role == StarRole::Target;
        comps += s.role == StarRole::Comparison;
    }
    if (targets != 1) return "Bitte genau einen Zielstern angeben";
    if (comps < 1 || comps > 10) return "Bitte 1 bis 10 Vergleichssterne angeben";
    if (std::string aperture = CheckAperture(options.aperture); !aperture.empty()) return aperture;
    if (options.target && (std::abs(options.target->decDegrees) > 90.0 || options.target->raHours < 0.0 ||
                           options.target->raHours >= 24.0))
        return "Zielkoordinaten außerhalb des Bereichs (RA 0 … 24 h, Dec −90 … +90°)";
    return {};
}

LightCurve MeasureLightCurve(const ExposureSource& source, std::vector<SeriesStar> stars,
                             const LightCurveOptions& options, StarTracker* tracker,
                             const std::function<bool()>& cancelled) {
    CLocaleScope c;
    if (const std::string problem = CheckLightCurveSetup(stars, options); !problem.empty())
        throw CTextException(problem);
    // counts is indexed by the role's enum value and moves on only for stars that get a default
    // name, so two unnamed comparison stars beside a named one become V1 and V2.
    int counts[3] = {0, 0, 0};
    for (SeriesStar& s : stars)
        if (s.name.empty()) s.name = DefaultStarName(s.role, counts[int(s.role)]++);
    LightCurve curve;
    curve.stars = stars;
    curve.hasBjd = options.target.has_value();
    if (!curve.hasBjd) curve.notes.push_back("Ohne Zielkoordinaten: nur JD (UTC), kein BJD_TDB und keine Luftmasse");

    // Order by the start of the exposure; exposures without a time keep their order at the end.
    const int count = source.Count();
    // All headers are read before any picture, because the time order must be known before the
    // first load starts.
    std::vector<ExposureHeader> headers(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) headers[std::size_t(i)] = source.Header(i);
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Two timed exposures compare by startJd, a timed one goes before an untimed one, and two
    // untimed ones compare equal, so the stable sort keeps their source order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const auto& ja = headers[std::size_t(a)].startJd;
        const auto& jb = headers[std::size_t(b)].startJd;
        if (ja && jb) return *ja < *jb;
        return ja.has_value() && !jb.has_value();
    });

    // A tracker passed by the caller is used as it is; otherwise one is built here, and own keeps
    // it alive for the length of the call.
    std::unique_ptr<StarTracker> own;
    if (!tracker) {
        if (options.tracking == TrackingMode::Register) own = std::make_unique<RegistrationTracker>(options.registration, options.recentring);
        else own = std::make_unique<RecentringTracker>(options.recentring);
    }
    StarTracker& follow = tracker ? *tracker : *own;
    std::vector<TrackedStar> positions;
    // positions start at the stars' coordinates in the first exposure in time order and are handed
    // to the tracker with each exposure.
    for (const SeriesStar& s : stars) positions.push_back({s.x, s.y});
    int width = 0, height = 0;
    bool siteMissing = false;

    ProgressScope progress("Lichtkurve", std::max(count, 1));
    // Reading runs ahead of measuring: the next exposures load in the
    // background (two at a time, so that reading itself uses both cores of
    // a small machine) while the current one is measured.
    constexpr int kReadAhead = 2;
    // Futures are pushed in time order, so the front always belongs to exposure n.
    std::deque<std::future<Loaded>> pending;
    int requested = 0;
    // Tops the queue up to kReadAhead loads and stops once all count exposures have been
    // requested.
    auto requestMore = [&] {
        while (requested < count && int(pending.size()) < kReadAhead)
            pending.push_back(std::async(std::launch::async, LoadQuietly, std::cref(source), order[std::size_t(requested++)]));
    };
    requestMore();
    for (int n = 0; n < count; ++n) {
        // get blocks until that load has finished; asking for the next load right after keeps two
        // loads running while this one is measured.
        Loaded current = pending.front().get();
        pending.pop_front();
        requestMore();
        const int index = order[std::size_t(n)];
        LightCurveRow row;
        row.name = source.Name(index);
        row.stars.resize(stars.size());
        // A copy, so that CompleteFromPicture can fill it from the picture without touching the
        // header used for sorting.
        ExposureHeader header = headers[std::size_t(index)];
        if (current.picture) CompleteFromPicture(header, *current.picture);
        row.jd = MidExposureJd(header);
        if (!row.jd) row.flags.push_back("Aufnahme ohne Zeitangabe");
        const std::optional<ObserverSite> site = options.site ? options.site : header.site;
        // BJD needs a time and the target's coordinates, and airmass needs the site as well; a
        // missing site is noted once for the series rather than in every row.
        if (row.jd && options.target) {
            row.bjd = BarycentricJulianDate(*row.jd, *options.target, site);
            if (site) {
                row.airmass = Airmass(*row.jd, *options.target, *site);
                if (!row.airmass) row.flags.push_back("Ziel unter dem Horizont");
            } else {
                siteMissing = true;
            }
        }

        std::string skip;
        if (!current.picture) {
            skip = "Datei nicht lesbar: " + current.error;
        } else {
            const PictureHeader& h = current.picture->Header();
            // The first readable picture fixes the frame size; any later picture of another size
            // is skipped instead of measured.
            if (width == 0) width = h.width, height = h.height;
            if (h.width != width || h.height != height)
                skip = "Bildgröße " + SizeText(h.width, h.height) + " weicht von der ersten Aufnahme (" +
                       SizeText(width, height) + ") ab";
        }
        if (!skip.empty()) {
            row.flags.push_back(skip);
            // Every star of a skipped row carries the same reason, and Differential is not run, so
            // the row gets no relative flux.
            for (auto& m : row.stars) m.reason = skip;
        } else {
            // The tracker gets the exposure's place n in time order, not its source index,
            // together with positions, before any star is measured at them.
            if (std::string remark = follow.Follow(*current.picture, n, positions); !remark.empty())
                row.flags.push_back(std::move(remark));
            // Worked out per exposure, because each header may give its own camera values.
            const CcdParams ccd = CcdFor(options, header);
            for (std::size_t k = 0; k < stars.size(); ++k) {
                StarMeasurement& m = row.stars[k];
                m = MeasureStar(*current.picture, positions[k].x, positions[k].y, options.aperture, ccd);
                if (!m.measured) row.flags.push_back(stars[k].name + ": " + m.reason);
                if (m.saturated) row.flags.push_back(stars[k].name + ": gesättigt");
            }
            Differential(curve, row);
        }
        curve.rows.push_back(std::move(row));
        progress.Step();
        // Cancellation is checked after the row is stored, so the curve keeps every exposure
        // measured so far.
        if (cancelled && cancelled()) {
            curve.notes.push_back("Abgebrochen nach " + std::to_string(n + 1) + " von " + std::to_string(count) +
                                  " Aufnahmen");
            break;
        }
    }
    // Loads still running after a cancel are waited for before the function goes on.
    for (auto& f : pending) f.wait();
    for (std::string& note : follow.Notes()) curve.notes.push_back(std::move(note));
    if (siteMissing) curve.notes.push_back("Ohne Beobachtungsort: keine Luftmasse");
    // Runs last because it needs every row.
    CheckComparisons(curve, options.straySigma);
    return curve;
}

// The target's flux and sky get fixed columns and every other star gets a <name>_flux column in
// stars order, so the header loop and the row loop skip the same target index.
std::string LightCurveCsv(const LightCurve& curve) {
    CLocaleScope c;
    std::string out;
    for (const std::string& note : curve.notes) out += "# " + note + "\n";
    out += "file,jd_utc_mid,bjd_tdb,airmass,target_flux,target_sky";
    std::size_t target = 0;
    for (std::size_t k = 0; k < curve.stars.size(); ++k) {
        if (curve.stars[k].role == StarRole::Target) target = k;
        else out += "," + CsvField(curve.stars[k].name + "_flux");
    }
    out += ",rel_flux,diff_mag,mag_err,flags\n";
    for (const LightCurveRow& row : curve.rows) {
        const StarMeasurement& t = row.stars[target];
        // Unmeasured stars and absent values give empty cells; numbers use fixed decimals, with
        // six for dates, four for airmass and three for fluxes.
        out += CsvField(row.name) + "," + Optional(row.jd, "%.6f") + "," + Optional(row.bjd, "%.6f") + "," +
               Optional(row.airmass, "%.4f") + "," + (t.measured ? Format("%.3f", t.flux) : "") + "," +
               (t.measured ? Format("%.3f", t.sky) : "");
        for (std::size_t k = 0; k < curve.stars.size(); ++k)
            if (k != target) out += "," + (row.stars[k].measured ? Format("%.3f", row.stars[k].flux) : "");
        std::string flags;
        // All flags share one field, joined by "; " and quoted by CsvField when needed.
        for (const std::string& f : row.flags) flags += (flags.empty() ? "" : "; ") + f;
        out += "," + Optional(row.relFlux, "%.7f") + "," + Optional(row.diffMag, "%.5f") + "," +
               Optional(row.diffMagError, "%.5f") + "," + CsvField(flags) + "\n";
    }
    return out;
}
