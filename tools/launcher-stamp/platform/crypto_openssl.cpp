// Digests and signature checks with OpenSSL's libcrypto.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/crypto.h"

namespace {

template <auto release>
struct Releaser {
    template <typename T>
    void operator()(T* pointer) const
    {
        release(pointer);
    }
};
using Md = std::unique_ptr<EVP_MD, Releaser<EVP_MD_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Releaser<EVP_MD_CTX_free>>;
using Certificate = std::unique_ptr<X509, Releaser<X509_free>>;

// OpenSSL's words for its last error, which are then cleared.
std::string openssl_error()
{
    char text[256] = "";
    if (unsigned long code = ERR_peek_last_error(); code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

// The digest of `algorithm`, fetched by its object identifier, which
// OpenSSL knows its digests by too.
Md md_of(const DigestAlgorithm& algorithm)
{
    return Md(EVP_MD_fetch(nullptr, oid_text(algorithm.oid).c_str(), nullptr));
}

class OpensslCrypto final : public SignatureCrypto {
public:
    Result<Bytes> digest(const DigestAlgorithm& algorithm,
                         std::span<const ByteSpan> parts) const override
    {
        Md md = md_of(algorithm);
        DigestContext context(EVP_MD_CTX_new());
        bool done = md && context && EVP_DigestInit_ex(context.get(), md.get(), nullptr) == 1;
        for (ByteSpan part : parts)
            done = done && EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1;
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        done = done && EVP_DigestFinal_ex(context.get(), value, &length) == 1;
        if (!done) {
            ERR_clear_error();
            return failure(Code::digest_failed, {.name = algorithm.name});
        }
        return Bytes(value, value + length);
    }

    Result<bool> signature_holds(ByteSpan certificate, const DigestAlgorithm& algorithm, SigningKey,
                                 ByteSpan signed_bytes, ByteSpan signature) const override
    {
        // The key's own kind says how it signs (PKCS #1 v1.5 for RSA, the
        // default), which core/authenticode.cpp has matched with the
        // signature's.
        const unsigned char* at = certificate.data();
        Certificate signer(d2i_X509(nullptr, &at, long(certificate.size())));
        EVP_PKEY* key = signer ? X509_get0_pubkey(signer.get()) : nullptr;
        Md md = md_of(algorithm);
        DigestContext context(EVP_MD_CTX_new());
        int verified = -1;
        if (key != nullptr && md && context &&
            EVP_DigestVerifyInit(context.get(), nullptr, md.get(), nullptr, key) == 1)
            verified = EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                                        signed_bytes.data(), signed_bytes.size());
        // 0: the signature is not over these bytes, or not one at all;
        // below it, OpenSSL could not tell.
        if (verified < 0) return failure(Code::signature_check_failed, {.system = openssl_error()});
        ERR_clear_error();
        return verified == 1;
    }
};

}  // namespace

const SignatureCrypto& system_signature_crypto()
{
    static const OpensslCrypto crypto;
    return crypto;
}
