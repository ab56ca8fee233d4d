// The platform log stand-in: the level check, the format without its public markers, and the sink.
#include "platform/hilog.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log_sink.h"

namespace {

LogSinkFn g_logSink = nullptr;
void* g_logSinkContext = nullptr;
int g_logSinkThreshold = static_cast<int>(LogLevel::Debug);

constexpr char kPublicMarker[] = "{public}";
constexpr size_t kPublicMarkerLen = sizeof(kPublicMarker) - 1;
constexpr size_t kMaxFormat = 512;
constexpr size_t kMaxText = 8192;  // room for a full path in a message

// Copies fmt into out with every "{public}" that follows a '%' removed: the
// text between two '%' is copied as one block.
void StripPublicMarkers(const char* fmt, char* out, size_t outSize)
{
    size_t o = 0;
    const char* p = fmt;
    while (o + 1 < outSize) {
        const char* percent = std::strchr(p, '%');
        const size_t len = (percent != nullptr) ? static_cast<size_t>(percent - p) : std::strlen(p);
        const size_t n = (len < outSize - 1 - o) ? len : outSize - 1 - o;
        std::memcpy(out + o, p, n);
        o += n;
        if (percent == nullptr || n < len || o + 1 >= outSize) {
            break;
        }
        out[o++] = '%';
        p = percent + 1;
        if (std::strncmp(p, kPublicMarker, kPublicMarkerLen) == 0) {
            p += kPublicMarkerLen;
        }
    }
    out[o] = '\0';
}

// The conversion letter of the conversion at pPercent (a '%'), past the
// "{public}" marker that may follow it.
inline const char* ConversionAt(const char* pPercent)
{
    const char* p = pPercent + 1;
    return (std::strncmp(p, kPublicMarker, kPublicMarkerLen) == 0) ? p + kPublicMarkerLen : p;
}

// Whether every conversion of fmt is %d, %u or %s, each perhaps marked
// "{public}", with no flags, width, precision or length: the only ones the
// library's messages use, which FormatPlain writes itself. Any other
// (%% too) goes through StripPublicMarkers and vsnprintf.
bool IsPlainFormat(const char* fmt)
{
    for (const char* p = std::strchr(fmt, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
        p = ConversionAt(p);
        if (*p != 'd' && *p != 'u' && *p != 's') {
            return false;
        }
    }
    return true;
}

// Appends text to out[0 .. outSize - 1) as far as it fits; length counts
// every character, as vsnprintf's result does.
class TextWriter {
public:
    TextWriter(char* pOut, size_t nOutSize) : m_pOut(pOut), m_nOutSize(nOutSize) {}

    void Append(const char* pText, size_t nLen)
    {
        if (m_nLength + 1 < m_nOutSize) {
            const size_t room = m_nOutSize - 1 - m_nLength;
            std::memcpy(m_pOut + m_nLength, pText, (nLen < room) ? nLen : room);
        }
        m_nLength += nLen;
    }

    void AppendUnsigned(unsigned long long nValue, bool bNegative)
    {
        char digits[24];
        size_t i = sizeof(digits);
        do {
            digits[--i] = static_cast<char>('0' + nValue % 10);
            nValue /= 10;
        } while (nValue != 0);
        if (bNegative) {
            digits[--i] = '-';
        }
        Append(digits + i, sizeof(digits) - i);
    }

    size_t Finish()
    {
        if (m_nOutSize > 0) {
            m_pOut[(m_nLength < m_nOutSize) ? m_nLength : m_nOutSize - 1] = '\0';
        }
        return m_nLength;
    }

private:
    char* m_pOut;
    size_t m_nOutSize;
    size_t m_nLength = 0;
};

// What vsnprintf writes for fmt with its markers removed, byte for byte,
// for a format IsPlainFormat accepts.
int FormatPlain(char* pOut, size_t nOutSize, const char* fmt, va_list args)
{
    TextWriter writer(pOut, nOutSize);
    const char* p = fmt;
    for (const char* percent = std::strchr(p, '%'); percent != nullptr; percent = std::strchr(p, '%')) {
        writer.Append(p, static_cast<size_t>(percent - p));
        const char* conversion = ConversionAt(percent);
        if (*conversion == 'd') {
            const int nValue = va_arg(args, int);
            const unsigned long long nMagnitude = (nValue < 0) ? 0ull - static_cast<unsigned long long>(nValue)
                                                               : static_cast<unsigned long long>(nValue);
            writer.AppendUnsigned(nMagnitude, nValue < 0);
        } else if (*conversion == 'u') {
            writer.AppendUnsigned(va_arg(args, unsigned int), false);
        } else {
            const char* pText = va_arg(args, const char*);
            pText = (pText != nullptr) ? pText : "(null)";
            writer.Append(pText, std::strlen(pText));
        }
        p = conversion + 1;
    }
    writer.Append(p, std::strlen(p));
    const size_t nLength = writer.Finish();
    return (nLength <= static_cast<size_t>(INT_MAX)) ? static_cast<int>(nLength) : -1;
}

int Emit(LogLevel level, const HiLogLabel& label, const char* fmt, va_list args)
{
    if (fmt == nullptr) {
        return -1;
    }
    // A message nobody will see is not formatted at all.
    const int threshold = (g_logSink != nullptr) ? g_logSinkThreshold : DefaultLogThreshold();
    if (static_cast<int>(level) < threshold) {
        return 0;
    }
    char text[kMaxText];
    int n = 0;
    // A format that stripping would not cut (the markers only shorten it).
    if (std::strlen(fmt) < kMaxFormat && IsPlainFormat(fmt)) {
        n = FormatPlain(text, sizeof(text), fmt, args);
    } else {
        char format[kMaxFormat];
        StripPublicMarkers(fmt, format, sizeof(format));
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
        n = std::vsnprintf(text, sizeof(text), format, args);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    }
    if (n < 0) {
        return -1;
    }
    if (g_logSink != nullptr) {
        g_logSink(g_logSinkContext, level, label, text);
    } else {
        WriteLogLine(level, label, text);
    }
    return n;
}

}  // namespace

char LogLevelLetter(LogLevel level)
{
    switch (level) {
        case LogLevel::Debug: return 'D';
        case LogLevel::Info: return 'I';
        case LogLevel::Warn: return 'W';
        case LogLevel::Error: return 'E';
        case LogLevel::Fatal: return 'F';
    }
    return '?';
}

void SetLogSink(LogSinkFn pSink, void* pContext, LogLevel minLevel)
{
    g_logSink = pSink;
    g_logSinkContext = pContext;
    g_logSinkThreshold = static_cast<int>(minLevel);
}

void WriteLogLine(LogLevel level, const HiLogLabel& label, const char* text)
{
    const size_t len = std::strlen(text);
    const bool hasNewline = len > 0 && text[len - 1] == '\n';
    std::fprintf(stderr, "%c %X %s: %s%s", LogLevelLetter(level), label.domain, label.tag, text, hasNewline ? "" : "\n");
}

int DefaultLogThreshold()
{
    const char* value = std::getenv("REDEYE_LOG_LEVEL");
    if (value == nullptr) {
        return static_cast<int>(LogLevel::Info);
    }
    struct Name {
        const char* text;
        int threshold;
    };
    static const Name kNames[] = {
        {"debug", static_cast<int>(LogLevel::Debug)}, {"info", static_cast<int>(LogLevel::Info)},
        {"warn", static_cast<int>(LogLevel::Warn)},   {"error", static_cast<int>(LogLevel::Error)},
        {"none", static_cast<int>(LogLevel::Fatal) + 1},
    };
    for (const Name& name : kNames) {
        if (std::strcmp(value, name.text) == 0) {
            return name.threshold;
        }
    }
    return static_cast<int>(LogLevel::Info);
}

#define REDEYE_DEFINE_LOG_ENTRY(Name)                              \
    int HiLog::Name(const HiLogLabel& label, const char* fmt, ...) \
    {                                                              \
        va_list args;                                              \
        va_start(args, fmt);                                       \
        const int n = Emit(LogLevel::Name, label, fmt, args);      \
        va_end(args);                                              \
        return n;                                                  \
    }

REDEYE_DEFINE_LOG_ENTRY(Debug)
REDEYE_DEFINE_LOG_ENTRY(Info)
REDEYE_DEFINE_LOG_ENTRY(Warn)
REDEYE_DEFINE_LOG_ENTRY(Error)
REDEYE_DEFINE_LOG_ENTRY(Fatal)
