/*
 * Turns observation dates into Julian dates and carries them on to barycentric dynamical time. It
 * also computes sidereal time, altitude and airmass for a site. The barycentric path adds leap
 * seconds and 32.184 s to reach TT, then the small TDB − TT term. EarthBarycentric places the
 * Earth–Moon barycentre and four giant planets on mean Keplerian orbits, shifts by the Sun's
 * offset from the barycentre and by the Moon's share, and rotates to equatorial axes.
 * BarycentricLightTime projects that position, plus the observer's geocentric offset, onto the
 * target direction. The text parsers hold a CLocaleScope while they read numbers.
 */
#include "core/analysis/astro_time.h"

#include "core/common/c_locale.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kJ2000 = 2451545.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kAuLightSeconds = 499.004783836;  // 1 AU / c
constexpr double kAuKm = 149597870.7;
constexpr double kObliquity = 23.4392911 * kDeg;    // of J2000

// Mean orbital elements at J2000 and their rates per Julian century (Standish,
// "Keplerian elements for approximate positions of the major planets", valid
// 1800–2050): a [AU], e, I, L, long. of perihelion, long. of node [degrees].
struct OrbitElements {
    double a, aRate, e, eRate, i, iRate, l, lRate, peri, periRate, node, nodeRate;
    double massRatio;  // mass / mass of the Sun
};
constexpr OrbitElements kEarthMoon = {1.00000261,  0.00000562,  0.01671123,  -0.00004392,
                                      -0.00001531, -0.01294668, 100.46457166, 35999.37244981,
                                      102.93768193, 0.32327364, 0.0,          0.0,
                                      1.0 / 328900.56};
constexpr OrbitElements kGiants[4] = {
    {5.20288700, -0.00011607, 0.04838624, -0.00013253, 1.30439695, -0.00183714, 34.39644051, 3034.74612775,
     14.72847983, 0.21252668, 100.47390909, 0.20469106, 1.0 / 1047.3486},
    {9.53667594, -0.00125060, 0.05386179, -0.00050991, 2.48599187, 0.00193609, 49.95424423, 1222.49362201,
     92.59887831, -0.41897216, 113.66242448, -0.28867794, 1.0 / 3497.898},
    {19.18916464, -0.00196176, 0.04725744, -0.00004397, 0.77263783, -0.00242939, 313.23810451, 428.48202785,
     170.95427630, 0.40805281, 74.01692503, 0.04240589, 1.0 / 22902.98},
    {30.06992276, 0.00026291, 0.00859048, 0.00005105, 1.77004347, 0.00035372, -55.12002969, 218.45945325,
     44.96476227, -0.32241464, 131.78422574, -0.00508664, 1.0 / 19412.24},
};

// Rotates about the x axis by the J2000 obliquity. This turns ecliptic axes into equatorial ones
// and leaves x, toward the equinox, unchanged.
Vector3 EclipticToEquatorial(const Vector3& v) {
    const double c = std::cos(kObliquity), s = std::sin(kObliquity);
    return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}

