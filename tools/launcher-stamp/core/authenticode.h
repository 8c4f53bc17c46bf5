// A signed launcher's Authenticode signature, checked against the file:
// the certificate table must hold the signature and nothing else that no
// signature covers; the digest that the signature holds (in the
// SpcIndirectDataContent of its PKCS#7 SignedData) must be the digest of
// the file as it is now; and the signer's signature must be over that
// content. A file changed after signing matches neither, unless its
// signature was forged to match, and then the signer's signature does not
// hold.
//
// Whether the certificate that signed it is one to trust (its chain, its
// dates, revocation) is not launcher-stamp's business: osslsigncode verify
// and signtool verify answer that.
//
// All of it is decided here, once, for both tools: which bytes the digest
// covers, what the table may hold, the reading of the PKCS#7 structure,
// the algorithms taken and the outcomes. The platform gives the
// arithmetic alone (SignatureCrypto: OpenSSL's libcrypto on Linux,
// crypt32 and the CryptoAPI on Windows), so both come to the same verdict.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/launcher_image.h"
#include "core/result.h"

using ByteSpan = std::span<const unsigned char>;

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
// WIN_CERTIFICATE of revision 2.0 and type PKCS_SIGNED_DATA), once the
// whole table is known to hold nothing that no signature covers: every
// byte of it is an entry's 8-byte header, the PKCS#7 (or other DER
// element) that follows it, as long as its outer SEQUENCE says, or a zero
// that pads the entry to the next multiple of 8 bytes, where the next
// entry starts. Entries are counted from the table's start.
//
// That is the PE format's layout of the table (each entry's dwLength
// counts its header and its certificate, the zeros after them pad it to
// 8 bytes, and the table is the entries one after the other), held as
// strictly as Windows holds it once its certificate padding check is on
// (EnableCertPaddingCheck, the fix for CVE-2013-3900): no byte inside a
// WIN_CERTIFICATE after its PKCS#7 but zero padding. Bytes after the
// entries, or a dwLength that takes them in, are refused alike, and so is
// a zero beyond the padding: none of them is covered by any signature, so
// they could carry anything. A signature in a PKCS#7 of indefinite length,
// which signing tools do not write, cannot be measured, and is refused.
Result<ByteSpan> signed_data_in(const Bytes& file, const LauncherImage& image);

// A digest algorithm that signatures use, and launcher-stamp takes. Object
// identifiers are held as their DER contents.
struct DigestAlgorithm {
    const char* name;  // "SHA-256"
    std::string_view oid;
    std::string_view rsa_signing;    // of an RSA (PKCS #1 v1.5) signature with it
    std::string_view ecdsa_signing;  // of an ECDSA one
};

// SHA-1, SHA-256, SHA-384 and SHA-512. SHA-1 is taken still: what a
// signature's digest needs is that no second file can be made to match a
// given one, which SHA-1 still holds to, and many files that are in use
// are signed with it. MD2, MD4 and MD5 are not (digest_algorithm_weak).
std::span<const DigestAlgorithm> digest_algorithms();

// The kind of key that a signer's signature is made with.
enum class SigningKey { rsa, ecdsa };

// The platform's crypto (platform/crypto.h): nothing here computes a
// digest or checks a signature.
class SignatureCrypto {
public:
    // The digest with `algorithm` of `parts`, one after the other; the
    // error digest_failed when it cannot be computed.
    virtual Result<Bytes> digest(const DigestAlgorithm& algorithm,
                                 std::span<const ByteSpan> parts) const = 0;
    // Whether `signature` signs `signed_bytes`, with the digest
    // `algorithm` and a key of the kind `key`, as made with the key of
    // `certificate` (its DER; the certificate itself is not checked). The
    // error signature_check_failed when the crypto cannot tell, as for a
    // key that it does not take: never "false" then.
    virtual Result<bool> signature_holds(ByteSpan certificate, const DigestAlgorithm& algorithm,
                                         SigningKey key, ByteSpan signed_bytes,
                                         ByteSpan signature) const = 0;

protected:
    ~SignatureCrypto() = default;
};

// Checks the signature of the signed `file`: the name of the digest
// algorithm when the digest that it holds is the file's and the signer's
// signature is over it; else why not, which is either that the file is not
// what was signed (the table holds more, the signature is not one, was
// altered, or the file was changed after signing) or that the signature
// cannot be checked here (signature_cannot_be_checked).
Result<std::string> check_signature(const Bytes& file, const LauncherImage& image,
                                    const SignatureCrypto& crypto);

// Whether an error of check_signature says that the signature cannot be
// checked here (an algorithm not taken or too weak, a crypto that fails or
// does not take the key), rather than that it does not hold.
bool signature_cannot_be_checked(Code code);

// DER, as Authenticode's structures are written: one element, its tag (a
// single byte; high tag numbers are not used there) and its definite
// length.
struct DerElement {
    unsigned char tag = 0;
    ByteSpan whole, contents;
};

// The element that `bytes` begin with, or nothing when they do not begin
// with a whole one.
std::optional<DerElement> der_element_at(ByteSpan bytes);

// The DER of an element of `tag` that holds `contents`.
Bytes der_encoded(unsigned char tag, ByteSpan contents);

// An object identifier's DER contents in dotted form: "1.2.840.113549.2.5".
std::string oid_text(std::string_view oid);
