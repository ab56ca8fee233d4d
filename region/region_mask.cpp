#include "region/region_mask.h"

// Placeholder until this part is built: rejects or does nothing.

RegionMask::~RegionMask()
{
}

int RegionMask::Init(int, int, int)
{
    return -1;
}

int RegionMask::LabelRegion(const unsigned char*, int, unsigned char)
{
    return 0;
}

void RegionMask::CalcRegionItems(unsigned short*, short (&)[5], int, int, int) const
{
}

int RegionMask::CalcLabelImage()
{
    return 0;
}
