// Launchers signed by osslsigncode, changed or not, and what verify says of
// each, shared by the tests of launcher-stamp and launcher-stamp.exe. The
// changes work on the file's bytes as a forger would, with what they need
// (the Authenticode digest: every byte before the certificate table but the
// CheckSum field and the table's directory entry; the PKCS#7's length, from
// its outer SEQUENCE) worked out here, not by launcher-stamp.
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/launcher_image.h"
#include "independent_pe.h"
#include "pe_edits.h"

namespace signed_file_changes {

using independent::certificate_entry;
using independent::hex;

inline size_t certificate_table(const Bytes& f)
{
    return independent::certificate_offset(f);
}

// Where the first entry's PKCS#7 (a SEQUENCE with a long form length)
// ends, and where the zeros that pad it to a multiple of 8 bytes, counted
// from the entry, would end.
inline size_t signature_end(const Bytes& f)
{
    size_t at = certificate_table(f) + 8;
    if (f[at] != 0x30 || (f[at + 1] & 0x80) == 0)
        throw std::runtime_error("the entry holds no SEQUENCE with a long form length");
    size_t length_bytes = f[at + 1] & 0x7f, length = 0;
    for (size_t i = 0; i < length_bytes; ++i) length = length << 8 | f[at + 2 + i];
    return at + 2 + length_bytes + length;
}

inline size_t padded_end(const Bytes& f)
{
    size_t table = certificate_table(f);
    return table + (signature_end(f) - table + 7) / 8 * 8;
}

// Whether zeros pad the signed file's PKCS#7, which is then not a multiple
// of 8 bytes long with its entry's header.
inline bool has_padding(const Bytes& f)
{
    return signature_end(f) != padded_end(f);
}

inline Bytes authenticode_sha256(const Bytes& f)
{
    size_t checksum = independent::checksum_offset(f), entry = certificate_entry(f);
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
    f[signature_end(f) - 1] ^= 0x01;
}

// Whether the signer's ECDSA (P-256) signature, an OCTET STRING holding
// SEQUENCE { INTEGER r, INTEGER s } that ends the SignedData (there are no
// unsigned attributes), has an r or an s shorter than the curve's 32 bytes,
// as about one signing in 128 has: DER drops the leading zeros.
inline bool has_short_ecdsa_integer(const Bytes& f)
{
    size_t end = signature_end(f);
    for (size_t length = 8; length <= 72 && length + 2 <= end; ++length) {
        size_t at = end - length;  // the SEQUENCE
        if (f[at - 2] != 0x04 || f[at - 1] != length || f[at] != 0x30 || f[at + 1] != length - 2)
            continue;
        size_t r = at + 2, s = r + 2 + f[r + 1];
        if (f[r] != 0x02 || s + 2 > end || f[s] != 0x02 || s + 2 + f[s + 1] != end) continue;
        auto bytes_without_sign = [&](size_t integer) {
            size_t count = f[integer + 1];
            return count > 0 && f[integer + 2] == 0 ? count - 1 : count;
        };
        return bytes_without_sign(r) < 32 || bytes_without_sign(s) < 32;
    }
    throw std::runtime_error("the SignedData does not end with an ECDSA signature");
}

// The SignedData's content type, SpcIndirectDataContent
// (1.3.6.1.4.1.311.2.1.4), made another of the same length, in place: its
// content stays a SEQUENCE, its signature holds, and its digest matches.
inline void change_content_type(Bytes& f)
{
    const Bytes indirect_data{0x06, 0x0a, 0x2b, 0x06, 0x01, 0x04,
                              0x01, 0x82, 0x37, 0x02, 0x01, 0x04};
    auto type = std::search(f.begin() + std::ptrdiff_t(certificate_table(f)), f.end(),
                            indirect_data.begin(), indirect_data.end());
    if (type == f.end()) throw std::runtime_error("the signature names no SpcIndirectDataContent");
    type[11] = 0x1e;
}

// `count` bytes that are not zero, after the table, which grows to take
// them in; with its entry, whose dwLength grows too, when `inside`.
inline void append_to_table(Bytes& f, size_t count, bool inside)
{
    size_t table = certificate_table(f), size = independent::certificate_size(f);
    if (table + size != f.size()) throw std::runtime_error("the table does not end the file");
    for (size_t i = 0; i < count; ++i) f.push_back(static_cast<unsigned char>(0x41 + i % 26));
    pe_edits::name_certificate_table(f, table, size + count);
    if (inside) pe_edits::put_u32(f, table, independent::u32(f, table) + uint32_t(count));
}

// The entry's dwLength cut to its header and its PKCS#7, so that the zeros
// that pad it lie after it.
inline void padding_after_the_entry(Bytes& f)
{
    pe_edits::put_u32(f, certificate_table(f), uint32_t(signature_end(f) - certificate_table(f)));
}

// A launcher signed with osslsigncode, the change made to it, and what
// osslsigncode verify and launcher-stamp verify make of the result.
struct SignedCase {
    const char* name;
    std::string hash;                    // osslsigncode sign -h
    bool ecdsa;                          // signed with an ECDSA (P-256) key, else an RSA one
    bool padded;                         // signed so that zeros pad its PKCS#7 (has_padding)
    std::function<void(Bytes&)> change;  // after signing; none leaves it as signed
    bool osslsigncode_accepts;
    int status;  // verify's: 0 a match, 1 not genuine, 3 cannot be checked here
    // What verify says after "FILE: " (status 0 and 3, on standard output,
    // followed there by what the command uses and starts) or after
    // "launcher-stamp: FILE: " (1, on standard error), from the signed
    // file before the change.
    std::function<std::string(const Bytes& signed_file)> verdict;
    // Whether launcher-stamp.exe under Wine may say instead that the
    // signature cannot be checked here (status 3), since Wine's crypt32
    // checks no ECDSA signature over SHA-512, and takes a bad one for one
    // that it cannot check: never that it does not hold.
    bool wine_may_not_check = false;
};

// The file that `sign` signs, given osslsigncode's options; when `padded`,
// signed again with a program name (-n) one character longer each time,
// until zeros pad its PKCS#7.
inline Bytes signed_launcher(bool padded,
                             const std::function<Bytes(const std::vector<std::string>&)>& sign)
{
    Bytes signed_file = sign({});
    for (std::string name = "x"; padded && !has_padding(signed_file); name += "x") {
        if (name.size() > 8) throw std::runtime_error("no program name gives the PKCS#7 padding");
        signed_file = sign({"-n", name});
    }
    return signed_file;
}

inline std::function<std::string(const Bytes&)> says(std::string verdict)
{
    return [verdict](const Bytes&) { return verdict; };
}

inline std::vector<SignedCase> signed_cases()
{
    const std::string matching = "genuine launcher, gcc build, signed, its ";
    const std::string certificate_not_checked =
        " digest matching the file (the certificate is not "
        "checked)";
    const std::string changed_after_signing =
        "not a genuine launcher: it was changed after it was signed (its SHA-256 digest is not the "
        "one that its signature holds)";
    const std::string altered =
        "not a genuine launcher: its signature was altered after signing (the signer's signature "
        "is not over the SHA-256 digest that it holds)";
    auto entry_holds = [](std::function<size_t(const Bytes&)> at,
                          std::function<size_t(const Bytes&)> end) {
        return [at, end](const Bytes& f) {
            size_t count = end(f) - at(f);
            return "not a genuine launcher: its certificate table's entry at " +
                   hex(certificate_table(f)) + " holds, at " + hex(at(f)) + ", " +
                   std::to_string(count) + (count == 1 ? " byte" : " bytes") +
                   " that no signature covers: neither its signature nor the zeros that pad it "
                   "to a multiple of 8 bytes";
        };
    };
    auto table_holds = [](std::function<size_t(const Bytes&)> at, size_t count) {
        return [at, count](const Bytes& f) {
            return "not a genuine launcher: its certificate table holds, at " + hex(at(f)) +
                   ", after its entry at " + hex(certificate_table(f)) + ", " +
                   std::to_string(count) + (count == 1 ? " byte" : " bytes") +
                   " that no signature covers: neither a certificate entry nor the zeros that "
                   "pad one to a multiple of 8 bytes";
        };
    };
    auto table_end = [](const Bytes& f) {
        return certificate_table(f) + independent::certificate_size(f);
    };
    auto last_padding_byte = [](const Bytes& f) { return padded_end(f) - 1; };

    return {
        {"Unchanged",
         "sha256",
         false,
         false,
         {},
         true,
         0,
         says(matching + "SHA-256" + certificate_not_checked)},
        {"UnchangedSha1",
         "sha1",
         false,
         false,
         {},
         true,
         0,
         says(matching + "SHA-1" + certificate_not_checked)},
        {"UnchangedSha384",
         "sha384",
         false,
         false,
         {},
         true,
         0,
         says(matching + "SHA-384" + certificate_not_checked)},
        {"UnchangedSha512",
         "sha512",
         false,
         false,
         {},
         true,
         0,
         says(matching + "SHA-512" + certificate_not_checked)},
        {"Ecdsa",
         "sha256",
         true,
         false,
         {},
         true,
         0,
         says(matching + "SHA-256" + certificate_not_checked)},
        {"EcdsaSha384",
         "sha384",
         true,
         false,
         {},
         true,
         0,
         says(matching + "SHA-384" + certificate_not_checked)},
        {"EcdsaSha512",
         "sha512",
         true,
         false,
         {},
         true,
         0,
         says(matching + "SHA-512" + certificate_not_checked),
         true},
        // Wine's crypt32 takes a bad ECDSA signature for one that it
        // cannot check.
        {"EcdsaSignatureAltered", "sha256", true, false, alter_signers_signature, false, 1,
         says(altered), true},
        // osslsigncode takes MD5; launcher-stamp holds it too weak to tell.
        {"Md5",
         "md5",
         false,
         false,
         {},
         true,
         3,
         says("genuine launcher, gcc build, signed, but its signature cannot be checked here: its "
              "signature's digest is made with MD5, which is too weak to show that the file is "
              "the one that was signed; launcher-stamp takes SHA-1, SHA-256, SHA-384 and "
              "SHA-512")},

        // The area edited in place, as a hex editor would.
        {"CommandChanged", "sha256", false, false,
         [](Bytes& f) {
             pe_edits::put_area(f, independent::area_holding(R"(C:\Tools\other.exe)"));
         },
         false, 1, says(changed_after_signing)},
        // Stamped, checksum and all, by a tool that ignores the signature.
        {"CommandStampedWithChecksum", "sha256", false, false,
         [](Bytes& f) { stamp_command(f, *read_launcher_image(f), R"(C:\Tools\other.exe)"); },
         false, 1, says(changed_after_signing)},
        {"FirstCommandByteChanged", "sha256", false, false,
         [](Bytes& f) { f[independent::area_offset(f)] ^= 0x01; }, false, 1,
         says(changed_after_signing)},
        {"DigestForgedForANewCommand", "sha256", false, false, forge_digest_for_a_changed_command,
         false, 1, says(altered)},
        {"SignersSignatureAltered", "sha256", false, false, alter_signers_signature, false, 1,
         says(altered)},
        // The checksum is not covered, and verify does not hold it against the file.
        {"ChecksumChanged", "sha256", false, false,
         [](Bytes& f) { f[independent::checksum_offset(f)] ^= 0x01; }, true, 0,
         says(matching + "SHA-256" + certificate_not_checked)},
        {"ContentTypeChanged", "sha256", false, false, change_content_type, false, 1,
         says("not a genuine launcher: its signature cannot be read: its certificate table "
              "holds no Authenticode signature that launcher-stamp can read (the SignedData holds "
              "no SpcIndirectDataContent)")},

        // The certificate table: an entry's header and its PKCS#7, then
        // zeros up to a multiple of 8 bytes, inside the entry or after it,
        // and nothing else.
        {"ZeroPaddingInsideTheEntry",
         "sha256",
         false,
         true,
         {},
         true,
         0,
         says(matching + "SHA-256" + certificate_not_checked)},
        {"ZeroPaddingAfterTheEntry", "sha256", false, true, padding_after_the_entry, true, 0,
         says(matching + "SHA-256" + certificate_not_checked)},
        {"BytesAppendedAfterTheEntry", "sha256", false, false,
         [](Bytes& f) { append_to_table(f, 64, false); }, false, 1, table_holds(table_end, 64)},
        {"BytesAppendedInsideTheEntry", "sha256", false, false,
         [](Bytes& f) { append_to_table(f, 64, true); }, true, 1,
         entry_holds(padded_end,
                     [](const Bytes& f) {
                         return certificate_table(f) + independent::certificate_size(f) + 64;
                     })},
        {"ZerosBeyondThePaddingInsideTheEntry", "sha256", false, false,
         [](Bytes& f) {
             size_t end = f.size();
             append_to_table(f, 8, true);
             std::fill(f.begin() + std::ptrdiff_t(end), f.end(), 0);
         },
         true, 1,
         entry_holds(padded_end,
                     [](const Bytes& f) {
                         return certificate_table(f) + independent::certificate_size(f) + 8;
                     })},
        {"NonZeroPaddingInsideTheEntry", "sha256", false, true,
         [](Bytes& f) { f[padded_end(f) - 1] = 0x01; }, true, 1,
         entry_holds(last_padding_byte, padded_end)},
        {"NonZeroPaddingAfterTheEntry", "sha256", false, true,
         [](Bytes& f) {
             padding_after_the_entry(f);
             f[padded_end(f) - 1] = 0x01;
         },
         true, 1, table_holds(last_padding_byte, 1)},
    };
}

}  // namespace signed_file_changes
