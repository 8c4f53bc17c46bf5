#include "core/authenticode.h"

#include <algorithm>
#include <array>

using namespace std::string_view_literals;

namespace {

constexpr uint32_t certificate_revision_2 = 0x0200;
constexpr uint32_t certificate_type_pkcs_signed_data = 0x0002;
constexpr size_t certificate_header_size = 8;  // dwLength, wRevision, wCertificateType
constexpr size_t certificate_alignment = 8;

constexpr unsigned char integer_tag = 0x02, octet_string_tag = 0x04, oid_tag = 0x06;
constexpr unsigned char sequence_tag = 0x30, set_tag = 0x31;
constexpr unsigned char context_0 = 0xa0, context_1 = 0xa1;  // [0] and [1], constructed

// The object identifiers that Authenticode's structures are known by.
constexpr auto signed_data_oid = "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02"sv;  // 1.2.840.113549.1.7.2
// SpcIndirectDataContent, 1.3.6.1.4.1.311.2.1.4: the content that an
// Authenticode signature signs.
constexpr auto indirect_data_oid = "\x2b\x06\x01\x04\x01\x82\x37\x02\x01\x04"sv;
constexpr auto message_digest_oid =
    "\x2a\x86\x48\x86\xf7\x0d\x01\x09\x04"sv;                           // 1.2.840.113549.1.9.4
constexpr auto rsa_key_oid = "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01"sv;  // 1.2.840.113549.1.1.1
constexpr auto ec_key_oid = "\x2a\x86\x48\xce\x3d\x02\x01"sv;           // 1.2.840.10045.2.1

constexpr std::array<DigestAlgorithm, 4> taken_algorithms{{
    // 1.3.14.3.2.26; sha1WithRSAEncryption; ecdsa-with-SHA1
    {"SHA-1", "\x2b\x0e\x03\x02\x1a"sv, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x05"sv,
     "\x2a\x86\x48\xce\x3d\x04\x01"sv},
    // 2.16.840.1.101.3.4.2.1; sha256WithRSAEncryption; ecdsa-with-SHA256
    {"SHA-256", "\x60\x86\x48\x01\x65\x03\x04\x02\x01"sv, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b"sv,
     "\x2a\x86\x48\xce\x3d\x04\x03\x02"sv},
    // 2.16.840.1.101.3.4.2.2; sha384WithRSAEncryption; ecdsa-with-SHA384
    {"SHA-384", "\x60\x86\x48\x01\x65\x03\x04\x02\x02"sv, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0c"sv,
     "\x2a\x86\x48\xce\x3d\x04\x03\x03"sv},
    // 2.16.840.1.101.3.4.2.3; sha512WithRSAEncryption; ecdsa-with-SHA512
    {"SHA-512", "\x60\x86\x48\x01\x65\x03\x04\x02\x03"sv, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0d"sv,
     "\x2a\x86\x48\xce\x3d\x04\x03\x04"sv},
}};

struct WeakAlgorithm {
    const char* name;
    std::string_view oid;
};
constexpr std::array<WeakAlgorithm, 3> weak_algorithms{{
    {"MD2", "\x2a\x86\x48\x86\xf7\x0d\x02\x02"sv},  // 1.2.840.113549.2.2
    {"MD4", "\x2a\x86\x48\x86\xf7\x0d\x02\x04"sv},  // 1.2.840.113549.2.4
    {"MD5", "\x2a\x86\x48\x86\xf7\x0d\x02\x05"sv},  // 1.2.840.113549.2.5
}};

std::string_view text_of(ByteSpan bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

ByteSpan part_of(const Bytes& file, size_t offset, size_t length)
{
    return ByteSpan(file).subspan(offset, length);
}

// The elements that fill `contents` exactly, in order; nothing when they
// do not.
std::optional<std::vector<DerElement>> elements_of(ByteSpan contents)
{
    std::vector<DerElement> elements;
    while (!contents.empty()) {
        std::optional<DerElement> element = der_element_at(contents);
        if (!element) return std::nullopt;
        elements.push_back(*element);
        contents = contents.subspan(element->whole.size());
    }
    return elements;
}

// The elements of `element` when it has `tag`, and `count` of them (any
// number when 0).
std::optional<std::vector<DerElement>> fields_of(const DerElement& element, unsigned char tag,
                                                 size_t count = 0)
{
    if (element.tag != tag) return std::nullopt;
    auto fields = elements_of(element.contents);
    if (fields && count != 0 && fields->size() != count) return std::nullopt;
    return fields;
}

// The object identifier of an AlgorithmIdentifier (a SEQUENCE whose first
// element it is).
std::optional<std::string_view> algorithm_of(const DerElement& identifier)
{
    auto fields = fields_of(identifier, sequence_tag);
    if (!fields || fields->empty() || (*fields)[0].tag != oid_tag) return std::nullopt;
    return text_of((*fields)[0].contents);
}

// The digest algorithm of `oid`, or why it is not taken.
Result<const DigestAlgorithm*> digest_algorithm_of(std::string_view oid)
{
    for (const DigestAlgorithm& algorithm : taken_algorithms)
        if (algorithm.oid == oid) return &algorithm;
    for (const WeakAlgorithm& weak : weak_algorithms)
        if (weak.oid == oid) return failure(Code::digest_algorithm_weak, {.name = weak.name});
    return failure(Code::digest_algorithm_unknown, {.name = oid_text(oid)});
}

// The kind of a key of the algorithm `oid` (a certificate's).
std::optional<SigningKey> key_of(std::string_view oid)
{
    if (oid == rsa_key_oid) return SigningKey::rsa;
    if (oid == ec_key_oid) return SigningKey::ecdsa;
    return std::nullopt;
}

// The kind of key of a signer's digestEncryptionAlgorithm, which signing
// tools give as the key's algorithm or as the signature's.
std::optional<SigningKey> signing_key_of(std::string_view oid)
{
    if (std::optional<SigningKey> key = key_of(oid)) return key;
    for (const DigestAlgorithm& algorithm : taken_algorithms) {
        if (oid == algorithm.rsa_signing) return SigningKey::rsa;
        if (oid == algorithm.ecdsa_signing) return SigningKey::ecdsa;
    }
    return std::nullopt;
}

// The first and the last byte of `bytes` that are not zero padding: the
// first `padding` of them may be zeros, no other byte is padding. Offsets
// into `bytes`; nothing when every byte is padding.
std::optional<std::pair<size_t, size_t>> not_padding(ByteSpan bytes, size_t padding)
{
    auto offends = [&](size_t at) { return at >= padding || bytes[at] != 0; };
    size_t first = 0;
    while (first < bytes.size() && !offends(first)) ++first;
    if (first == bytes.size()) return std::nullopt;
    size_t last = bytes.size() - 1;
    while (!offends(last)) --last;
    return std::pair{first, last};
}

// What a SignedData says of its content and its first signer.
struct SignedData {
    DerElement indirect_data;  // the SpcIndirectDataContent
    const DigestAlgorithm* digest = nullptr;
    ByteSpan file_digest;
    std::optional<DerElement> signer;  // the first SignerInfo
    std::optional<std::vector<DerElement>> certificates;
};

// ContentInfo ::= SEQUENCE { contentType (signedData), [0] EXPLICIT SignedData }
// SignedData ::= SEQUENCE { version, digestAlgorithms SET, contentInfo,
//     [0] IMPLICIT certificates OPTIONAL, [1] IMPLICIT crls OPTIONAL, signerInfos SET }
Result<SignedData> read_signed_data(ByteSpan der)
{
    auto outer = der_element_at(der);
    auto info = outer ? fields_of(*outer, sequence_tag, 2) : std::nullopt;
    auto explicit_content =
        info && (*info)[0].tag == oid_tag && text_of((*info)[0].contents) == signed_data_oid
            ? fields_of((*info)[1], context_0, 1)
            : std::nullopt;
    auto fields = explicit_content ? fields_of((*explicit_content)[0], sequence_tag) : std::nullopt;
    if (!fields || fields->size() < 4 || (*fields)[0].tag != integer_tag ||
        (*fields)[1].tag != set_tag || fields->back().tag != set_tag)
        return failure(Code::signature_not_signed_data);
    SignedData signed_data;
    for (size_t i = 3; i + 1 < fields->size(); ++i) {
        const DerElement& field = (*fields)[i];
        if (field.tag == context_0 && i == 3)
            signed_data.certificates = elements_of(field.contents);
        else if (field.tag != context_1 || i != fields->size() - 2)
            return failure(Code::signature_not_signed_data);
    }
    auto signers = elements_of(fields->back().contents);
    if (!signers) return failure(Code::signature_not_signed_data);
    if (!signers->empty()) signed_data.signer = signers->front();

    // contentInfo ::= SEQUENCE { contentType, [0] EXPLICIT content }
    auto content_info = fields_of((*fields)[2], sequence_tag);
    if (!content_info || content_info->empty() || (*content_info)[0].tag != oid_tag)
        return failure(Code::signature_not_signed_data);
    auto content =
        content_info->size() == 2 && text_of((*content_info)[0].contents) == indirect_data_oid
            ? fields_of((*content_info)[1], context_0, 1)
            : std::nullopt;
    if (!content || (*content)[0].tag != sequence_tag)
        return failure(Code::signature_not_indirect_data);
    signed_data.indirect_data = (*content)[0];

    // SpcIndirectDataContent ::= SEQUENCE { data, messageDigest DigestInfo }, and
    // DigestInfo ::= SEQUENCE { AlgorithmIdentifier, OCTET STRING }.
    auto indirect = fields_of(signed_data.indirect_data, sequence_tag, 2);
    auto digest_info = indirect ? fields_of((*indirect)[1], sequence_tag, 2) : std::nullopt;
    auto algorithm = digest_info ? algorithm_of((*digest_info)[0]) : std::nullopt;
    if (!algorithm || (*digest_info)[1].tag != octet_string_tag)
        return failure(Code::signature_holds_no_digest);
    Result<const DigestAlgorithm*> taken = digest_algorithm_of(*algorithm);
    if (!taken) return taken.error();
    signed_data.digest = *taken;
    signed_data.file_digest = (*digest_info)[1].contents;
    return signed_data;
}

// A certificate that a SignedData carries: its DER, and the object
// identifier of its key's algorithm.
struct Certificate {
    ByteSpan der;
    std::string_view key_algorithm;
};

// The certificate among `certificates` with the issuer and serial number
// of `signer_id` (IssuerAndSerialNumber ::= SEQUENCE { issuer, serialNumber }).
std::optional<Certificate> certificate_of(const std::vector<DerElement>& certificates,
                                          const DerElement& signer_id)
{
    auto id = fields_of(signer_id, sequence_tag, 2);
    if (!id) return std::nullopt;
    for (const DerElement& certificate : certificates) {
        // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL,
        //     serialNumber, signature, issuer, validity, subject,
        //     subjectPublicKeyInfo SEQUENCE { AlgorithmIdentifier, BIT STRING }, ... }, ... }
        auto parts = fields_of(certificate, sequence_tag);
        auto tbs = parts && !parts->empty() ? fields_of((*parts)[0], sequence_tag) : std::nullopt;
        size_t serial = tbs && !tbs->empty() && (*tbs)[0].tag == context_0 ? 1 : 0;
        if (!tbs || tbs->size() < serial + 6) continue;
        auto same = [](ByteSpan a, ByteSpan b) { return std::ranges::equal(a, b); };
        if (!same((*tbs)[serial].whole, (*id)[1].whole) ||
            !same((*tbs)[serial + 2].whole, (*id)[0].whole))
            continue;
        auto key = fields_of((*tbs)[serial + 5], sequence_tag, 2);
        auto key_algorithm = key ? algorithm_of((*key)[0]) : std::nullopt;
        if (key_algorithm) return Certificate{certificate.whole, *key_algorithm};
    }
    return std::nullopt;
}

// The value of the one messageDigest attribute among `attributes`
// (Attribute ::= SEQUENCE { type, values SET }); nothing when there is no
// such one.
std::optional<ByteSpan> message_digest_in(const std::vector<DerElement>& attributes)
{
    std::optional<ByteSpan> found;
    for (const DerElement& attribute : attributes) {
        auto fields = fields_of(attribute, sequence_tag, 2);
        if (!fields || (*fields)[0].tag != oid_tag ||
            text_of((*fields)[0].contents) != message_digest_oid)
            continue;
        auto values = fields_of((*fields)[1], set_tag, 1);
        if (found || !values || (*values)[0].tag != octet_string_tag) return std::nullopt;
        found = (*values)[0].contents;
    }
    return found;
}

// Whether the first signer's signature is over the SpcIndirectDataContent:
// its messageDigest attribute is the content's digest (of its value, without
// the SEQUENCE's tag and length, as Authenticode hashes it), and its
// signature, made with the key of the certificate that it names, is over
// its attributes. What cannot be so is "false"; what launcher-stamp or the
// crypto does not take, an error.
// SignerInfo ::= SEQUENCE { version, issuerAndSerialNumber, digestAlgorithm,
//     [0] IMPLICIT authenticatedAttributes, digestEncryptionAlgorithm,
//     encryptedDigest OCTET STRING, [1] IMPLICIT unauthenticatedAttributes OPTIONAL }
Result<bool> signer_signed(const SignedData& signed_data, const SignatureCrypto& crypto)
{
    auto fields = signed_data.signer ? fields_of(*signed_data.signer, sequence_tag) : std::nullopt;
    auto digest_oid = fields && fields->size() >= 3 ? algorithm_of((*fields)[2]) : std::nullopt;
    if (!digest_oid) return false;
    Result<const DigestAlgorithm*> digest = digest_algorithm_of(*digest_oid);
    if (!digest) return digest.error();
    // Authenticode signs attributes, never the content itself.
    if (fields->size() < 6 || (*fields)[3].tag != context_0 || (*fields)[5].tag != octet_string_tag)
        return false;

    auto attributes = elements_of((*fields)[3].contents);
    std::optional<ByteSpan> held = attributes ? message_digest_in(*attributes) : std::nullopt;
    if (!held) return false;
    const ByteSpan content[] = {signed_data.indirect_data.contents};
    Result<Bytes> content_digest = crypto.digest(**digest, content);
    if (!content_digest) return content_digest.error();
    if (!std::ranges::equal(*content_digest, *held)) return false;

    std::optional<Certificate> certificate =
        signed_data.certificates ? certificate_of(*signed_data.certificates, (*fields)[1])
                                 : std::nullopt;
    auto signing_oid = algorithm_of((*fields)[4]);
    if (!certificate || !signing_oid) return false;
    std::optional<SigningKey> signing = signing_key_of(*signing_oid);
    if (!signing) return failure(Code::signing_algorithm_unknown, {.name = oid_text(*signing_oid)});
    std::optional<SigningKey> key = key_of(certificate->key_algorithm);
    if (!key)
        return failure(Code::signing_algorithm_unknown,
                       {.name = oid_text(certificate->key_algorithm)});
    // A signature of one kind cannot be made with a key of the other.
    if (*key != *signing) return false;
    // The attributes are signed as the SET OF that they are, not with the
    // [0] tag that they carry here.
    Bytes signed_attributes((*fields)[3].whole.begin(), (*fields)[3].whole.end());
    signed_attributes[0] = set_tag;
    return crypto.signature_holds(certificate->der, **digest, *key, signed_attributes,
                                  (*fields)[5].contents);
}

}  // namespace

std::vector<ByteRange> authenticode_digest_ranges(const LauncherImage& image, size_t file_size)
{
    size_t end = image.is_signed() ? image.certificate_offset : file_size;
    struct Excluded {
        size_t offset, length;
    };
    std::vector<Excluded> excluded{{image.checksum_offset, 4}};
    if (image.certificate_entry_offset != 0)
        excluded.push_back({image.certificate_entry_offset, 8});
    std::sort(excluded.begin(), excluded.end(),
              [](const Excluded& a, const Excluded& b) { return a.offset < b.offset; });
    std::vector<ByteRange> ranges;
    size_t at = 0;
    for (const Excluded& gap : excluded) {
        size_t gap_start = std::min(gap.offset, end);
        if (gap_start > at) ranges.push_back({at, gap_start - at});
        at = std::max(at, std::min(gap.offset + gap.length, end));
    }
    if (end > at) ranges.push_back({at, end - at});
    return ranges;
}

Result<ByteSpan> signed_data_in(const Bytes& file, const LauncherImage& image)
{
    const size_t table = image.certificate_offset, size = image.certificate_size;
    if (size < certificate_header_size)
        return failure(Code::certificate_table_too_short, {.size = size});
    ByteSpan signed_data;
    size_t entry = 0, previous = 0;  // from the table's start
    while (entry < size) {
        size_t left = size - entry;
        size_t length = left >= certificate_header_size ? read_u32(file, table + entry) : 0;
        std::optional<DerElement> pkcs7;
        if (length >= certificate_header_size && length <= left)
            pkcs7 = der_element_at(part_of(file, table + entry + certificate_header_size,
                                           length - certificate_header_size));
        if (entry == 0) {
            uint32_t revision = read_u16(file, table + 4), type = read_u16(file, table + 6);
            if (length < certificate_header_size || length > size)
                return failure(Code::certificate_entry_length, {.size = size, .value = length});
            if (revision != certificate_revision_2 || type != certificate_type_pkcs_signed_data)
                return failure(Code::certificate_entry_type, {.value = revision, .limit = type});
            if (!pkcs7 || pkcs7->tag != sequence_tag)
                return failure(Code::signature_not_signed_data);
            signed_data = pkcs7->whole;
        } else if (!pkcs7 || pkcs7->tag != sequence_tag) {
            return failure(
                Code::certificate_table_extra,
                {.offset = table + entry, .size = left, .other_offset = table + previous});
        }
        // Within the entry, its PKCS#7 may be followed by zeros up to the
        // next multiple of 8, and so may the entry itself.
        size_t signature_end = certificate_header_size + pkcs7->whole.size();
        size_t padded_end = (signature_end + certificate_alignment - 1) / certificate_alignment *
                            certificate_alignment;
        ByteSpan rest = part_of(file, table + entry + signature_end, length - signature_end);
        if (auto bad = not_padding(rest, padded_end - signature_end))
            return failure(Code::certificate_entry_extra,
                           {.offset = table + entry + signature_end + bad->first,
                            .size = bad->second - bad->first + 1,
                            .other_offset = table + entry});
        size_t padding_end = std::min(padded_end, left);
        ByteSpan padding = part_of(file, table + entry + length, padding_end - length);
        if (auto bad = not_padding(padding, padding.size()))
            return failure(Code::certificate_table_extra,
                           {.offset = table + entry + length + bad->first,
                            .size = bad->second - bad->first + 1,
                            .other_offset = table + entry});
        previous = entry;
        entry += padding_end;
    }
    return signed_data;
}

std::span<const DigestAlgorithm> digest_algorithms()
{
    return taken_algorithms;
}

Result<std::string> check_signature(const Bytes& file, const LauncherImage& image,
                                    const SignatureCrypto& crypto)
{
    Result<ByteSpan> der = signed_data_in(file, image);
    if (!der) return der.error();
    Result<SignedData> signed_data = read_signed_data(*der);
    if (!signed_data) return signed_data.error();
    const std::string name = signed_data->digest->name;
    Result<bool> signed_by_signer = signer_signed(*signed_data, crypto);
    if (!signed_by_signer) return signed_by_signer.error();
    if (!*signed_by_signer) return failure(Code::signature_altered, {.name = name});

    std::vector<ByteSpan> covered;
    for (const ByteRange& range : authenticode_digest_ranges(image, file.size()))
        covered.push_back(part_of(file, range.offset, range.length));
    Result<Bytes> actual = crypto.digest(*signed_data->digest, covered);
    if (!actual) return actual.error();
    if (!std::ranges::equal(*actual, signed_data->file_digest))
        return failure(Code::changed_after_signing, {.name = name});
    return name;
}

bool signature_cannot_be_checked(Code code)
{
    switch (code) {
        case Code::digest_algorithm_unknown:
        case Code::digest_algorithm_weak:
        case Code::signing_algorithm_unknown:
        case Code::signature_check_failed:
        case Code::digest_failed:
            return true;
        default:
            return false;
    }
}

std::optional<DerElement> der_element_at(ByteSpan bytes)
{
    if (bytes.size() < 2 || (bytes[0] & 0x1f) == 0x1f) return std::nullopt;
    size_t header = 2, length = bytes[1];
    if (length >= 0x80) {
        // The long form, in at most 4 bytes; 0x80 alone is BER's indefinite
        // length, which DER has not.
        size_t length_bytes = length & 0x7f;
        if (length_bytes == 0 || length_bytes > 4 || bytes.size() < 2 + length_bytes)
            return std::nullopt;
        length = 0;
        for (size_t i = 0; i < length_bytes; ++i) length = length << 8 | bytes[2 + i];
        header += length_bytes;
    }
    if (length > bytes.size() - header) return std::nullopt;
    return DerElement{bytes[0], bytes.first(header + length), bytes.subspan(header, length)};
}

Bytes der_encoded(unsigned char tag, ByteSpan contents)
{
    Bytes der{tag};
    size_t length = contents.size();
    if (length < 0x80) {
        der.push_back(static_cast<unsigned char>(length));
    } else {
        Bytes digits;
        for (; length != 0; length >>= 8) digits.insert(digits.begin(), length & 0xff);
        der.push_back(static_cast<unsigned char>(0x80 | digits.size()));
        der.insert(der.end(), digits.begin(), digits.end());
    }
    der.insert(der.end(), contents.begin(), contents.end());
    return der;
}

std::string oid_text(std::string_view oid)
{
    std::string text;
    uint64_t arc = 0;
    bool first = true;
    for (char c : oid) {
        auto byte = static_cast<unsigned char>(c);
        if (arc > (UINT64_MAX >> 7)) return text + "...";  // an arc beyond 64 bits
        arc = arc << 7 | (byte & 0x7f);
        if (byte & 0x80) continue;
        if (first) {
            uint64_t top = std::min<uint64_t>(arc / 40, 2);
            text = std::to_string(top) + "." + std::to_string(arc - 40 * top);
            first = false;
        } else {
            text += "." + std::to_string(arc);
        }
        arc = 0;
    }
    return text;
}
