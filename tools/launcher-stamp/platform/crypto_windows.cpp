// The PKCS#7 structure of a signature, read with crypt32, and the digests,
// computed with the CryptoAPI's AES provider: both are part of every
// Windows since XP SP3 (bcrypt would need Vista, which launcher-stamp.exe
// does not otherwise need).
#include <windows.h>
// (after windows.h)
#include <wincrypt.h>

#include <algorithm>
#include <memory>

#include "platform/crypto.h"

namespace {

// SpcIndirectDataContent, the content that an Authenticode signature signs.
constexpr char indirect_data_oid[] = "1.3.6.1.4.1.311.2.1.4";

const char not_authenticode[] =
    "its certificate table holds no Authenticode signature that launcher-stamp can read";

struct MessageCloser {
    void operator()(void* message) const { CryptMsgClose(message); }
};
struct LocalReleaser {
    void operator()(void* memory) const { LocalFree(memory); }
};

// A parameter of a decoded message, as bytes.
bool message_parameter(HCRYPTMSG message, DWORD parameter, Bytes& value)
{
    DWORD size = 0;
    if (!CryptMsgGetParam(message, parameter, 0, nullptr, &size)) return false;
    value.resize(size);
    if (!CryptMsgGetParam(message, parameter, 0, value.data(), &size)) return false;
    value.resize(size);
    return true;
}

// The DER elements of a SEQUENCE, as crypt32 decodes them.
template <typename T>
std::unique_ptr<T, LocalReleaser> decoded(LPCSTR type, const BYTE* der, DWORD size)
{
    void* result = nullptr;
    DWORD result_size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, type, der, size, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                             &result, &result_size))
        return nullptr;
    return std::unique_ptr<T, LocalReleaser>(static_cast<T*>(result));
}

using Sequence = std::unique_ptr<CRYPT_SEQUENCE_OF_ANY, LocalReleaser>;

Sequence sequence_of(const CRYPT_DER_BLOB& der)
{
    return decoded<CRYPT_SEQUENCE_OF_ANY>(X509_SEQUENCE_OF_ANY, der.pbData, der.cbData);
}

// The DER encodings of the digest algorithms' object identifiers.
struct KnownAlgorithm {
    const char* name;
    const char* oid;
    Bytes der;  // of the OID
    ALG_ID id;
};
const KnownAlgorithm known_algorithms[] = {
    {"SHA-1", "1.3.14.3.2.26", {0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a}, CALG_SHA1},
    {"SHA-256",
     "2.16.840.1.101.3.4.2.1",
     {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01},
     CALG_SHA_256},
    {"SHA-384",
     "2.16.840.1.101.3.4.2.2",
     {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02},
     CALG_SHA_384},
    {"SHA-512",
     "2.16.840.1.101.3.4.2.3",
     {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03},
     CALG_SHA_512},
};

// Where the value of the DER element `der` begins, past its tag and
// length; 0 when the header does not fit.
size_t value_start(const Bytes& der)
{
    if (der.size() < 2) return 0;
    if (der[1] < 0x80) return 2;
    size_t length_bytes = der[1] & 0x7f;
    return length_bytes >= 1 && length_bytes <= 4 && der.size() >= 2 + length_bytes
               ? 2 + length_bytes
               : 0;
}

// Whether the signer's messageDigest attribute is the hash of `content`,
// the DER of the SpcIndirectDataContent, whose value alone Authenticode
// hashes. (crypt32 checks the signature over the attributes, and Windows
// this too, but not every implementation of crypt32 does.)
bool message_digest_is_of(HCRYPTMSG message, const Bytes& content)
{
    Bytes info_bytes;
    if (!message_parameter(message, CMSG_SIGNER_INFO_PARAM, info_bytes)) return false;
    const auto* info = reinterpret_cast<const CMSG_SIGNER_INFO*>(info_bytes.data());
    const char* hash_oid = info->HashAlgorithm.pszObjId;
    auto known = std::find_if(std::begin(known_algorithms), std::end(known_algorithms),
                              [&](const KnownAlgorithm& k) {
                                  return hash_oid != nullptr && std::string(hash_oid) == k.oid;
                              });
    size_t start = value_start(content);
    if (known == std::end(known_algorithms) || start == 0) return false;
    for (DWORD i = 0; i < info->AuthAttrs.cAttr; ++i) {
        const CRYPT_ATTRIBUTE& attribute = info->AuthAttrs.rgAttr[i];
        if (std::string(attribute.pszObjId) != szOID_PKCS_9_MESSAGE_DIGEST || attribute.cValue != 1)
            continue;
        auto held = decoded<CRYPT_DATA_BLOB>(X509_OCTET_STRING, attribute.rgValue[0].pbData,
                                             attribute.rgValue[0].cbData);
        Bytes actual;
        std::string error;
        ByteRange value{start, content.size() - start};
        return held && digest_of(content, std::span(&value, 1), known->name, actual, error) &&
               Bytes(held->pbData, held->pbData + held->cbData) == actual;
    }
    return false;
}

