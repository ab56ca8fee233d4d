// System parameters read from the environment, as platform/parameter.h describes.
#include "platform/parameter.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxKey = 256;

// Copies at most len - 1 bytes of text and terminates; returns the bytes copied.
int CopyCut(const char* text, char* value, unsigned int len)
{
    size_t n = std::strlen(text);
    if (n > len - 1) {
        n = len - 1;
    }
    std::memcpy(value, text, n);
    value[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace

int GetParameter(const char* key, const char* def, char* value, unsigned int len)
{
    if (key == nullptr || value == nullptr || len == 0) {
        return -1;
    }
    char name[kMaxKey];
    size_t i = 0;
    for (; key[i] != '\0'; ++i) {
        if (i + 1 >= sizeof(name)) {
            return -1;
        }
        const unsigned char c = static_cast<unsigned char>(key[i]);
        name[i] = (c == '.') ? '_' : static_cast<char>(std::toupper(c));
    }
    name[i] = '\0';
    const char* text = std::getenv(name);
    if (text == nullptr) {
        CopyCut(def != nullptr ? def : "", value, len);
        return 0;
    }
    return CopyCut(text, value, len);
}
