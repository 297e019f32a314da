/*
 * Transforms a buffer in place, restarting at the key's first byte on each call, so data handled
 * in pieces must be split at multiples of CipherKeyLength().
 */
#include "kernel/host/cipher.h"

#include <cstring>

#ifndef AMBREL_CIPHER_KEY
#error "AMBREL_CIPHER_KEY must be set by the build"
#endif
#ifndef AMBREL_CIPHER_MASK
#error "AMBREL_CIPHER_MASK must be set by the build"
#endif

namespace host {

namespace {

constexpr char kKey[] = AMBREL_CIPHER_KEY;
constexpr unsigned char kMask = static_cast<unsigned char>(AMBREL_CIPHER_MASK);
// Leaves out the literal's terminating zero.
constexpr size_t kKeyLength = sizeof(kKey) - 1;
// With a length of 0 the wrap test below would not reset k at the key's end.
static_assert(kKeyLength > 0, "the cipher key text must not be empty");

} // namespace

size_t CipherKeyLength() {
    return kKeyLength;
}

void CipherBytes(char* buffer, size_t length) {
    size_t k = 0; // i mod the key length, kept without a division per byte
    for (size_t i = 0; i < length; i++) {
        buffer[i] = char(kKey[k] ^ buffer[i] ^ kMask);
        if (++k == kKeyLength) k = 0;
    }
}

} // namespace host
