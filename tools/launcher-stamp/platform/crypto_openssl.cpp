// Digests and signature checks with OpenSSL's libcrypto, loaded at the
// first signature that is checked, not at every start: loading it was two
// fifths of a start of launcher-stamp (some 2 ms), and most runs check no
// signature.
#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/x509.h>

#include <memory>

#include "platform/crypto.h"

namespace {

// The libcrypto of the OpenSSL whose headers this is built with, found as
// the dynamic linker finds a library linked at build time.
#define LIBCRYPTO_TEXT(number) #number
#define LIBCRYPTO_VERSION(number) LIBCRYPTO_TEXT(number)
constexpr const char* libcrypto_soname = "libcrypto.so." LIBCRYPTO_VERSION(OPENSSL_SHLIB_VERSION);

// libcrypto's functions that these checks call, each as its header declares
// it; or why they cannot be had.
struct Libcrypto {
    explicit Libcrypto(void* handle)
        : library(handle), error(handle != nullptr ? "" : loading_error())
    {
    }

    static std::string loading_error()
    {
        const char* reason = dlerror();
        return reason != nullptr ? reason : std::string("cannot load ") + libcrypto_soname;
    }

    template <typename Function>
    Function look_up(const char* name)
    {
        if (library == nullptr) return nullptr;
        // Through void (*)(), the one function type that converts to any
        // other without a warning.
        auto function =
            reinterpret_cast<Function>(reinterpret_cast<void (*)()>(dlsym(library, name)));
        if (function == nullptr && error.empty()) error = std::string("libcrypto has no ") + name;
        return function;
    }

    void* library;
    std::string error;
#define LIBCRYPTO_FUNCTION(name) decltype(&::name) name = look_up<decltype(&::name)>(#name)
    LIBCRYPTO_FUNCTION(ERR_peek_last_error);
    LIBCRYPTO_FUNCTION(ERR_error_string_n);
    LIBCRYPTO_FUNCTION(ERR_clear_error);
    LIBCRYPTO_FUNCTION(EVP_MD_fetch);
    LIBCRYPTO_FUNCTION(EVP_MD_free);
    LIBCRYPTO_FUNCTION(EVP_MD_CTX_new);
    LIBCRYPTO_FUNCTION(EVP_MD_CTX_free);
    LIBCRYPTO_FUNCTION(EVP_DigestInit_ex);
    LIBCRYPTO_FUNCTION(EVP_DigestUpdate);
    LIBCRYPTO_FUNCTION(EVP_DigestFinal_ex);
    LIBCRYPTO_FUNCTION(EVP_DigestVerifyInit);
    LIBCRYPTO_FUNCTION(EVP_DigestVerify);
    LIBCRYPTO_FUNCTION(d2i_X509);
    LIBCRYPTO_FUNCTION(X509_free);
    LIBCRYPTO_FUNCTION(X509_get0_pubkey);
#undef LIBCRYPTO_FUNCTION
};

// libcrypto, loaded at the first call.
Result<const Libcrypto*> libcrypto()
{
    static const Libcrypto loaded(dlopen(libcrypto_soname, RTLD_NOW | RTLD_LOCAL));
    if (!loaded.error.empty())
        return failure(Code::signature_check_failed, {.system = loaded.error});
    return &loaded;
}

template <typename T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

// OpenSSL's words for its last error, which are then cleared.
std::string openssl_error(const Libcrypto& crypto)
{
    char text[256] = "";
    if (unsigned long code = crypto.ERR_peek_last_error(); code != 0)
        crypto.ERR_error_string_n(code, text, sizeof text);
    crypto.ERR_clear_error();
    return text;
}

// The digest of `algorithm`, fetched by its object identifier, which
// OpenSSL knows its digests by too.
Owned<EVP_MD> md_of(const Libcrypto& crypto, const DigestAlgorithm& algorithm)
{
    return {crypto.EVP_MD_fetch(nullptr, oid_text(algorithm.oid).c_str(), nullptr),
            crypto.EVP_MD_free};
}

class OpensslCrypto final : public SignatureCrypto {
public:
    Result<Bytes> digest(const DigestAlgorithm& algorithm,
                         std::span<const ByteSpan> parts) const override
    {
        Result<const Libcrypto*> loaded = libcrypto();
        if (!loaded) return loaded.error();
        const Libcrypto& crypto = **loaded;
        Owned<EVP_MD> md = md_of(crypto, algorithm);
        Owned<EVP_MD_CTX> context(crypto.EVP_MD_CTX_new(), crypto.EVP_MD_CTX_free);
        bool done =
            md && context && crypto.EVP_DigestInit_ex(context.get(), md.get(), nullptr) == 1;
        for (ByteSpan part : parts)
            done = done && crypto.EVP_DigestUpdate(context.get(), part.data(), part.size()) == 1;
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        done = done && crypto.EVP_DigestFinal_ex(context.get(), value, &length) == 1;
        if (!done) {
            crypto.ERR_clear_error();
            return failure(Code::digest_failed, {.name = algorithm.name});
        }
        return Bytes(value, value + length);
    }

    Result<bool> signature_holds(ByteSpan certificate, const DigestAlgorithm& algorithm, SigningKey,
                                 ByteSpan signed_bytes, ByteSpan signature) const override
    {
        Result<const Libcrypto*> loaded = libcrypto();
        if (!loaded) return loaded.error();
        const Libcrypto& crypto = **loaded;
        // The key's own kind says how it signs (PKCS #1 v1.5 for RSA, the
        // default), which core/authenticode.cpp has matched with the
        // signature's.
        const unsigned char* at = certificate.data();
        Owned<X509> signer(crypto.d2i_X509(nullptr, &at, long(certificate.size())),
                           crypto.X509_free);
        EVP_PKEY* key = signer ? crypto.X509_get0_pubkey(signer.get()) : nullptr;
        Owned<EVP_MD> md = md_of(crypto, algorithm);
        Owned<EVP_MD_CTX> context(crypto.EVP_MD_CTX_new(), crypto.EVP_MD_CTX_free);
        int verified = -1;
        if (key != nullptr && md && context &&
            crypto.EVP_DigestVerifyInit(context.get(), nullptr, md.get(), nullptr, key) == 1)
            verified = crypto.EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                                               signed_bytes.data(), signed_bytes.size());
        // 0: the signature is not over these bytes, or not one at all;
        // below it, OpenSSL could not tell.
        if (verified < 0)
            return failure(Code::signature_check_failed, {.system = openssl_error(crypto)});
        crypto.ERR_clear_error();
        return verified == 1;
    }
};

}  // namespace

const SignatureCrypto& system_signature_crypto()
{
    static const OpensslCrypto crypto;
    return crypto;
}
