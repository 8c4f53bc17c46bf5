// The PKCS#7 structure of a signature, read with crypt32, and the digests,
// computed with the CryptoAPI's AES provider: both are part of every
// Windows since XP SP3 (bcrypt would need Vista, which launcher-stamp.exe
// does not otherwise need).
#include <windows.h>
// (after windows.h)
#include <wincrypt.h>

#include <algorithm>
#include <memory>

#include "authenticode.h"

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
    Bytes der;
    ALG_ID id;
};
const KnownAlgorithm known_algorithms[] = {
    {"SHA-1", {0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a}, CALG_SHA1},
    {"SHA-256", {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}, CALG_SHA_256},
    {"SHA-384", {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}, CALG_SHA_384},
    {"SHA-512", {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03}, CALG_SHA_512},
};

}  // namespace

bool read_signed_digest(std::span<const unsigned char> signed_data, Digest& digest,
                        std::string& error)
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
