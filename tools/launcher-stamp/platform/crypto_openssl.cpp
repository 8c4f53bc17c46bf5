// The PKCS#7 structure of a signature and the digests, read and computed
// with OpenSSL's libcrypto.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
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
using Pkcs7 = std::unique_ptr<PKCS7, Releaser<PKCS7_free>>;
using X509Sig = std::unique_ptr<X509_SIG, Releaser<X509_SIG_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Releaser<EVP_MD_CTX_free>>;
using MemoryBio = std::unique_ptr<BIO, Releaser<BIO_free_all>>;

void free_sequence(ASN1_SEQUENCE_ANY* sequence)
{
    sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
}
using Sequence = std::unique_ptr<ASN1_SEQUENCE_ANY, Releaser<free_sequence>>;

// SpcIndirectDataContent, the content that an Authenticode signature signs.
constexpr char indirect_data_oid[] = "1.3.6.1.4.1.311.2.1.4";

const char not_authenticode[] =
    "its certificate table holds no Authenticode signature that launcher-stamp can read";

const EVP_MD* algorithm_named(const std::string& name)
{
    if (name == "SHA-1") return EVP_sha1();
    if (name == "SHA-256") return EVP_sha256();
    if (name == "SHA-384") return EVP_sha384();
    if (name == "SHA-512") return EVP_sha512();
    return nullptr;
}

// Whether the signer's signature of `pkcs7` is over `indirect`, the DER of
// its SpcIndirectDataContent. Authenticode signs the SEQUENCE's contents
// without its tag and length. The signer's certificate is not verified.
bool signature_is_over(PKCS7* pkcs7, const ASN1_STRING* indirect)
{
    const unsigned char* at = ASN1_STRING_get0_data(indirect);
    long length = 0;
    int tag = 0, tag_class = 0;
    bool holds = false;
    if ((ASN1_get_object(&at, &length, &tag, &tag_class, ASN1_STRING_length(indirect)) & 0x80) ==
            0 &&
        length <= ASN1_STRING_length(indirect)) {
        // The content reaches PKCS7_verify through a buffer BIO, not as the
        // memory BIO itself: OpenSSL 3.0 copies a memory BIO into one of its
        // own and loses that copy when the signature cannot be read.
        MemoryBio content(BIO_new_mem_buf(at, int(length)));
        MemoryBio buffered(content ? BIO_new(BIO_f_buffer()) : nullptr);
        if (buffered) BIO_push(buffered.get(), content.release());
        holds = buffered &&
                PKCS7_verify(pkcs7, nullptr, nullptr, buffered.get(), nullptr, PKCS7_NOVERIFY) == 1;
    }
    ERR_clear_error();
    return holds;
}

}  // namespace

bool read_signed_digest(std::span<const unsigned char> signed_data, Digest& digest,
                        bool& signature_holds, std::string& error)
{
    error = not_authenticode;
    const unsigned char* at = signed_data.data();
    Pkcs7 pkcs7(d2i_PKCS7(nullptr, &at, long(signed_data.size())));
    if (!pkcs7 || !PKCS7_type_is_signed(pkcs7.get()) || pkcs7->d.sign == nullptr) {
        error += " (no PKCS#7 SignedData)";
        return false;
    }
    PKCS7* content = pkcs7->d.sign->contents;
    char type[64];
    if (content == nullptr || OBJ_obj2txt(type, sizeof type, content->type, 1) <= 0 ||
        std::string(type) != indirect_data_oid || content->d.other == nullptr ||
        content->d.other->type != V_ASN1_SEQUENCE) {
        error += " (the SignedData holds no SpcIndirectDataContent)";
        return false;
    }

    // SpcIndirectDataContent ::= SEQUENCE { data, messageDigest DigestInfo }
    const ASN1_STRING* indirect = content->d.other->value.sequence;
    at = ASN1_STRING_get0_data(indirect);
    Sequence fields(d2i_ASN1_SEQUENCE_ANY(nullptr, &at, ASN1_STRING_length(indirect)));
    const ASN1_TYPE* digest_info = fields && sk_ASN1_TYPE_num(fields.get()) == 2
                                       ? sk_ASN1_TYPE_value(fields.get(), 1)
                                       : nullptr;
    X509Sig info;
    if (digest_info != nullptr && digest_info->type == V_ASN1_SEQUENCE) {
        at = ASN1_STRING_get0_data(digest_info->value.sequence);
        info.reset(d2i_X509_SIG(nullptr, &at, ASN1_STRING_length(digest_info->value.sequence)));
    }
    if (!info) {
        error += " (its SpcIndirectDataContent holds no digest)";
        return false;
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* value = nullptr;
    X509_SIG_get0(info.get(), &algorithm, &value);
    const ASN1_OBJECT* algorithm_id = nullptr;
    X509_ALGOR_get0(&algorithm_id, nullptr, nullptr, algorithm);
    switch (OBJ_obj2nid(algorithm_id)) {
        case NID_sha1:
            digest.algorithm = "SHA-1";
            break;
        case NID_sha256:
            digest.algorithm = "SHA-256";
            break;
        case NID_sha384:
            digest.algorithm = "SHA-384";
            break;
        case NID_sha512:
            digest.algorithm = "SHA-512";
            break;
        default: {
            char name[64];
            if (OBJ_obj2txt(name, sizeof name, algorithm_id, 1) <= 0) name[0] = '\0';
            error = "its signature's digest is made with an algorithm (" + std::string(name) +
                    ") that launcher-stamp does not know; it knows SHA-1, SHA-256, SHA-384 and "
                    "SHA-512";
            return false;
        }
    }
    const unsigned char* bytes = ASN1_STRING_get0_data(value);
    digest.value.assign(bytes, bytes + ASN1_STRING_length(value));
    signature_holds = signature_is_over(pkcs7.get(), indirect);
    error.clear();
    return true;
}

bool digest_of(const Bytes& file, std::span<const ByteRange> ranges, const std::string& algorithm,
               Bytes& digest, std::string& error)
{
    const EVP_MD* md = algorithm_named(algorithm);
    DigestContext context(EVP_MD_CTX_new());
    bool done = md != nullptr && context && EVP_DigestInit_ex(context.get(), md, nullptr) == 1;
    for (const ByteRange& range : ranges)
        done =
            done && EVP_DigestUpdate(context.get(), file.data() + range.offset, range.length) == 1;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    done = done && EVP_DigestFinal_ex(context.get(), value, &length) == 1;
    if (!done) {
        error = "cannot compute the file's " + algorithm + " digest";
        return false;
    }
    digest.assign(value, value + length);
    return true;
}
