// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The JSON report of a run (run_report.h); its form is docs/report-schema.json.
#include "tools/redeye/run_report.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>

#include "photo/correct/outcome.h"

namespace redeye_tool {

namespace {

using nlohmann::json;

// Collects the results of a run and gives them out as one JSON text. Each Add method builds one
// picture's object from the small helpers, stores it already dumped and updates the running
// totals; Text then joins the stored pieces between a head and a summary. It covers the pictures
// added so far, so it belongs after the last Add call. Nothing here locks, so callers on several
// threads must take turns.
json BoxJson(const SEyeBox& box)
{
    return json::array({box.left, box.top, box.right, box.bottom});
}

json ContourJson(const SEyeBox& box)
{
    // The points keep their order, since a reader puts entry k back as contour point k.
    json contour = json::array();
    for (int k = 0; k < 6; ++k) {
        contour.push_back(json::array({box.eyePositionX[k], box.eyePositionY[k]}));
    }
    return contour;
}

// A file name: as it is when it is UTF-8; else, as JSON text holds UTF-8 only,
// shown with U+FFFD for the bytes that are not, and given exactly as the hex
// of its bytes in NAME_bytes.
void PutName(json& object, const std::string& key, const std::string& name)
{
    if (ListableName(name)) {
        object[key] = name;
        return;
    }
    // The dump replaces the bad bytes and the parse makes a JSON string of the result. Storing the
    // raw name would make the later plain dump() throw.
    object[key] = json::parse(json(name).dump(-1, ' ', false, json::error_handler_t::replace));
    std::string hex;
    // Unsigned, so that byte 0xE9 prints as "e9"; a negative char would widen to more digits and
    // break the two digits per byte that readers count on.
    for (unsigned char c : name) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02x", c);
        hex += digits;
    }
    object[key + "_bytes"] = hex;
}

json SourceJson(const EyeSource& source, const std::string& eyesSource)
{
    switch (source.kind) {
    case EyeSource::Kind::Face:
        return {{"kind", "face"}, {"face", source.face}, {"eye", source.side == 0 ? "right" : "left"}};
    case EyeSource::Kind::WithoutFace:
        return {{"kind", "without face"}};
    case EyeSource::Kind::Given:
        break;
    }
    json given = {{"kind", "given"}};
    // The source may be a file name, so it gets the same treatment as the pictures' names.
    PutName(given, "from", eyesSource);
    return given;
}

const char* WayName(EyeWay way)
{
    switch (way) {
    case EyeWay::OwnFrame:
        return "own frame";
    case EyeWay::ReducedScale:
        return "reduced scale";
    case EyeWay::InFrame:
        break;
    }
    return "in frame";
}

json FacesJson(const std::vector<DetectedFace>& faces)
{
    json list = json::array();
    for (const DetectedFace& face : faces) {
        const PixelRect& r = face.face;
        list.push_back({{"box", json::array({r.left, r.top, r.right, r.bottom})}});
    }
    return list;
}

json ImageJson(const ImageFacts& facts)
{
    json image;
    PutName(image, "input", facts.input);
    image["status"] = "done";
    image["format"] = facts.format;
    image["width"] = facts.width;
    image["height"] = facts.height;
    image["orientation"] = facts.orientation;
    image["faces"] = FacesJson(facts.faces);
    return image;
}

json EyeJson(const SEyeBox& box, const EyeSource& source, const std::string& eyesSource)
{
    return {{"box", BoxJson(box)}, {"contour", ContourJson(box)}, {"source", SourceJson(source, eyesSource)}};
}

}  // namespace

std::string OutcomeName(const EyeResult& eye)
{
    switch (eye.outcome) {
    case EyeOutcome::Corrected:
        // Most red left is asked first, so it wins when both tests hold. The review page picks its
        // border colours and filters by these exact words.
        return MostRedLeft(eye) ? "most red left" : PartlyCorrected(eye) ? "partly corrected" : "corrected";
    case EyeOutcome::NotProcessed:
        return eye.alreadyCorrected ? "already corrected" : "not processed";
    // Each outcome not named above is a form of rejection; AddFixed gives the reason in
    // "rejected_at".
    default:
        break;
    }
    return "rejected";
}

void RunReport::Count(const std::string& outcome)
{
    for (auto& entry : m_outcomes) {
        if (entry.first == outcome) {
            ++entry.second;
            return;
        }
    }
    m_outcomes.emplace_back(outcome, 1);
}

