// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// Build tool: writes dlib's frontal face detector, serialized as dlib reads
// it back, into a C++ file as a byte array (kFrontalFaceDetectorData,
// face_search.h). dlib builds the detector at run time from compressed text,
// which takes about 0.3 s; reading the serialized form takes 3 ms.
//
//   redeye_face_detector_data_gen OUTPUT.cpp
#include <dlib/image_processing/frontal_face_detector.h>

#include <cstdio>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::ostringstream serialized;
    dlib::serialize(dlib::get_frontal_face_detector(), serialized);
    const std::string bytes = serialized.str();
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// dlib's frontal face detector as dlib serializes it, written by "
                 "redeye_face_detector_data_gen at build time.\n"
                 "#include \"photo/eyes/face_search.h\"\n\n"
                 "namespace redeye_tool {\n\n"
                 "extern const size_t kFrontalFaceDetectorSize = %zu;\n"
                 "extern const unsigned char kFrontalFaceDetectorData[] = {",
                 bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n    " : "", static_cast<unsigned char>(bytes[i]));
    }
    std::fprintf(out, "\n};\n\n}  // namespace redeye_tool\n");
    return std::fclose(out) == 0 ? 0 : 1;
}