// Heliocentric ecliptic position (AU) on the mean orbit at T centuries from J2000.
Vector3 OrbitPosition(const OrbitElements& o, double T) {
    // Each element moves linearly in T as base + rate * T. Inclination and node are turned into
    // radians here; L and the perihelion longitude stay in degrees until they are used.
    const double a = o.a + o.aRate * T, e = o.e + o.eRate * T;
    const double inc = (o.i + o.iRate * T) * kDeg, L = o.l + o.lRate * T;
    const double peri = o.peri + o.periRate * T, node = (o.node + o.nodeRate * T) * kDeg;
    // The argument of perihelion is the longitude of perihelion minus the node, in radians.
    const double w = peri * kDeg - node;
    // The mean anomaly L − perihelion longitude is reduced to [−π, π], so the Newton start point
    // lies near the root.
    const double M = std::remainder((L - peri) * kDeg, 2.0 * std::numbers::pi);
    // Newton iteration on E − e sin E = M, starting from M + e sin M. It runs at most 20 steps and
    // stops once a step falls below 1e-14 rad. The eccentricities in these tables are all below
    // 0.06, so it converges fast.
    double E = M + e * std::sin(M);
    for (int k = 0; k < 20; ++k) {
        const double dE = (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
        E -= dE;
        if (std::abs(dE) < 1e-14) break;
    }
    // Position in the orbital plane, with x toward perihelion and y at right angles in the
    // direction of motion.
    const double xp = a * (std::cos(E) - e), yp = a * std::sqrt(1.0 - e * e) * std::sin(E);
    const double cw = std::cos(w), sw = std::sin(w), cn = std::cos(node), sn = std::sin(node);
    const double ci = std::cos(inc), si = std::sin(inc);
    // Rotates by the argument of perihelion, the inclination and the node into heliocentric
    // ecliptic axes.
    return {(cw * cn - sw * sn * ci) * xp + (-sw * cn - cw * sn * ci) * yp,
            (cw * sn + sw * cn * ci) * xp + (-sw * sn + cw * cn * ci) * yp, (sw * si) * xp + (cw * si) * yp};
}

// Geocentric ecliptic position of the Moon (AU), the largest periodic terms only.
Vector3 MoonPosition(double d) {
    // d counts days from J2000. Longitude gets one sine term in M, latitude one in F, and distance
    // one cosine term in M, which is converted from km to AU.
    const double L = 218.316 + 13.176396 * d, M = (134.963 + 13.064993 * d) * kDeg, F = (93.272 + 13.229350 * d) * kDeg;
    const double lon = (L + 6.289 * std::sin(M)) * kDeg, lat = 5.128 * std::sin(F) * kDeg;
    const double r = (385001.0 - 20905.0 * std::cos(M)) / kAuKm;
    return {r * std::cos(lat) * std::cos(lon), r * std::cos(lat) * std::sin(lon), r * std::sin(lat)};
}

// The observer's place relative to the Earth's centre (AU, equatorial axes of
// date, which differ from J2000's by precession: far below a millisecond here).
Vector3 ObserverGeocentric(double jdUtc, const ObserverSite& site) {
    constexpr double a = 6378.137, f = 1.0 / 298.257223563;  // WGS84, km
    const double lat = site.latitude * kDeg, h = site.height / 1000.0;
    // n is the ellipsoid's prime-vertical radius at this latitude. rho and z are the site's
    // distances from the rotation axis and from the equatorial plane, in km.
    const double e2 = f * (2.0 - f), n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    const double rho = (n + h) * std::cos(lat), z = (n * (1.0 - e2) + h) * std::sin(lat);
    // The local sidereal angle adds the east longitude to Greenwich sidereal time, taken from the
    // UTC date.
    const double lst = (GreenwichSiderealDegrees(jdUtc) + site.longitude) * kDeg;
    return {rho * std::cos(lst) / kAuKm, rho * std::sin(lst) / kAuKm, z / kAuKm};
}

Vector3 UnitVector(const SkyPosition& p) {
    // Right ascension in hours times 15 gives degrees.
    const double ra = p.raHours * 15.0 * kDeg, dec = p.decDegrees * kDeg;
    return {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
}

// On success, p moves past the number. If strtod reads nothing, p stays put and false is returned.
bool ReadNumber(const char*& p, double& value) {
    char* end = nullptr;
    value = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
    return true;
}

// The table allows 29 days in February; the last line refuses it outside leap years. For example,
// 1900 is refused (divisible by 100 but not by 400) and 2000 is accepted.
bool ValidDate(int y, int m, int d) {
    static const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return !(m == 2 && d == 29 && !leap);
}

// "hh:mm:ss[.fff]" into hours; none when malformed or out of range.
std::optional<double> ParseClock(const std::string& text) {
    int h = 0, m = 0, used = 0;
    double s = 0.0;
    // %2d caps hours and minutes at two digits, and %n records how much was read so trailing text
    // can be checked. Seconds below 61 admit a leap second. For example, "12:30:36" gives 12 + 0.5
    // + 0.01 = 12.51 h.
    if (std::sscanf(text.c_str(), "%2d:%2d:%lf%n", &h, &m, &s, &used) != 3) return std::nullopt;
    for (std::size_t k = std::size_t(used); k < text.size(); ++k)
        if (!std::isspace(static_cast<unsigned char>(text[k]))) return std::nullopt;
    if (h < 0 || h > 23 || m < 0 || m > 59 || !(s >= 0.0 && s < 61.0)) return std::nullopt;
    return h + m / 60.0 + s / 3600.0;
}

}  // namespace

// Shifting the months makes the year start in March; January and February get a = 1 and count
// toward the previous year. The day number starts at noon, hence the −0.5. Example: 2000-01-01 at
// 12 h gives y = 6799, m = 10, jdn = 2451545, result 2451545.0, which is kJ2000.
double JulianDate(int year, int month, int day, double hours) {
    // Fliegel & Van Flandern's integer day number, then the fraction from noon.
    const long a = (14 - month) / 12, y = year + 4800 - a, m = month + 12 * a - 3;
    const long jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return double(jdn) - 0.5 + hours / 24.0;
}

std::optional<double> ParseObservationTime(const std::string& date, const std::string& time) {
    CLocaleScope c;
    int y = 0, mo = 0, d = 0, used = 0;
    std::string clock = time;
    // The ISO form must fill exactly ten characters. Anything after them must begin with 'T', and
    // that clock then replaces the separate time argument.
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 && used == 10) {
        if (date.size() > 10) {
            if (date[10] != 'T') return std::nullopt;
            clock = date.substr(11);
        }
    } else if (std::sscanf(date.c_str(), "%2d/%2d/%2d%n", &d, &mo, &y, &used) == 3 && used == 8 &&
               date.find_first_not_of(' ', 8) == std::string::npos) {
        // The slash form needs nothing after eight characters but spaces. Its year is always 19yy:
        // "05/03/98" is 1998-03-05.
        y += 1900;
    } else {
        return std::nullopt;
    }
    if (!ValidDate(y, mo, d)) return std::nullopt;
    const auto hours = ParseClock(clock);
    if (!hours) return std::nullopt;
    return JulianDate(y, mo, d, *hours);
}

