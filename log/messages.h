// Every message text of the library, in one place. Tests compare against the
// literal texts, not these constants.
#ifndef REDEYE_LOG_MESSAGES_H
#define REDEYE_LOG_MESSAGES_H

// Shared check templates (function name, source line, checked text).
inline constexpr char kNullPointerTemplate[] = "%{public}s(%{public}d), '%{public}s' is null pointer!";
// The arguments are positional: a string, an int and a string, in the order in which the macros of
// redeye_log.h pass them.
inline constexpr char kReturnErrorTemplate[] = "%{public}s(%{public}d), '%{public}s' return error!";
inline constexpr char kFailTemplate[] = "%{public}s(%{public}d), '%{public}s' fail!";
// Takes only the function and the line. The double space belongs to the text that tests compare.
inline constexpr char kMemsetErrorTemplate[] = "%{public}s(%{public}d), memset  error!";
inline constexpr char kMemcopyErrorTemplate[] = "%{public}s(%{public}d), memcopy  error!";

// Public interface and removal driver.
inline constexpr char kNewRedeyeRemoveFail[] = "%{public}s(), failed to new RedeyeRemove()\n";
inline constexpr char kLoadXmlFileFail[] = "RedeyeRemove Load XML file fail!";
// One text covers both causes, so the log line alone doesn't tell a bad size from a null pointer.
inline constexpr char kUnsupportedSize[] = "unsupported size (%{public}d, %{public}d) or null ptr!";
inline constexpr char kEyeNumOutOfLimit[] = "eye num(%{public}d) out of limit or null ptr!";
inline constexpr char kNewSEyeBoxFail[] = "new SEyeBox fail!";
inline constexpr char kNullPtr[] = "null ptr";
// Not interchangeable with the shorter text above, since tests compare the literal wording.
inline constexpr char kNullPointer[] = "null pointer";
inline constexpr char kEyeNumImageSize[] = "Eye num %{public}d, image size (%{public}d, %{public}d), pitch=%{public}d";
// The adjacent literals join into one format. With %u a coordinate of 0xFFFFFFFF prints as
// 4294967295, where %d would print -1.
inline constexpr char kInputEyeRectError[] =
    "input eyeRect error! (left, top)=(%{public}u, %{public}u), (right, bottom)=(%{public}u, %{public}u), "
    "Algo not effect!";
inline constexpr char kUnsupportEyeRect[] = "unsupport eyeRect! nWidth=%{public}d, nHeight=%{public}d. Algo not effect!";
inline constexpr char kRedEyeRect[] = "RedEye rect: l,t(%{public}d, %{public}d), r,b(%{public}d, %{public}d)";
inline constexpr char kEyeVertex[] = "eye vertex, EyePosition[%{public}d]=(%{public}u, %{public}u)";
// The index is signed and the coordinates are unsigned, like the uint32_t contour points of
// SEyeBox.
inline constexpr char kEyeVertexError[] = "eye vertex error! EyePosition[%{public}d]=(%{public}u, %{public}u)";

// Debug overlay.
inline constexpr char kPropertyGetSuccess[] = "property_get success, ret = %{public}d\n";
inline constexpr char kDebugMode[] = "%{public}s() redeyeremove debug mode %{public}d!";
inline constexpr char kShouldShow[] = "%{public}s() shouldShow %{public}d!";

// Calibration file.
inline constexpr char kLoadXmlFail[] = "%{public}s() %{public}s fail!, XML_SUCCESS: %{public}d, ret: %{public}d";
// The text buffer in hilog.cpp holds 8192 bytes, and a longer path is cut there.
inline constexpr char kLoadFileSuccess[] = "LoadFile '%{public}s' SUCCESS!";
inline constexpr char kGetElementFail[] = "get %{public}s element fail!";
inline constexpr char kGetElementTextFail[] = "get %{public}s elementText fail!";
inline constexpr char kGetParamFail[] = "get %{public}s fail!";

// Detector.
inline constexpr char kInitMaskNullPtr[] = "InitMask fail! has null ptr";
inline constexpr char kInitMaskRectSize[] = "InitMask fail! unsupport rect size (%{public}d, %{public}d)!";
// Five ints in a fixed order: swapping two of them at a call would still compile and log
// believable but wrong values.
inline constexpr char kBestThreshold[] =
    "mint=%{public}d, maxt=%{public}d, avgThrd=%{public}d, count=%{public}d, bestt=%{public}d";
inline constexpr char kOtsuThreshold[] = "otsuThrd=%{public}d, max_dist=%{public}d, targetCnt=%{public}d";
inline constexpr char kFlashSpotNotFound[] = "FlashSpot not found.";
// The final newline gives no blank line on stderr, because WriteLogLine adds one only where the
// text lacks it. An installed sink receives it unchanged.
inline constexpr char kMaxRError[] = "maxR error\n";

// Region tools.
inline constexpr char kRegionMaskRectError[] = "RegionMask rect[%{public}d, %{public}d] error!";
inline constexpr char kRegionGrowRectError[] = "RegionGrow rect[%{public}d, %{public}d] error!";
inline constexpr char kSizeError[] = "m_nWidth m_nHeight error\n";
// Signed conversions keep a negative centre readable: -3, 40 and 5 give "center(-3, 40),
// radius=5".
inline constexpr char kOutOfRange[] = "Out of range, center(%{public}d, %{public}d), radius=%{public}d";

#endif
