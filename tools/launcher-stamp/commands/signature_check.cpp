#include "commands/signature_check.h"

#include "platform/crypto.h"

SignatureCheck check_signature_digest(const Bytes& file, const LauncherImage& image)
{
    SignatureCheck check;
    std::span<const unsigned char> signed_data;
    Digest signed_digest;
    bool signature_holds = false;
    if (!signed_data_in(file, image, signed_data, check.reason) ||
        !read_signed_digest(signed_data, signed_digest, signature_holds, check.reason))
        return check;
    check.algorithm = signed_digest.algorithm;
    if (!signature_holds) {
        check.outcome = SignatureCheck::signature_altered;
        return check;
    }
    std::vector<ByteRange> ranges = authenticode_digest_ranges(image, file.size());
    Bytes actual;
    if (!digest_of(file, ranges, signed_digest.algorithm, actual, check.reason)) return check;
    check.outcome = actual == signed_digest.value ? SignatureCheck::matches
                                                  : SignatureCheck::changed_after_signing;
    return check;
}
