#include "Foundation/Cipher/StoredString.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

// Deciphers a stored string with the keys that its user's programs read, as another program of the suite would:
// "DecipherStoredString TYPE ARMOURED" writes the text, or the error and ends with 1.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: DecipherStoredString TYPE ARMOURED\n");
        return 2;
    }
    try {
        std::fputs(decryptStoredString(argv[2], static_cast<CipherType>(std::atoi(argv[1]))).c_str(), stdout);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
