#pragma once
// Times of a series of exposures: Julian dates from the observation record,
// the mid-exposure instant, the step from UTC to the barycentric dynamical time
// at the solar-system barycentre (BJD_TDB), and the airmass of a target.
//
// The barycentric correction uses its own low-precision ephemeris: the Earth–
// Moon barycentre and the four giant planets on mean Keplerian orbits, the Sun
// moved about the barycentre by the giant planets' pull. Earth's position is
// good to about 2·10⁻⁴ AU, which keeps BJD within 0.1 s of a full ephemeris;
// plenty for exposures of seconds to minutes.

#include <optional>
#include <string>

// A place on Earth: geodetic latitude and east longitude in degrees, height in metres.
struct ObserverSite {
    double latitude = 0.0;
    double longitude = 0.0;
    double height = 0.0;
};

// A position on the sky (ICRS / J2000): right ascension in hours, declination in degrees.
struct SkyPosition {
    double raHours = 0.0;
    double decDegrees = 0.0;
};

// Julian date of a calendar instant (proleptic Gregorian calendar, time in hours).
double JulianDate(int year, int month, int day, double hours);

// The Julian date (UTC) of an observation date and time as cameras and FITS
// files write them: "YYYY-MM-DD", "YYYY-MM-DDThh:mm:ss[.fff]", or the old
// "dd/mm/yy" (19yy); the time "hh:mm:ss[.fff]" when the date carries none.
// None when the texts do not name a valid instant.
std::optional<double> ParseObservationTime(const std::string& date, const std::string& time);

// TAI − UTC in seconds at a UTC Julian date (the leap-second table; 10 s before 1972).
double LeapSeconds(double jdUtc);
// TT Julian date from UTC.
double UtcToTt(double jdUtc);
// TDB − TT in seconds (the periodic terms of the Earth's orbit, about ±1.7 ms).
double TdbMinusTt(double jdTt);

// Position of the Earth's centre relative to the solar-system barycentre, in AU,
// equatorial J2000 axes, at a TDB (≈ TT) Julian date.
struct Vector3 {
    double x = 0.0, y = 0.0, z = 0.0;
};
Vector3 EarthBarycentric(double jdTdb);

// Barycentric light-travel time in seconds: how much earlier the light of a
// source at `target` reached the barycentre than the observer (the observer's
// place on Earth counts when given).
double BarycentricLightTime(double jdUtc, const SkyPosition& target, const std::optional<ObserverSite>& site);

// BJD_TDB of a UTC Julian date for a target.
double BarycentricJulianDate(double jdUtc, const SkyPosition& target, const std::optional<ObserverSite>& site);

// Greenwich mean sidereal time in degrees at a UTC (≈ UT1) Julian date.
double GreenwichSiderealDegrees(double jdUtc);
// Altitude of the target above the horizon in degrees (no refraction).
double TargetAltitude(double jdUtc, const SkyPosition& target, const ObserverSite& site);
// Airmass by Pickering's formula (good to the horizon); none below the horizon.
std::optional<double> Airmass(double jdUtc, const SkyPosition& target, const ObserverSite& site);

// "hh:mm:ss.s" or decimal hours for the right ascension, "±dd:mm:ss" or
// decimal degrees for the declination, "±dd[:mm[:ss]]" or decimal degrees for
// site coordinates. None when the text is no such value.
std::optional<double> ParseSexagesimal(const std::string& text);
