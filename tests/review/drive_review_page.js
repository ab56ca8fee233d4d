// Drives a page of `redeye review` in headless Chromium (puppeteer-core):
// toggles eyes between after and before, undoes eyes (their keep switch off),
// tries each filter, saves the kept eyes (the page's download) and keeps a
// screenshot of every card. Prints what it saw as JSON on stdout.
//
// usage: node drive_review_page.js PAGE.html DOWNLOAD_DIR SCREENSHOT.png
//            [--toggle NAME:N]... [--undo NAME:N]... [--measure]
// (NAME:N: the picture's file name and the eye's number in it; --measure: only
// open the page and say how long it took until its cards were built and loaded)
"use strict";
const fs = require("fs");
const path = require("path");
const puppeteer = require("puppeteer-core");

function parse(argv) {
  const args = {page: argv[0], downloads: argv[1], screenshot: argv[2], toggle: [], undo: [], measure: false};
  for (let i = 3; i < argv.length; ++i) {
    if (argv[i] === "--measure") args.measure = true;
    else if (argv[i] === "--toggle" || argv[i] === "--undo") args[argv[i].slice(2)].push(argv[++i]);
    else throw new Error("unknown argument " + argv[i]);
  }
  return args;
}

// The card of NAME:N.
async function cardOf(page, which) {
  const at = which.lastIndexOf(":");
  const name = which.slice(0, at);
  const number = Number(which.slice(at + 1));
  const index = await page.evaluate((name, number) =>
      data.eyes.findIndex(e => data.images[e.image].name === name && e.number === number), name, number);
  if (index < 0) throw new Error("no card for " + which);
  return page.$(`.card[data-eye="${index}"]`);
}

async function waitForFile(file, ms) {
  for (let waited = 0; waited < ms; waited += 50) {
    if (fs.existsSync(file) && fs.statSync(file).size > 0) return;
    await new Promise(resolve => setTimeout(resolve, 50));
  }
  throw new Error("no download: " + file);
}

async function main() {
  const args = parse(process.argv.slice(2));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files"],
  });
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 1400, height: 900});
    const failures = [];
    page.on("pageerror", error => failures.push("page error: " + error.message));
    page.on("requestfailed", request => failures.push("request failed: " + request.url()));
    page.on("request", request => {
      if (!request.url().startsWith("file:") && !request.url().startsWith("blob:") &&
          !request.url().startsWith("data:")) failures.push("fetched from outside: " + request.url());
    });
    fs.mkdirSync(args.downloads, {recursive: true});
    const session = await page.createCDPSession();
    await session.send("Browser.setDownloadBehavior", {behavior: "allow", downloadPath: path.resolve(args.downloads)});
    const start = Date.now();
    await page.goto("file://" + path.resolve(args.page), {waitUntil: "load"});
    await page.waitForSelector("body[data-ready=true]");
    const loadMs = Date.now() - start;
    const timing = await page.evaluate(() => {
      const t = performance.getEntriesByType("navigation")[0];
      return {domContentLoaded: t.domContentLoadedEventEnd, load: t.loadEventEnd};
    });
    const result = {loadMs, timing, cards: await page.$$eval(".card", cards => cards.length), toggled: [], undone: []};
    if (!args.measure) {
      for (const which of args.toggle) {
        const card = await cardOf(page, which);
        const img = await card.$("img");
        const after = await img.evaluate(i => i.getAttribute("src"));
        await img.click();
        const before = await img.evaluate(i => i.getAttribute("src"));
        const shown = await card.$eval(".shown", s => s.textContent);
        await img.click();
        const back = await img.evaluate(i => i.getAttribute("src"));
        result.toggled.push({which, after, before, shown, back});
      }
      for (const which of args.undo) {
        const card = await cardOf(page, which);
        await (await card.$("input.keep")).click();
        result.undone.push({which, undone: await card.evaluate(c => c.classList.contains("undone"))});
      }
      result.filters = {};
      for (const filter of ["partly", "rejected", "without_face", "all"]) {
        await page.click(`input[name=filter][value=${filter}]`);
        result.filters[filter] = await page.$$eval(".card:not(.hidden)", cards => cards.length);
      }
      result.command = await page.$eval("#command", c => c.textContent);
      await page.click("#save");
      await waitForFile(path.join(args.downloads, "kept-eyes.json"), 10000);
    }
    // Every card on the screenshot (up to 16000 pixels down), the pictures there loaded.
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    await page.setViewport({width: 1400, height: args.measure ? 900 : Math.min(height, 16000)});
    await page.waitForFunction(() => Array.from(document.images)
        .filter(i => i.getBoundingClientRect().top < innerHeight).every(i => i.complete), {timeout: 30000});
    result.broken = await page.evaluate(() => Array.from(document.images)
        .filter(i => i.getBoundingClientRect().top < innerHeight && i.naturalWidth === 0).length);
    await page.screenshot({path: args.screenshot, fullPage: !args.measure});
    result.failures = failures;
    console.log(JSON.stringify(result));
  } finally {
    await browser.close();
  }
}

main().catch(error => {
  console.error(error.stack || String(error));
  process.exit(1);
});
