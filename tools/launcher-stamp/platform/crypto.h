// Reading a signature's PKCS#7 structure and computing digests: OpenSSL's
// libcrypto on Linux (crypto_openssl.cpp), crypt32 and the CryptoAPI on
// Windows (crypto_windows.cpp). Which bytes a digest covers is
// core/authenticode.h's.
#pragma once

#include <span>
#include <string>

#include "core/authenticode.h"

// A digest and the algorithm that made it: "SHA-1", "SHA-256", "SHA-384"
// or "SHA-512".
struct Digest {
    std::string algorithm;
    Bytes value;
};

// The platform's side (crypto_openssl.cpp, crypto_windows.cpp).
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
