#include "region/region_grow.h"

// Placeholder until this part is built: rejects or does nothing.

int RegionGrow::SetGrowthRange(int, int, int)
{
    return -1;
}

void RegionGrow::ProcessGrowthYUV(int, int, int)
{
}

int RegionGrow::CalcYCbCrSum(int, int*, int&)
{
    return 0;
}

int RegionGrow::DoGrowthYUV(int*, int, int, int, int) const
{
    return 0;
}

void RegionGrow::DoCellGrowthYUV(int, int, int*, const int (&)[4], int&) const
{
}
