// The engine side of the script function BrindleHashString: signs a text for an outside
// partner's service with HMAC-SHA-256 under the partner key (CryptoKeys::GetHmacKey) and
// gives the signature as 64 lowercase hexadecimal digits.
//
// Threads: any thread, once the keys were set at start-up.
#pragma once

#include "Core/String.h"

// The signature of text (the bytes up to its first zero byte; null is the empty text) as 64
// characters from "0123456789abcdef", two per MAC byte in order. Without a partner key the
// result is the empty String: no signature is made under a key the partner does not know.
String BrindleHashString(const char* text);
