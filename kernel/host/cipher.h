// The cipher of enciphered program files: every byte is XORed with the key
// text, cycled from the file's first byte, and with a one-byte mask. The same
// call enciphers and deciphers. Key and mask are build settings.
#pragma once

#include <cstddef>

namespace host {

size_t CipherKeyLength();
void CipherBytes(char* buffer, size_t length);

} // namespace host
