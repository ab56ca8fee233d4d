#include "region/region_grow.h"

// Placeholder until this part is built: rejects or does nothing.

RegionGrow::RegionGrow(int nWidth, int nHeight) : m_nWidth(nWidth), m_nHeight(nHeight)
{
}

RegionGrow::~RegionGrow()
{
}

int RegionGrow::Init(unsigned char*, unsigned char*, unsigned char*)
{
    return -1;
}

void RegionGrow::ProcessGrowth(int, int, int)
{
}

int RegionGrow::DoGrowth(int*, int, int, int, int) const
{
    return 0;
}

void RegionGrow::DoCellGrowth(int, int, int*, const int (&)[4], int&) const
{
}
