// Changes to a launcher signed by osslsigncode that only a forger makes,
// shared by the tests of launcher-stamp and launcher-stamp.exe: they work
// on the file's bytes as a forger would, with the Authenticode digest
// worked out here (every byte before the certificate table but the CheckSum
// field and the table's directory entry), not by launcher-stamp.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "core/launcher_image.h"
#include "independent_pe.h"

namespace signed_file_changes {

inline size_t certificate_entry(const Bytes& f)
{
    return read_u32(f, 0x3c) + 24 + 96 + 8 * 4;
}

inline size_t certificate_table(const Bytes& f)
{
    return read_u32(f, certificate_entry(f));
}

inline Bytes authenticode_sha256(const Bytes& f)
{
    size_t checksum = read_u32(f, 0x3c) + 24 + 64, entry = certificate_entry(f);
    Bytes covered(f.begin(), f.begin() + std::ptrdiff_t(checksum));
    covered.insert(covered.end(), f.begin() + std::ptrdiff_t(checksum + 4),
                   f.begin() + std::ptrdiff_t(entry));
    covered.insert(covered.end(), f.begin() + std::ptrdiff_t(entry + 8),
                   f.begin() + std::ptrdiff_t(certificate_table(f)));
    Bytes digest(32);
    unsigned length = 0;
    if (EVP_Digest(covered.data(), covered.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
        1)
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

// The command changed (C:\ becomes D:\), and the digest in the signature
// replaced with the new one.
inline void forge_digest_for_a_changed_command(Bytes& f)
{
    Bytes signed_digest = authenticode_sha256(f);
    f[independent::area_offset(f)] = 'D';
    Bytes forged = authenticode_sha256(f);
    auto held = std::search(f.begin() + std::ptrdiff_t(certificate_table(f)), f.end(),
                            signed_digest.begin(), signed_digest.end());
    if (held == f.end()) throw std::runtime_error("the signature holds no SHA-256 digest");
    std::copy(forged.begin(), forged.end(), held);
}

// The last byte of the PKCS#7 SignedData, past the table entry's header:
// with no unsigned attributes, the last byte of the signer's signature.
inline void alter_signers_signature(Bytes& f)
{
    size_t at = certificate_table(f) + 8;  // a SEQUENCE with a long form length
    size_t length_bytes = f[at + 1] & 0x7f, length = 0;
    for (size_t i = 0; i < length_bytes; ++i) length = length << 8 | f[at + 2 + i];
    f[at + 2 + length_bytes + length - 1] ^= 0x01;
}

}  // namespace signed_file_changes
