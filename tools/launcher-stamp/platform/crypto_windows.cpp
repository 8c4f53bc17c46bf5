// Digests with the CryptoAPI's AES provider, and signature checks with
// crypt32: both are part of every Windows since XP SP3 (bcrypt would need
// Vista, which launcher-stamp.exe does not otherwise need).
#include <windows.h>
// (after windows.h)
#include <wincrypt.h>

#include <optional>

#include "platform/crypto.h"
#include "platform/windows_text.h"

namespace {

// crypt32's functions, from the system's crypt32.dll, loaded at the first
// signature that is checked, not at every start: it brings user32 and more
// with it, half of a start of launcher-stamp.exe under Wine.
struct Crypt32 {
    decltype(&CertOIDToAlgId) oid_to_algorithm;
    decltype(&CertCreateCertificateContext) create_certificate;
    decltype(&CertFreeCertificateContext) free_certificate;
    decltype(&CryptVerifyCertificateSignatureEx) verify_signature;
};

// None when crypt32 cannot be loaded; the reason is in GetLastError().
const Crypt32* crypt32()
{
    static const std::optional<Crypt32> loaded = []() -> std::optional<Crypt32> {
        HMODULE library = load_system_library(L"crypt32.dll");
        if (library == nullptr) return std::nullopt;
        Crypt32 functions{library_function<decltype(&CertOIDToAlgId)>(library, "CertOIDToAlgId"),
                          library_function<decltype(&CertCreateCertificateContext)>(
                              library, "CertCreateCertificateContext"),
                          library_function<decltype(&CertFreeCertificateContext)>(
                              library, "CertFreeCertificateContext"),
                          library_function<decltype(&CryptVerifyCertificateSignatureEx)>(
                              library, "CryptVerifyCertificateSignatureEx")};
        if (!functions.oid_to_algorithm || !functions.create_certificate ||
            !functions.free_certificate || !functions.verify_signature)
            return std::nullopt;
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

// Windows' words for the error `code`, and its number, which says more
// where Windows has no words for it (as Wine has none for some).
std::string system_words(DWORD code)
{
    std::string words = system_error("", code).substr(2);  // past its empty "WHAT: "
    std::string number = "error " + hex(code);
    if (words == "error " + std::to_string(code) || words.find('%') != std::string::npos)
        return number;
    return words + " (" + number + ")";
}

class WindowsCrypto final : public SignatureCrypto {
public:
    Result<Bytes> digest(const DigestAlgorithm& algorithm,
                         std::span<const ByteSpan> parts) const override
    {
        const Crypt32* functions = crypt32();
        if (functions == nullptr) return failure(Code::digest_failed, {.name = algorithm.name});
        ALG_ID id = functions->oid_to_algorithm(oid_text(algorithm.oid).c_str());
        HCRYPTPROV provider = 0;
        if (id == 0 ||
            !CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
            return failure(Code::digest_failed, {.name = algorithm.name});
        HCRYPTHASH hash = 0;
        DWORD length = 0, length_size = sizeof length;
        bool done =
            CryptCreateHash(provider, id, 0, 0, &hash) &&
            CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&length), &length_size, 0);
        for (ByteSpan part : parts)
            done = done && CryptHashData(hash, part.data(), DWORD(part.size()), 0);
        Bytes value(done ? length : 0);
        done = done && CryptGetHashParam(hash, HP_HASHVAL, value.data(), &length, 0);
        if (hash != 0) CryptDestroyHash(hash);
        CryptReleaseContext(provider, 0);
        if (!done) return failure(Code::digest_failed, {.name = algorithm.name});
        value.resize(length);
        return value;
    }

    // The signature is checked as crypt32 checks a certificate's, over
    // SEQUENCE { signed bytes, AlgorithmIdentifier, BIT STRING }, with the
    // signer's certificate as the issuer: that takes RSA and ECDSA keys
    // alike, on Windows and under Wine, where CryptMsgControl's check of a
    // SignedData takes no ECDSA key. (ECDSA needs Vista; XP says that it
    // cannot check one.)
    Result<bool> signature_holds(ByteSpan certificate, const DigestAlgorithm& algorithm,
                                 SigningKey key, ByteSpan signed_bytes,
                                 ByteSpan signature) const override
    {
        std::string_view signing =
            key == SigningKey::rsa ? algorithm.rsa_signing : algorithm.ecdsa_signing;
        auto bytes = [](std::string_view text) {
            return ByteSpan(reinterpret_cast<const unsigned char*>(text.data()), text.size());
        };
        Bytes signed_content(signed_bytes.begin(), signed_bytes.end());
        Bytes identifier = der_encoded(0x30, der_encoded(0x06, bytes(signing)));
        Bytes bits{0};  // no unused bits
        bits.insert(bits.end(), signature.begin(), signature.end());
        Bytes bit_string = der_encoded(0x03, bits);
        signed_content.insert(signed_content.end(), identifier.begin(), identifier.end());
        signed_content.insert(signed_content.end(), bit_string.begin(), bit_string.end());
        Bytes subject = der_encoded(0x30, signed_content);

        const Crypt32* functions = crypt32();
        if (functions == nullptr)
            return failure(Code::signature_check_failed, {.system = system_words(GetLastError())});
        PCCERT_CONTEXT signer = functions->create_certificate(X509_ASN_ENCODING, certificate.data(),
                                                              DWORD(certificate.size()));
        if (signer == nullptr)
            return failure(Code::signature_check_failed, {.system = system_words(GetLastError())});
        CRYPT_DATA_BLOB blob{DWORD(subject.size()), subject.data()};
        BOOL holds = functions->verify_signature(
            0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_BLOB, &blob,
            CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT, const_cast<CERT_CONTEXT*>(signer), 0, nullptr);
        DWORD error = holds ? 0 : GetLastError();
        functions->free_certificate(signer);
        if (holds) return true;
        if (error == DWORD(NTE_BAD_SIGNATURE)) return false;
        return failure(Code::signature_check_failed, {.system = system_words(error)});
    }
};

}  // namespace

const SignatureCrypto& system_signature_crypto()
{
    static const WindowsCrypto crypto;
    return crypto;
}