double LeapSeconds(double jdUtc) {
    // UTC Julian dates (at 0 h) from which TAI − UTC holds the given value.
    static const struct { double jd; int seconds; } kSteps[] = {
        {2441317.5, 10}, {2441499.5, 11}, {2441683.5, 12}, {2442048.5, 13}, {2442413.5, 14}, {2442778.5, 15},
        {2443144.5, 16}, {2443509.5, 17}, {2443874.5, 18}, {2444239.5, 19}, {2444786.5, 20}, {2445151.5, 21},
        {2445516.5, 22}, {2446247.5, 23}, {2447161.5, 24}, {2447892.5, 25}, {2448257.5, 26}, {2448804.5, 27},
        {2449169.5, 28}, {2449534.5, 29}, {2450083.5, 30}, {2450630.5, 31}, {2451179.5, 32}, {2453736.5, 33},
        {2454832.5, 34}, {2456109.5, 35}, {2457204.5, 36}, {2457754.5, 37},
    };
    // Walks the whole ascending table and keeps the value of the last step not after jdUtc.
    // Earlier dates keep 10 s.
    int seconds = 10;
    for (const auto& step : kSteps)
        if (jdUtc >= step.jd) seconds = step.seconds;
    return seconds;
}

// TT = TAI + 32.184 s, and TAI = UTC + the leap-second count, converted from seconds to days.
double UtcToTt(double jdUtc) { return jdUtc + (LeapSeconds(jdUtc) + 32.184) / kSecondsPerDay; }

double TdbMinusTt(double jdTt) {
    // An angle growing about 0.9856° a day, one turn a year, drives two sine terms. The result is
    // in seconds.
    const double g = (357.53 + 0.98560028 * (jdTt - kJ2000)) * kDeg;
    return 0.001657 * std::sin(g) + 0.000014 * std::sin(2.0 * g);
}

Vector3 EarthBarycentric(double jdTdb) {
    // T in Julian centuries of 36525 days, as the orbit rates expect.
    const double T = (jdTdb - kJ2000) / 36525.0;
    const Vector3 emb = OrbitPosition(kEarthMoon, T);
    // The Sun circles the barycentre opposite to the mass-weighted planets.
    double total = 1.0 + kEarthMoon.massRatio;
    Vector3 pull{emb.x * kEarthMoon.massRatio, emb.y * kEarthMoon.massRatio, emb.z * kEarthMoon.massRatio};
    for (const OrbitElements& p : kGiants) {
        const Vector3 r = OrbitPosition(p, T);
        pull.x += r.x * p.massRatio;
        pull.y += r.y * p.massRatio;
        pull.z += r.z * p.massRatio;
        total += p.massRatio;
    }
    // The Earth sits off the Earth–Moon barycentre by the Moon's share (1/82.3).
    const Vector3 moon = MoonPosition(jdTdb - kJ2000);
    // The Moon's fraction of the Earth–Moon mass: 0.0123000371 / 1.0123000371 ≈ 0.01215.
    constexpr double moonShare = 0.0123000371 / 1.0123000371;
    const Vector3 earth{emb.x - pull.x / total - moonShare * moon.x, emb.y - pull.y / total - moonShare * moon.y,
                        emb.z - pull.z / total - moonShare * moon.z};
    return EclipticToEquatorial(earth);
}

