// A signed launcher's signature checked against the file, as
// core/authenticode.h decides, with the platform's crypto.
#pragma once

#include <string>

#include "core/authenticode.h"

// The name of the digest algorithm of the signature of the signed `file`
// when it matches, else why not (signature_cannot_be_checked tells the
// errors that leave it unknown from those that say it does not hold).
Result<std::string> check_signature_digest(const Bytes& file, const LauncherImage& image);
