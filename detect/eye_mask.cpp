#include "detect/redeye_detect.h"

// Placeholder until this part is built: rejects or does nothing.

int RedeyeDetect::InitMask()
{
    m_nRedEyeFlag = 0;
    return 0;
}

void RedeyeDetect::CalculateEyeChroma(const unsigned char*, unsigned char*) const
{
}

void RedeyeDetect::OverlayCenterMask(unsigned char*, unsigned int*, unsigned int*, int, int)
{
}

int RedeyeDetect::CalculateEyeMask(unsigned char*, const unsigned char*, int, int)
{
    m_nRedEyeFlag = 0;
    return -1;
}
