// The browsers the page is tested in, both driven by puppeteer-core:
// Debian's Chromium over the DevTools protocol and Debian's Firefox ESR
// over WebDriver BiDi, each headless with a fresh profile. A viewer is one
// page of the viewer with its errors and requests recorded.
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import puppeteer from 'puppeteer-core';

// The program found on PATH, as a user's own would be.
function onPath(names) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of names) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  throw new Error(`none of ${names.join(', ')} on PATH`);
}

export const browserNames = (process.env.MKI_WEB_BROWSERS ?? 'chromium firefox').split(/\s+/).filter(Boolean);

// { name, browser, dark, close() }; `dark` asks for the dark colour scheme,
// which Firefox takes from a preference at start.
export async function launch(name, { dark = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), `mki-web-${name}-`));
  let browser;
  if (name === 'firefox') {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: onPath(['firefox-esr', 'firefox']), headless: true,
      userDataDir: profile,
      extraPrefsFirefox: { 'layout.css.prefers-color-scheme.content-override': dark ? 0 : 1 },
    });
  } else {
    const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({ executablePath: onPath(['chromium', 'chromium-browser']),
      headless: true, userDataDir: profile, args });
  }
  return {
    name, browser, dark,
    async close() {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A fresh page of the viewer from `url` with its decoder running.
// `noSimd` hides WebAssembly SIMD from the page, as in a browser without it.
export async function openViewer(session, url, { width = 1280, height = 800, scale = 1,
  noSimd = false } = {}) {
  const page = await session.browser.newPage();
  const viewer = { url, page, errors: [], requests: [] };
  page.on('pageerror', (error) => viewer.errors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') viewer.errors.push(message.text());
  });
  page.on('request', (request) => viewer.requests.push(request.url()));
  await page.setViewport({ width, height, deviceScaleFactor: scale });
  if (session.name === 'chromium') {
    await page.emulateMediaFeatures([
      { name: 'prefers-color-scheme', value: session.dark ? 'dark' : 'light' }]);
  }
  if (noSimd) {
    // Only the page's feature test asks; it gets the answer of a browser
    // that lacks SIMD.
    await page.evaluateOnNewDocument(() => { WebAssembly.validate = () => false; });
  }
  await page.goto(url);
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
  return viewer;
}

// No script error, and no request but the page's own (blob: and data: URLs
// are the page's own bytes: its saved files, its empty icon): nothing is fetched. (Firefox reports no request for
// a file: URL; the page over HTTP shows that its requests are seen.)
export async function closeViewer(viewer, assert) {
  await viewer.page.close();
  assert.deepEqual(viewer.errors, []);
  assert.deepEqual(viewer.requests.filter((u) => !/^(blob|data):/.test(u) && u !== viewer.url), []);
}
