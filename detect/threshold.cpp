#include "detect/redeye_detect.h"

// Placeholder until this part is built: rejects or does nothing.

int RedeyeDetect::GetBestThreshold(const unsigned char*, int, int) const
{
    return 127;
}

int RedeyeDetect::CalOtsuThrd(int, int, const unsigned int (&)[256], int&) const
{
    return 0;
}
