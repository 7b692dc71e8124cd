# The Debian package, built by CPack (scripts/package.sh). Dependencies on
# shared libraries are found by dpkg-shlibdeps from the installed programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veloriumxp)
set(CPACK_PACKAGE_VENDOR Tremadur)
set(CPACK_PACKAGE_CONTACT "Tremadur <veloriumxp@tremadur.de>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Images of astronomical CCD cameras: display, measure, correct, combine")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VeloriumXP opens FITS files, SBIG and OES camera files and common raster formats,\n\
shows them with adjustable scaling, histogram and photometry, corrects them with\n\
dark frames and flat fields and combines exposures into colour composites.\n\
The command-line tool veloriumxp-cli offers every operation to scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# cfitsio is opened at run time (compressed FITS), so the library scan cannot
# see it: its Debian package is named after its SONAME (libcfitsio.so.10 → libcfitsio10).
string(REGEX REPLACE "^lib(.+)\\.so\\.([0-9]+)$" "lib\\1\\2" _cfitsio_package "${VELORIUM_CFITSIO_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_cfitsio_package}")
# German texts in Qt's own dialogs come from Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installing (and so packing) does not build every target first: the tests
# and benchmarks are not part of the package. scripts/package.sh builds what is installed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
