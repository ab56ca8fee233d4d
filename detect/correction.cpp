#include "detect/redeye_detect.h"

// Placeholder until this part is built: rejects or does nothing.

void RedeyeDetect::CorrectRedEye()
{
}

void RedeyeDetect::CalcDampingCircle()
{
}

void RedeyeDetect::DoBoundaryBlur()
{
}
