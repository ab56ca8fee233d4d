// Threshold selection for the chroma image: Otsu's threshold of the non-zero
// pixels' histogram, blended with their mean.
//
// Fast forms and the plain forms they match (reference/threshold.cpp),
// checked by tests/detect/threshold_equivalence_test.cpp:
//   GetBestThreshold (histogram eight bytes at a time, partial
//   histograms)                                       plain::GetBestThreshold
//   CalOtsuThrd (running class sums)                  plain::CalOtsuThrd
#include "detect/redeye_detect.h"

#include <cstdint>
#include <cstring>

#include "base/patch_layout.h"
#include "log/redeye_log.h"
#include "platform/secure_mem.h"
#include "reference/plain_forms.h"

namespace {

constexpr int kGreyLevels = 256;
constexpr int kPartNum = 4;
constexpr int kPartedHistogramMin = 2048;  // pixels from which partial histograms pay

// A small upper class pulls the Otsu level towards the mean: the blend applies
// when fewer than this share of the pixels lie above the Otsu level.
constexpr float kSmallShareSup = 0.2f;
constexpr float kShareOffset = 0.05f;
constexpr float kShareSpan = 0.15f;
constexpr float kWeightSpan = 0.7f;
constexpr float kWeightBase = 0.3f;

// Counts the bytes of every eight-byte word of pImage[0 .. n) that is not
// all zero, byte k of a word into pPart[k % 4], and the bytes after the last
// whole word into pPart[0]; the zero bytes are counted too, at level 0.
static_assert(kPartNum == 4, "CountNonZeroWords fills four partial histograms");
void CountNonZeroWords(const unsigned char* pImage, int n, unsigned int* pPart0, unsigned int* pPart1,
                       unsigned int* pPart2, unsigned int* pPart3)
{
    constexpr int kWordBytes = static_cast<int>(sizeof(uint64_t));
    int i = 0;
    for (; i + kWordBytes <= n; i += kWordBytes) {
        uint64_t nWord = 0;
        std::memcpy(&nWord, pImage + i, sizeof(nWord));
        if (nWord == 0) {
            continue;
        }
        const unsigned char* p = pImage + i;
        pPart0[p[0]] += 1;
        pPart1[p[1]] += 1;
        pPart2[p[2]] += 1;
        pPart3[p[3]] += 1;
        pPart0[p[4]] += 1;
        pPart1[p[5]] += 1;
        pPart2[p[6]] += 1;
        pPart3[p[7]] += 1;
    }
    for (; i < n; ++i) {
        pPart0[pImage[i]] += 1;
    }
}

}  // namespace

