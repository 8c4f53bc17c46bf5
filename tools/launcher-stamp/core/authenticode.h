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

#include "core/launcher_image.h"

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
