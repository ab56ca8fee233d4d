#include "detect/redeye_detect.h"
#include "region/region_mask.h"

// Placeholder until this part is built: rejects or does nothing.

int RedeyeDetect::CheckRedEye()
{
    m_nRedEyeFlag = 0;
    return 0;
}

int RedeyeDetect::CheckRegionItem(RegionMask&, int&)
{
    m_nRedEyeFlag = 0;
    return 0;
}

void RedeyeDetect::RecalculateEyeMask(const unsigned short*, int)
{
}

void RedeyeDetect::CalcRegionRgb(int&, int&, int&, int&, int&)
{
}
