// Where a profile lies, off Windows: a bare name is taken from the current directory.
#include "profile_file.h"

namespace profile::detail {

std::string locateProfile(const char* fileName) {
    if (fileName == nullptr) return {};
    return fileName;
}

}  // namespace profile::detail
