// A signed launcher's signature checked against the file, with the
// platform's crypto (platform/crypto.h) over the ranges that
// core/authenticode.h gives.
#pragma once

#include <string>

#include "core/launcher_image.h"

struct SignatureCheck {
    enum Outcome {
        matches,                // the digest is the file's
        changed_after_signing,  // the file's digest is another
        signature_altered,      // the signer's signature is not over the digest held
        unreadable,             // no digest could be read or computed; `reason` says why
    } outcome = unreadable;
    std::string algorithm;  // of the signature's digest, when read
    std::string reason;
};

// Checks the signature of a signed `file` against its digest.
SignatureCheck check_signature_digest(const Bytes& file, const LauncherImage& image);