double BarycentricLightTime(double jdUtc, const SkyPosition& target, const std::optional<ObserverSite>& site) {
    const double jdTt = UtcToTt(jdUtc);
    // EarthBarycentric takes TDB, which is TT plus milliseconds converted to days.
    Vector3 r = EarthBarycentric(jdTt + TdbMinusTt(jdTt) / kSecondsPerDay);
    if (site) {
        // The site offset is added in the same equatorial frame, so the projection counts the
        // observer's place rather than the Earth's centre.
        const Vector3 o = ObserverGeocentric(jdUtc, *site);
        r = {r.x + o.x, r.y + o.y, r.z + o.z};
    }
    const Vector3 n = UnitVector(target);
    // The dot product with the target direction is converted from AU to light-seconds. It is
    // positive when the observer is displaced toward the target, so the barycentric time is later.
    // The Earth 1 AU straight toward the target gives about 499 s.
    return (r.x * n.x + r.y * n.y + r.z * n.z) * kAuLightSeconds;
}

double BarycentricJulianDate(double jdUtc, const SkyPosition& target, const std::optional<ObserverSite>& site) {
    const double jdTt = UtcToTt(jdUtc);
    const double jdTdb = jdTt + TdbMinusTt(jdTt) / kSecondsPerDay;
    // BJD_TDB is TDB plus the light time, both converted to days.
    return jdTdb + BarycentricLightTime(jdUtc, target, site) / kSecondsPerDay;
}

double GreenwichSiderealDegrees(double jdUtc) {
    const double d = jdUtc - kJ2000, T = d / 36525.0;
    // Polynomial in days (d) and Julian centuries (T) from J2000, in degrees. The linear term
    // alone makes it run far beyond 360.
    const double gmst = 280.46061837 + 360.98564736629 * d + 0.000387933 * T * T - T * T * T / 38710000.0;
    const double wrapped = std::fmod(gmst, 360.0);
    // fmod keeps the sign of its argument, so negative results are shifted into [0, 360).
    return wrapped < 0.0 ? wrapped + 360.0 : wrapped;
}

double TargetAltitude(double jdUtc, const SkyPosition& target, const ObserverSite& site) {
    // Hour angle is local sidereal time minus right ascension, in degrees converted to radians.
    const double hourAngle = (GreenwichSiderealDegrees(jdUtc) + site.longitude - target.raHours * 15.0) * kDeg;
    const double lat = site.latitude * kDeg, dec = target.decDegrees * kDeg;
    const double sinAlt = std::sin(lat) * std::sin(dec) + std::cos(lat) * std::cos(dec) * std::cos(hourAngle);
    // The clamp keeps rounding from pushing sinAlt past ±1, where asin would return NaN.
    return std::asin(std::clamp(sinAlt, -1.0, 1.0)) / kDeg;
}

std::optional<double> Airmass(double jdUtc, const SkyPosition& target, const ObserverSite& site) {
    const double h = TargetAltitude(jdUtc, target, site);
    // No airmass at or below the horizon, which also keeps pow away from negative altitudes. At h
    // = 90 the correction is 244 / (165 + 47 · 141.1) ≈ 0.036°, giving an airmass of about 1.000.
    if (h <= 0.0) return std::nullopt;
    // Pickering (2002): 1 / sin(h + 244 / (165 + 47 h^1.1)), h in degrees.
    return 1.0 / std::sin((h + 244.0 / (165.0 + 47.0 * std::pow(h, 1.1))) * kDeg);
}

// Reads up to three numeric fields separated by ':', space, 'h', 'd' or 'm', with trailing spaces
// and 's' allowed. The sign applies to the whole value, so "-00:30:00" gives −0.5 even though the
// first field is zero.
std::optional<double> ParseSexagesimal(const std::string& text) {
    CLocaleScope c;
    const char* p = text.c_str();
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    double parts[3] = {0.0, 0.0, 0.0};
    int count = 0;
    while (count < 3) {
        // Stops at the first character that cannot start a number. "12h" ends with one field after
        // the 'h' is consumed.
        if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.') break;
        if (!ReadNumber(p, parts[count])) return std::nullopt;
        ++count;
        if (*p == ':' || *p == ' ' || *p == 'h' || *p == 'd' || *p == 'm') {
            ++p;
            while (*p == ' ') ++p;
        } else {
            break;
        }
    }
    while (std::isspace(static_cast<unsigned char>(*p)) || *p == 's') ++p;
    if (count == 0 || *p != '\0') return std::nullopt;
    // With several fields, minutes and seconds must be below 60 and the first field whole. A
    // single field may be any decimal, such as "12.5".
    if (count > 1 && (parts[1] >= 60.0 || parts[2] >= 60.0 || parts[0] != std::floor(parts[0]))) return std::nullopt;
    const double value = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    // strtod returns infinity for an overflowing number such as "1e999"; that is refused here.
    if (!std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}
