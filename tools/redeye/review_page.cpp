// SPDX-FileCopyrightText: 2026-2027 The redeye project authors
// SPDX-License-Identifier: Apache-2.0
// The review page's HTML, style and script (review_page.h).
#include "tools/redeye/review_page.h"

namespace redeye_tool {

namespace {

// Builds the review page by joining three pieces: this head, the JSON data and the tail with the
// script. The head ends inside an open script element of type application/json, which a browser
// keeps as text and does not run; the tail begins by closing it. The script then parses that text,
// makes a card for each eye and holds the keep switches in an array indexed like the data's eyes,
// from which the saved file is built. It runs as soon as it is read, so the elements it looks up
// by id must stand before it.
constexpr char kHead[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>redeye review</title>
<style>
body { font: 14px/1.4 system-ui, sans-serif; margin: 0; background: #202020; color: #eee; }
header { position: sticky; top: 0; z-index: 1; background: #303030; padding: 8px 12px; display: flex;
         flex-wrap: wrap; gap: 8px 16px; align-items: center; }
header h1 { font-size: 16px; margin: 0; }
header label { white-space: nowrap; }
button { font: inherit; padding: 4px 12px; }
#command { flex-basis: 100%; font-family: monospace; font-size: 12px; word-break: break-all; color: #ccc;
           max-height: 4.5em; overflow: auto; }
#cards { display: flex; flex-wrap: wrap; gap: 12px; padding: 12px; }
.card { background: #2c2c2c; border: 4px solid #888; border-radius: 6px; width: 260px; padding: 6px; }
.card.undone { opacity: 0.55; border-style: dashed; }
.card img { display: block; width: 100%; height: 180px; object-fit: contain; background: #000; cursor: pointer;
            image-rendering: pixelated; }
.card .shown { font-size: 12px; color: #aaa; }
.card .name { font-weight: 600; overflow-wrap: anywhere; }
.o-corrected { border-color: rgb(40, 220, 60); }
.o-partly { border-color: rgb(255, 240, 0); }
.o-most { border-color: rgb(255, 60, 200); }
.o-rejected { border-color: rgb(255, 120, 0); }
.o-other { border-color: #888; }
.hidden { display: none; }
</style>
</head>
<body>
<header>
<h1>redeye review</h1>
<span id="counts"></span>
<label><input type="radio" name="filter" value="all" checked> all</label>
<label><input type="radio" name="filter" value="partly"> partly corrected</label>
<label><input type="radio" name="filter" value="rejected"> rejected</label>
<label><input type="radio" name="filter" value="without_face"> found without a face</label>
<button id="save">save kept eyes</button>
<a id="download" class="hidden"></a>
<div id="command"></div>
</header>
<main id="cards"></main>
<script id="data" type="application/json">)html";

// The script: cards from the data, the before/after toggle, filters, keep
// switches and the eyes file of the kept eyes.
constexpr char kTail[] = R"html(</script>
<script>
"use strict";
const data = JSON.parse(document.getElementById("data").textContent);
const kept = data.eyes.map(() => true);
const outcomeClass = {"corrected": "o-corrected", "partly corrected": "o-partly", "most red left": "o-most",
                      "rejected": "o-rejected"};
function matches(eye, filter) {
  if (filter === "partly") return eye.outcome === "partly corrected" || eye.outcome === "most red left";
  if (filter === "rejected") return eye.outcome === "rejected";
  if (filter === "without_face") return eye.without_face;
  return true;
}
function card(eye, k) {
  const div = document.createElement("div");
  div.className = "card " + (outcomeClass[eye.outcome] || "o-other");
  div.dataset.eye = k;
  const img = document.createElement("img");
  img.loading = "lazy";
  img.alt = "eye " + eye.number;
  img.src = eye.after;
  const shown = document.createElement("div");
  shown.className = "shown";
  shown.textContent = "after (click: before)";
  img.addEventListener("click", () => {
    const after = img.getAttribute("src") === eye.after;
    img.src = after ? eye.before : eye.after;
    shown.textContent = after ? "before (click: after)" : "after (click: before)";
  });
  const name = document.createElement("div");
  name.className = "name";
  name.textContent = data.images[eye.image].name + " \u00b7 eye " + eye.number;
  const what = document.createElement("div");
  what.textContent = eye.outcome + (eye.red_left > 0 ? " (" + eye.red_left + " % of the red left)" : "") +
                     " \u00b7 " + eye.source;
  const keep = document.createElement("label");
  const box = document.createElement("input");
  box.type = "checkbox";
  box.className = "keep";
  box.checked = true;
  box.addEventListener("change", () => { kept[k] = box.checked; div.classList.toggle("undone", !box.checked); });
  keep.append(box, " keep");
  if (!data.images[eye.image].listable) {
    box.disabled = true;
    keep.append(" (its name is not UTF-8: an eyes file cannot list it)");
  }
  div.append(img, shown, name, what, keep);
  return div;
}
const cards = document.getElementById("cards");
const fragment = document.createDocumentFragment();
data.eyes.forEach((eye, k) => fragment.append(card(eye, k)));
cards.append(fragment);
document.getElementById("counts").textContent = data.eyes.length + " eyes in " + data.images.length + " pictures";
for (const radio of document.querySelectorAll("input[name=filter]")) {
  radio.addEventListener("change", () => {
    for (const div of cards.children) {
      div.classList.toggle("hidden", !matches(data.eyes[div.dataset.eye], radio.value));
    }
  });
}
function quoted(word) {
  return /^[A-Za-z0-9_.,:\/=+-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}
const command = data.command.concat(data.images.filter(image => image.listable).map(image => image.input));
document.getElementById("command").textContent =
    "then: " + command.map(quoted).join(" ").replace("KEPT_EYES", quoted(data.kept_eyes_file));
// The eyes file in its images form: every picture, with its kept eyes.
function keptEyes() {
  const images = {};
  data.images.forEach(image => { if (image.listable) images[image.name] = []; });
  data.eyes.forEach((eye, k) => {
    const image = data.images[eye.image];
    if (kept[k] && image.listable) images[image.name].push({box: eye.box, contour: eye.contour});
  });
  const lines = Object.keys(images).map(name =>
      "  " + JSON.stringify(name) + ": [" + images[name].map(e => "\n    " + JSON.stringify(e)).join(",") +
      (images[name].length ? "\n  ]" : "]"));
  return "{\"images\": {\n" + lines.join(",\n") + "\n}}\n";
}
document.getElementById("save").addEventListener("click", () => {
  const link = document.getElementById("download");
  if (link.href) URL.revokeObjectURL(link.href);
  link.href = URL.createObjectURL(new Blob([keptEyes()], {type: "application/json"}));
  link.download = data.kept_eyes_file;
  link.click();
});
document.body.dataset.ready = "true";
</script>
</body>
</html>
)html";

// JSON inside a script element: "</" would end it.
std::string ScriptSafe(const std::string& json)
{
    // Builds a copy in which a backslash stands between each "<" and a "/" that follows it. JSON
    // allows "\/" as another way to write "/", so JSON.parse gives back the same strings and the
    // page needs no step to undo this. A picture named "a</b.jpg" is written as "a<\/b.jpg" and
    // still shows under its own name.
    std::string out;
    // Room for the text unchanged, the usual case; each inserted backslash adds one character, and
    // the string grows by itself if there are any.
    out.reserve(json.size());
    // The pass works on the JSON text as a whole, without parsing it. That is enough because "</"
    // cannot occur in valid JSON outside a string, where the backslash would be an error.
    for (size_t i = 0; i < json.size(); ++i) {
        out += json[i];
        // The length test comes first, so the look at the next character stays inside the text; a
        // "<" at the very end is copied as it is.
        if (json[i] == '<' && i + 1 < json.size() && json[i + 1] == '/') {
            // Goes in after the "<" already copied; the "/" follows on the next turn of the loop.
            // "</script>" thus comes out as "<\/script>", ten characters for nine, and the HTML
            // parser no longer sees an end tag in it.
            out += "\\";
        }
    }
    return out;
}

}  // namespace

// Expects a finished JSON document and does not check it: text that does not parse would stop the
// script at its first step, leaving a page with a header and no cards. The text must be UTF-8, the
// encoding the head declares.
std::string ReviewPageHtml(const std::string& dataJson)
{
    // The order is fixed by the markup: the data has to fall between the opening tag that ends the
    // head and the closing tag that starts the tail. The escaping touches the data alone, since
    // the tail's own "</script>" must keep its meaning.
    return kHead + ScriptSafe(dataJson) + kTail;
}

}  // namespace redeye_tool
