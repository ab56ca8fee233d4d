#include "detect/redeye_detect.h"

// Placeholder until this part is built: rejects or does nothing.

int RedeyeDetect::DetectPupilBall(int)
{
    m_nRedEyeFlag = 0;
    return 0;
}

void RedeyeDetect::GetPupilBallGravity(const unsigned char*, unsigned short& nCenterX, unsigned short& nCenterY) const
{
    nCenterX = 0;
    nCenterY = 0;
}

int RedeyeDetect::GetPupilBallRadius(int, int)
{
    return 0;
}

int RedeyeDetect::GetRedEdgeImage(int*, int, int, int, const int (&)[4])
{
    return 0;
}

void RedeyeDetect::CalcPupilSumData(unsigned char**, int**, int, int, int)
{
}

void RedeyeDetect::CalcPupilBallData(int, int, int)
{
}
