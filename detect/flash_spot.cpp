#include "detect/redeye_detect.h"
#include "region/region_mask.h"

// Placeholder until this part is built: rejects or does nothing.

void RedeyeDetect::DetectFlashSpot()
{
}

void RedeyeDetect::CheckFlashSpot() const
{
}

void RedeyeDetect::CalRegionItemHist(RegionMask&, int*, int& nFlashIndex) const
{
    nFlashIndex = -1;
}

void RedeyeDetect::CalFlashSpotMask(int, int, int& nFlashIndex)
{
    nFlashIndex = -1;
}
