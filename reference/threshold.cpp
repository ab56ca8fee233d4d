// Plain forms of detect/threshold.cpp: the histogram of the non-zero pixels
// one pixel at a time, and the Otsu search that sums both classes afresh for
// every level.
#include <cstdint>

#include "detect/redeye_detect.h"
#include "log/redeye_log.h"
#include "reference/plain_forms.h"

namespace plain {

// Picks a threshold for the non-zero pixels of an image from their histogram. The Otsu search gets
// the occupied range and returns its level with the number of pixels above it; when that number is
// a small share of the total, the level is blended with the average value.
int GetBestThreshold(const RedeyeDetect& d, const unsigned char* pImage, int nWidth, int nHeight)
{
    unsigned int hist[256] = {0};
    int count = 0;
    int sum = 0;
    const int64_t nSize = static_cast<int64_t>(nWidth) * nHeight;
    // Any other size leaves the histogram empty. The upper bound also keeps sum within an int:
    // 65536 * 255 is about 16.7 million.
    if (nSize >= 1 && nSize <= 65536) {
        for (int64_t i = 0; i < nSize; ++i) {
            const int v = pImage[i];
            if (v != 0) {
                hist[v] += 1;
                count += 1;
                sum += v;
            }
        }
    }
    int mint = 256;
    for (int v = 0; v < 256; ++v) {
        if (hist[v] != 0) {
            mint = v;
            break;
        }
    }
    int maxt = -1;
    for (int v = 255; v >= 0; --v) {
        if (hist[v] != 0) {
            maxt = v;
            break;
        }
    }
    // Nothing was counted, so the range still has its start values and the result is (256 - 1) / 2
    // = 127.
    if (count <= 0) {
        return (mint + maxt) / 2;
    }
    const int avgThrd = sum / count;
    // Stays the result if only one level is occupied, as the search then has no split to try.
    int otsuThrd = avgThrd;
    const int targetCnt = d.CalOtsuThrd(mint, maxt, hist, otsuThrd);
    // The blend weight in single precision step by step, the blend in double.
    const float ratio = static_cast<float>(targetCnt) / static_cast<float>(count);
    int bestt = otsuThrd;
    // The weight of the Otsu level is 0.3 at a share of 0.05 and reaches 1 at 0.2, where the blend
    // meets the plain Otsu level. A share of 0.1 gives about 0.533, so average 60 and Otsu 120
    // blend to 92.
    if (ratio > 0.0f && ratio < 0.2f) {
        float wgt = ratio - 0.05f;
        wgt = wgt / 0.15f;
        wgt = wgt * 0.7f;
        wgt = wgt + 0.3f;
        const float otsuPart = wgt * static_cast<float>(otsuThrd);
        bestt = static_cast<int>((1.0 - static_cast<double>(wgt)) * static_cast<double>(avgThrd) +
                                 static_cast<double>(otsuPart) + 0.5);
    }
    REDEYE_LOGD(kBestThreshold, mint, maxt, avgThrd, count, bestt);
    return bestt;
}

// Levels up to and including t form the lower class. The score is nl * nu / (nl + nu) times the
// squared gap of the truncated class means.
int CalOtsuThrd(int mint, int maxt, const unsigned int (&hist)[256], int& otsuThrd)
{
    int targetCnt = 0;
    int max_dist = -1;
    for (int t = mint; t < maxt; ++t) {
        int64_t nl = 0;
        int64_t sl = 0;
        for (int i = mint; i <= t; ++i) {
            nl += hist[i];
            sl += static_cast<int64_t>(hist[i]) * i;
        }
        int64_t nu = 0;
        int64_t su = 0;
        for (int i = t + 1; i <= maxt; ++i) {
            nu += hist[i];
            su += static_cast<int64_t>(hist[i]) * i;
        }
        const int64_t ml = (nl != 0) ? sl / nl : 0;
        const int64_t mu = (nu != 0) ? su / nu : 0;
        double d = 0.0;
        if (nl + nu != 0) {
            const double meanGap = static_cast<double>(ml - mu);
            d = static_cast<double>(nl) * static_cast<double>(nu) / static_cast<double>(nl + nu) * meanGap * meanGap;
        }
        const int dist = static_cast<int>(d + 0.5);
        // Strictly greater, so the lowest of equal levels wins: 30 pixels at 10 and 10 at 200
        // score 270750 for every t from 10 to 199, and 10 is kept.
        if (dist > max_dist) {
            max_dist = dist;
            targetCnt = static_cast<int>(nu);
            otsuThrd = t;
        }
    }
    REDEYE_LOGD(kOtsuThreshold, otsuThrd, max_dist, targetCnt);
    return targetCnt;
}

}  // namespace plain