void RunReport::AddFixed(const ImageFacts& facts, const std::vector<EyeResult>& eyes)
{
    json image = ImageJson(facts);
    PutName(image, "output", facts.output);
    if (!facts.sideBySide.empty()) {
        PutName(image, "side_by_side", facts.sideBySide);
    }
    image["output_format"] = facts.outputFormat;
    image["way"] = facts.way;
    PutName(image, "calibration", facts.calibration);
    json list = json::array();
    // Eye i belongs to source i, so facts.sources must hold at least as many entries as eyes.
    for (size_t i = 0; i < eyes.size(); ++i) {
        const EyeResult& e = eyes[i];
        json eye = EyeJson(e.box.box, facts.sources[i], facts.eyesSource);
        const std::string outcome = OutcomeName(e);
        Count(outcome);
        eye["outcome"] = outcome;
        if (e.outcome != EyeOutcome::Corrected && e.outcome != EyeOutcome::NotProcessed) {
            eye["rejected_at"] = RejectionReason(e);
        }
        // These results are written for corrected eyes alone; the review page takes a missing
        // percentage as 0.
        if (e.outcome == EyeOutcome::Corrected) {
            eye["red_left_percent"] = RedLeftPercent(e);
            eye["pupil"] = {{"x", e.pupil.nCenterX}, {"y", e.pupil.nCenterY}, {"radius", e.pupil.nRadius}};
            eye["finished"] = e.finished;
            eye["darkened"] = e.darkened;
        }
        if (e.partlyBefore) {
            eye["partly_corrected_before"] = true;
        }
        eye["red_before"] = e.redBefore;
        eye["red_after"] = e.redAfter;
        eye["way"] = WayName(e.way);
        eye["scale"] = e.scale;
        // The record is written when the box the library ran on differs from the eye's own. Its
        // absence tells a reader to use the eye's box and contour.
        if (std::memcmp(&e.usedBox, &e.box, sizeof(SEyeBox)) != 0) {
            eye["record"] = {{"box", BoxJson(e.usedBox.box)}, {"contour", ContourJson(e.usedBox.box)},
                             {"tried", e.recordsTried}};
        }
        list.push_back(std::move(eye));
    }
    image["eyes"] = std::move(list);
    m_faces += static_cast<int>(facts.faces.size());
    m_eyes += static_cast<int>(eyes.size());
    m_images.push_back(image.dump());
}

// Detection alone corrects nothing, so the eyes carry no outcome and the outcome counts stay as
// they are.
void RunReport::AddDetected(const ImageFacts& facts, const std::vector<EyeInput>& eyes)
{
    json image = ImageJson(facts);
    json list = json::array();
    for (size_t i = 0; i < eyes.size(); ++i) {
        list.push_back(EyeJson(eyes[i].box.box, facts.sources[i], facts.eyesSource));
    }
    image["eyes"] = std::move(list);
    m_faces += static_cast<int>(facts.faces.size());
    m_eyes += static_cast<int>(eyes.size());
    m_images.push_back(image.dump());
}

void RunReport::AddFailed(const std::string& input, const std::string& error)
{
    json image;
    PutName(image, "input", input);
    image["status"] = "failed";
    // An error text can quote a file name, so it too may need the hex form, as "error_bytes".
    PutName(image, "error", error);
    ++m_failed;
    m_images.push_back(image.dump());
}

std::string RunReport::Text(double seconds) const
{
    // An explicit object, so that a run without outcomes writes {} and not null.
    json outcomes = json::object();
    for (const auto& [name, count] : m_outcomes) {
        outcomes[name] = count;
    }
    const json head = {{"version", kReportVersion},
                       {"tool", {{"name", "redeye"}, {"version", REDEYE_TOOL_VERSION}}},
                       {"command", m_command}};
    // The number of images includes the failed ones, as AddFailed stores an entry too.
    const json summary = {{"images", m_images.size()}, {"failed", m_failed}, {"faces", m_faces},
                          {"eyes", m_eyes},           {"outcomes", outcomes}, {"seconds", seconds}};
    // One image a line: a person can read it, and a batch's file stays small.
    std::string text = head.dump();
    // Takes off the head's closing brace so that the images and the summary join the same object;
    // the brace after the summary closes it again.
    text.pop_back();
    text += ",\n\"images\": [";
    for (size_t i = 0; i < m_images.size(); ++i) {
        // The comma goes before each image but the first, so none is left at the end; with no
        // images the list is an empty array.
        text += (i == 0 ? "\n" : ",\n") + m_images[i];
    }
    text += "\n],\n\"summary\": " + summary.dump() + "}\n";
    return text;
}

}  // namespace redeye_tool
