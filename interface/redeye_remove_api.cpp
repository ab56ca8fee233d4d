// The five exported functions: each checks the instance, calls one member and
// logs a failure. All logic lives in remove/.
#include <exception>
#include <new>

#include "log/redeye_log.h"
#include "interface/redeye_remove.h"
#include "remove/redeye_remove.h"

namespace {

// Null means that no instance exists, and the other entry points test for exactly that. This
// pointer owns the object, so replacing it without a delete would leak the old one.
RedeyeRemove* g_redeyeRemove = nullptr;

}  // namespace

extern "C" {

REDEYE_API int CreateRedeyeRemove(const char* cfgfilePath)
{
    // A repeated create skips the allocation and runs Init again on the same object.
    if (g_redeyeRemove == nullptr) {
        g_redeyeRemove = new (std::nothrow) RedeyeRemove();
        if (g_redeyeRemove == nullptr) {
            REDEYE_LOGE(kNewRedeyeRemoveFail, __func__);
            return -1;
        }
    }
    int ret = -1;
    try {
        // The XML reader allocates through the C++ runtime; nothing may
        // propagate into a C caller.
        ret = g_redeyeRemove->Init(cfgfilePath);
    } catch (const std::exception&) {
        // An exception ends up on the same path as a nonzero result, so it logs two errors: this
        // one and the return error below.
        REDEYE_LOGE(kLoadXmlFileFail);
        ret = -1;
    }
    if (ret != 0) {
        REDEYE_LOG_RETURN_ERROR("g_redeyeRemove->Init(cfgfilePath)");
        // Every nonzero result becomes -1, and the instance is not deleted, so the caller still
        // has to destroy it.
        return -1;
    }
    return 0;
}

REDEYE_API void DestroyRedeyeRemove(void)
{
    if (g_redeyeRemove == nullptr) {
        return;
    }
    RedeyeRemove* pInstance = g_redeyeRemove;
    // Cleared before the delete, so the global never points to an object under destruction. A
    // second destroy then returns at the null check.
    g_redeyeRemove = nullptr;
    delete pInstance;
}

REDEYE_API void SetImageRedeyeRemove(unsigned char* pYUVData, uint32_t nWidth, uint32_t nHeight, int32_t nPitch,
                                     int32_t nDataFormat)
{
    if (g_redeyeRemove == nullptr) {
        return;
    }
    if (g_redeyeRemove->SetImage(pYUVData, nWidth, nHeight, nPitch, nDataFormat) != 0) {
        // The macro takes __func__ here, so the log line names the exported function.
        REDEYE_LOG_FAIL("g_redeyeRemove->SetImage(pYUVData, nWidth, nHeight, nPitch, nDataFormat)");
    }
}

REDEYE_API void SetEyesBoxRedeyeRemove(const SEyeBox* pSEyeBox, int32_t nEyesNum)
{
    if (g_redeyeRemove == nullptr) {
        return;
    }
    if (g_redeyeRemove->SetEyesBox(pSEyeBox, nEyesNum) != 0) {
        REDEYE_LOG_FAIL("g_redeyeRemove->SetEyesBox(pSEyeBox, nEyesNum)");
    }
}

REDEYE_API void ProcessRedeyeRemove(void)
{
    if (g_redeyeRemove == nullptr) {
        return;
    }
    if (g_redeyeRemove->DoRemove() != 0) {
        REDEYE_LOG_FAIL("g_redeyeRemove->DoRemove()");
    }
}

}  // extern "C"