int RedeyeDetect::GetBestThreshold(const unsigned char* pImage, int nWidth, int nHeight) const
{
    if (kPlainKernels) {
        return plain::GetBestThreshold(*this, pImage, nWidth, nHeight);
    }
    unsigned int hist[kGreyLevels] = {0};
    REDEYE_MEMSET_S(hist, sizeof(hist), 0, sizeof(hist));

    // Histogram of the non-zero pixels only. The image is read eight bytes at
    // a time: eight zero bytes are passed over, the bytes of any other word
    // are all counted, and the zeros among them, counted at level 0, are
    // dropped afterwards. In a large image byte k of a word counts into the
    // partial histogram k % kPartNum (so that neighbouring pixels of one value
    // do not wait on each other's count) and the parts are added up
    // afterwards. The pixel count and the sum of the values follow from the
    // histogram.
    int count = 0;
    int sum = 0;
    const int64_t nSize = static_cast<int64_t>(nWidth) * nHeight;
    if (nSize >= 1 && nSize <= kMaxPatchPixels) {
        const int n = static_cast<int>(nSize);
        if (n < kPartedHistogramMin) {
            CountNonZeroWords(pImage, n, hist, hist, hist, hist);
        } else {
            unsigned int parts[kPartNum][kGreyLevels] = {};
            CountNonZeroWords(pImage, n, parts[0], parts[1], parts[2], parts[3]);
            for (int v = 1; v < kGreyLevels; ++v) {
                for (int k = 0; k < kPartNum; ++k) {
                    hist[v] += parts[k][v];
                }
            }
        }
        hist[0] = 0;
        for (int v = 1; v < kGreyLevels; ++v) {
            count += static_cast<int>(hist[v]);
            sum += static_cast<int>(hist[v]) * v;
        }
    }

    int mint = kGreyLevels;
    for (int v = 0; v < kGreyLevels; ++v) {
        if (hist[v] != 0) {
            mint = v;
            break;
        }
    }
    int maxt = -1;
    for (int v = kGreyLevels - 1; v >= 0; --v) {
        if (hist[v] != 0) {
            maxt = v;
            break;
        }
    }
    if (count <= 0) {
        return (mint + maxt) / 2;
    }

    const int avgThrd = sum / count;
    int otsuThrd = avgThrd;
    const int targetCnt = CalOtsuThrd(mint, maxt, hist, otsuThrd);

    // Blend weight w of the Otsu level, in single precision step by step; the
    // blend itself is formed in double precision around the single precision
    // product w * otsuThrd.
    const float ratio = static_cast<float>(targetCnt) / static_cast<float>(count);
    int bestt = otsuThrd;
    if (ratio > 0.0f && ratio < kSmallShareSup) {
        float w = ratio - kShareOffset;
        w = w / kShareSpan;
        w = w * kWeightSpan;
        w = w + kWeightBase;
        const float otsuPart = w * static_cast<float>(otsuThrd);
        bestt = static_cast<int>((1.0 - static_cast<double>(w)) * static_cast<double>(avgThrd) +
                                 static_cast<double>(otsuPart) + 0.5);
    }
    REDEYE_LOGD(kBestThreshold, mint, maxt, avgThrd, count, bestt);
    return bestt;
}

// Otsu search with running class sums: moving level t up by one moves hist[t]
// from the upper class into the lower one. A level whose count is 0 leaves
// both classes, and so its distance, as they were for the level below; such a
// distance cannot be strictly greater than the best so far, so those levels
// are passed over. The first level is always evaluated (it replaces the
// initial -1). The class sums are exact 64-bit values; for any histogram of at
// most 65536 pixels they equal the 32-bit sums.
int RedeyeDetect::CalOtsuThrd(int mint, int maxt, const unsigned int (&hist)[256], int& otsuThrd) const
{
    if (kPlainKernels) {
        return plain::CalOtsuThrd(mint, maxt, hist, otsuThrd);
    }
    int targetCnt = 0;
    int max_dist = -1;
    if (mint < maxt) {
        int64_t total = 0;
        int64_t totalSum = 0;
        for (int i = mint; i <= maxt; ++i) {
            total += hist[i];
            totalSum += static_cast<int64_t>(hist[i]) * i;
        }
        int64_t nl = 0;
        int64_t sl = 0;
        for (int t = mint; t < maxt; ++t) {
            if (hist[t] == 0 && t != mint) {
                continue;
            }
            nl += hist[t];
            sl += static_cast<int64_t>(hist[t]) * t;
            const int64_t nu = total - nl;
            const int64_t su = totalSum - sl;
            const int64_t ml = (nl != 0) ? sl / nl : 0;
            const int64_t mu = (nu != 0) ? su / nu : 0;
            double d = 0.0;
            if (nl + nu != 0) {
                const double meanGap = static_cast<double>(ml - mu);
                d = static_cast<double>(nl) * static_cast<double>(nu) / static_cast<double>(nl + nu) * meanGap *
                    meanGap;
            }
            const int dist = static_cast<int>(d + 0.5);
            if (dist > max_dist) {  // on equal values the lowest level wins
                max_dist = dist;
                targetCnt = static_cast<int>(nu);
                otsuThrd = t;
            }
        }
    }
    REDEYE_LOGD(kOtsuThreshold, otsuThrd, max_dist, targetCnt);
    return targetCnt;
}
