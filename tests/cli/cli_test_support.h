#pragma once
// What every black-box test of veloriumxp-cli needs: the command line of the
// tool under test, and a file opened as the program opens it.

#include <memory>
#include <string>

#include "core/formats/format_dispatch.h"
#include "tests/test_support.h"

namespace clitest {

inline std::string Cli(const std::string& args) { return std::string(VELORIUM_CLI) + " " + args; }

inline std::unique_ptr<CPicture> Load(const std::string& path) {
    auto p = std::make_unique<CPicture>();
    OpenPictureFile(path, *p);
    return p;
}

}  // namespace clitest
