#include "commands/signature_check.h"

#include "platform/crypto.h"

Result<std::string> check_signature_digest(const Bytes& file, const LauncherImage& image)
{
    return check_signature(file, image, system_signature_crypto());
}
