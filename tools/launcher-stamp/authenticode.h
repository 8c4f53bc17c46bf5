// A signed launcher's Authenticode signature, checked against the file:
// the digest that the signature holds (in the SpcIndirectDataContent of its
// PKCS#7 SignedData) must be the digest of the file as it is now, and the
// signer's signature must be over that content. A file changed after
// signing matches neither, unless its signature was forged to match, and
// then the signer's signature does not hold.
//
// Whether the certificate that signed it is one to trust (its chain, its
// dates, revocation) is not launcher-stamp's business: osslsigncode verify
// and signtool verify answer that.
//
// Which bytes the digest covers is worked out here, for both tools; reading
// the PKCS#7 structure and hashing are the platform's (OpenSSL on Linux,
// crypt32 and the CryptoAPI on Windows).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "launcher_image.h"

// A run of a file's bytes.
struct ByteRange {
    size_t offset = 0, length = 0;
};

// What an Authenticode digest covers, in file order: every byte before the
// certificate table (the whole file when unsigned) but the CheckSum field
// and the certificate table's directory entry. The sections lie one after
// the other behind the headers (read_launcher_image makes sure that they do
// not overlap), so this is the headers, the sections in file order and what
// follows them, as signing tools hash them; the zeros that they add to
// align the table are covered too.
std::vector<ByteRange> authenticode_digest_ranges(const LauncherImage& image, size_t file_size);

// The PKCS#7 SignedData of the certificate table's first entry (a
// WIN_CERTIFICATE of revision 2.0 and type PKCS_SIGNED_DATA); false, with
// `error` set, when the table holds no such entry.
bool signed_data_in(const Bytes& file, const LauncherImage& image,
                    std::span<const unsigned char>& signed_data, std::string& error);

// A digest and the algorithm that made it: "SHA-1", "SHA-256", "SHA-384"
// or "SHA-512".
struct Digest {
    std::string algorithm;
    Bytes value;
};

// The platform's side (authenticode_openssl.cpp, authenticode_windows.cpp).
// The digest that an Authenticode SignedData says that the file has, and
// whether its signer's signature is over that content (made with the key
// of the certificate that it names, which is not checked itself); false,
// with `error` set, when `signed_data` is not such a structure or uses
// another algorithm.
bool read_signed_digest(std::span<const unsigned char> signed_data, Digest& digest,
                        bool& signature_holds, std::string& error);
// The digest with `algorithm` (one of the above) of `ranges` of `file`.
bool digest_of(const Bytes& file, std::span<const ByteRange> ranges, const std::string& algorithm,
               Bytes& digest, std::string& error);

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
