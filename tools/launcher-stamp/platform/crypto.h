// The digests and signature checks that core/authenticode.h decides with:
// OpenSSL's libcrypto on Linux (crypto_openssl.cpp), crypt32 and the
// CryptoAPI on Windows (crypto_windows.cpp).
#pragma once

#include "core/authenticode.h"

// The platform's crypto.
const SignatureCrypto& system_signature_crypto();