// Whether the signer's signature of the decoded `message` is over its
// content, made with the key of the certificate that the message names and
// carries. The certificate itself is not verified.
bool signature_is_over_content(HCRYPTMSG message)
{
    constexpr DWORD encoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    Bytes signer;
    if (!message_parameter(message, CMSG_SIGNER_CERT_INFO_PARAM, signer)) return false;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MSG, encoding, 0, 0, message);
    if (store == nullptr) return false;
    PCCERT_CONTEXT certificate = CertGetSubjectCertificateFromStore(
        store, encoding, reinterpret_cast<PCERT_INFO>(signer.data()));
    bool holds = certificate != nullptr &&
                 CryptMsgControl(message, 0, CMSG_CTRL_VERIFY_SIGNATURE, certificate->pCertInfo);
    if (certificate != nullptr) CertFreeCertificateContext(certificate);
    CertCloseStore(store, 0);
    return holds;
}

}  // namespace

bool read_signed_digest(std::span<const unsigned char> signed_data, Digest& digest,
                        bool& signature_holds, std::string& error)
{
    error = not_authenticode;
    std::unique_ptr<void, MessageCloser> message(
        CryptMsgOpenToDecode(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, 0, 0, nullptr, nullptr));
    Bytes type, inner_type, content;
    if (!message ||
        !CryptMsgUpdate(message.get(), signed_data.data(), DWORD(signed_data.size()), TRUE) ||
        !message_parameter(message.get(), CMSG_TYPE_PARAM, type) || type.size() != sizeof(DWORD) ||
        *reinterpret_cast<const DWORD*>(type.data()) != CMSG_SIGNED) {
        error += " (no PKCS#7 SignedData)";
        return false;
    }
    if (!message_parameter(message.get(), CMSG_INNER_CONTENT_TYPE_PARAM, inner_type) ||
        std::string(inner_type.begin(), std::find(inner_type.begin(), inner_type.end(), '\0')) !=
            indirect_data_oid ||
        !message_parameter(message.get(), CMSG_CONTENT_PARAM, content)) {
        error += " (the SignedData holds no SpcIndirectDataContent)";
        return false;
    }

    // SpcIndirectDataContent ::= SEQUENCE { data, messageDigest DigestInfo }, and
    // DigestInfo ::= SEQUENCE { AlgorithmIdentifier, OCTET STRING }.
    CRYPT_DER_BLOB whole{DWORD(content.size()), content.data()};
    Sequence fields = sequence_of(whole);
    Sequence info = fields && fields->cValue == 2 ? sequence_of(fields->rgValue[1]) : nullptr;
    Sequence algorithm = info && info->cValue == 2 ? sequence_of(info->rgValue[0]) : nullptr;
    auto value = info && info->cValue == 2
                     ? decoded<CRYPT_DATA_BLOB>(X509_OCTET_STRING, info->rgValue[1].pbData,
                                                info->rgValue[1].cbData)
                     : nullptr;
    if (!algorithm || algorithm->cValue < 1 || !value) {
        error += " (its SpcIndirectDataContent holds no digest)";
        return false;
    }
    const CRYPT_DER_BLOB& id = algorithm->rgValue[0];
    for (const KnownAlgorithm& known : known_algorithms)
        if (Bytes(id.pbData, id.pbData + id.cbData) == known.der) {
            digest.algorithm = known.name;
            digest.value.assign(value->pbData, value->pbData + value->cbData);
            signature_holds = message_digest_is_of(message.get(), content) &&
                              signature_is_over_content(message.get());
            error.clear();
            return true;
        }
    error =
        "its signature's digest is made with an algorithm that launcher-stamp does not know; it "
        "knows SHA-1, SHA-256, SHA-384 and SHA-512";
    return false;
}

bool digest_of(const Bytes& file, std::span<const ByteRange> ranges, const std::string& algorithm,
               Bytes& digest, std::string& error)
{
    error = "cannot compute the file's " + algorithm + " digest";
    auto known = std::find_if(std::begin(known_algorithms), std::end(known_algorithms),
                              [&](const KnownAlgorithm& k) { return algorithm == k.name; });
    HCRYPTPROV provider = 0;
    if (known == std::end(known_algorithms) ||
        !CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return false;
    HCRYPTHASH hash = 0;
    DWORD length = 0, length_size = sizeof length;
    bool done =
        CryptCreateHash(provider, known->id, 0, 0, &hash) &&
        CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&length), &length_size, 0);
    for (const ByteRange& range : ranges)
        done = done && CryptHashData(hash, file.data() + range.offset, DWORD(range.length), 0);
    Bytes value(done ? length : 0);
    done = done && CryptGetHashParam(hash, HP_HASHVAL, value.data(), &length, 0);
    if (hash != 0) CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    if (!done) return false;
    value.resize(length);
    digest = std::move(value);
    error.clear();
    return true;
}
