#include "detect/redeye_detect.h"

// Placeholder until this part is built: rejects or does nothing.

void RedeyeDetect::RegionOpen(unsigned char*, unsigned char*, int, int, int) const
{
}

void RedeyeDetect::RegionClose(unsigned char*, unsigned char*, int, int, int) const
{
}
