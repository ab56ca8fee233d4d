// Stand-in for the platform log service: labels, levels and the printf-style
// entry points. Formats may carry the privacy marker "{public}" after '%'; it is
// dropped before formatting.
#ifndef REDEYE_PLATFORM_HILOG_H
#define REDEYE_PLATFORM_HILOG_H

enum class LogLevel : int { Debug = 0, Info = 1, Warn = 2, Error = 3, Fatal = 4 };

struct HiLogLabel {
    int type;             // log type (3 = core)
    unsigned int domain;  // e.g. 0xD002100
    const char* tag;
};

// Each returns the length of the formatted message, 0 for a message below
// the level that is written (it is not formatted), or -1 on a null format or
// a formatting error.
namespace HiLog {
int Debug(const HiLogLabel& label, const char* fmt, ...);
int Info(const HiLogLabel& label, const char* fmt, ...);
int Warn(const HiLogLabel& label, const char* fmt, ...);
int Error(const HiLogLabel& label, const char* fmt, ...);
int Fatal(const HiLogLabel& label, const char* fmt, ...);
}  // namespace HiLog

#endif
