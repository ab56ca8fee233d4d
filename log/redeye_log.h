// The library's log label and the helpers every subsystem logs through.
#ifndef REDEYE_LOG_REDEYE_LOG_H
#define REDEYE_LOG_REDEYE_LOG_H

#include "log/messages.h"
#include "platform/hilog.h"

// Log type core (3), domain 0xD002100, tag "RedeyeRemove".
inline constexpr HiLogLabel libTag = {3, 0xD002100, "RedeyeRemove"};

#define REDEYE_LOGD(...) HiLog::Debug(libTag, __VA_ARGS__)
#define REDEYE_LOGI(...) HiLog::Info(libTag, __VA_ARGS__)
#define REDEYE_LOGE(...) HiLog::Error(libTag, __VA_ARGS__)

// "<function>(<line>), '<name>' is null pointer!"
#define REDEYE_LOG_NULL(name) REDEYE_LOGE(kNullPointerTemplate, __func__, __LINE__, name)
// "<function>(<line>), '<call>' return error!"
#define REDEYE_LOG_RETURN_ERROR(text) REDEYE_LOGE(kReturnErrorTemplate, __func__, __LINE__, text)
// "<function>(<line>), '<call>' fail!"
#define REDEYE_LOG_FAIL(text) REDEYE_LOGE(kFailTemplate, __func__, __LINE__, text)

// Bounds-checked clear and copy whose failure is logged and otherwise ignored.
#define REDEYE_MEMSET_S(dest, destMax, value, count)                          \
    do {                                                                      \
        if (memset_s((dest), (destMax), (value), (count)) != 0) {             \
            REDEYE_LOGE(kMemsetErrorTemplate, __func__, __LINE__);            \
        }                                                                     \
    } while (0)
#define REDEYE_MEMCPY_S(dest, destMax, src, count)                            \
    do {                                                                      \
        if (memcpy_s((dest), (destMax), (src), (count)) != 0) {               \
            REDEYE_LOGE(kMemcopyErrorTemplate, __func__, __LINE__);           \
        }                                                                     \
    } while (0)

#endif
