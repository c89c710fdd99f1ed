// What the page's tests ask of the page: picking files, waiting for one to
// be shown, the canvas's pixels, the state of its controls, the
// accessibility tree, and the files it hands to the browser's download.
import assert from 'node:assert/strict';

export async function upload(page, files) {
  const input = await page.$('#file-input');
  await input.uploadFile(...files);
}

// Waits until strip entry `index` (from 0) is selected and shown.
export async function waitForShown(page, index) {
  await page.waitForFunction((i) => {
    const item = document.querySelector(`#strip li:nth-child(${i + 1})`);
    return item?.getAttribute('aria-selected') === 'true' &&
      document.getElementById('stage').dataset.shows !== undefined;
  }, { timeout: 20000 }, index);
}

export const canvasRgba = (page) => page.evaluate(() => {
  const canvas = document.getElementById('picture');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let text = '';
  for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
  return btoa(text);
}).then((base64) => Buffer.from(base64, 'base64'));

export const shownState = (page) => page.evaluate(() => {
  const byId = (id) => document.getElementById(id);
  return {
    shows: byId('stage').dataset.shows,
    message: byId('message').hidden ? '' : byId('message').textContent,
    detailsHidden: byId('details').hidden,
    saveDisabled: byId('save-png').disabled,
    headerText: byId('header-text').textContent,
    headerLang: byId('header-text').closest('[lang]').lang,
    variant: byId('variant').textContent,
    fileLength: byId('file-length').textContent,
    canvasName: byId('picture').getAttribute('aria-label'),
    strip: [...document.querySelectorAll('#strip li')].map((li) => li.textContent),
    palette: [...document.querySelectorAll('#palette li')].map((li) => li.dataset.rgb),
  };
});

// The accessibility tree, as a screen reader gets it, has this node (the
// role as both browsers' trees call it: "image" for ARIA's img).
export async function assertAccessible(page, role, name, label) {
  if (await page.$(`::-p-aria([name=${JSON.stringify(name)}][role="${role}"])`)) return;
  // Firefox's locator finds list options by role but by no name: their
  // role, then, and the text they are named from.
  const options = role === 'option' ? await page.$$('::-p-aria([role="option"])') : [];
  const texts = await Promise.all(options.map((o) => o.evaluate((e) => e.textContent)));
  assert.ok(page.browser().protocol === 'webDriverBiDi' && texts.includes(name),
    `${label}: no ${role} named “${name}” in the accessibility tree`);
}

// The file the page hands to the browser's download: its name and bytes
// (the link's click only noted, so that nothing is written to disk).
export async function saveFromPage(page, button = '#save-png') {
  await page.evaluate(() => {
    window.savedFile = new Promise((done) => {
      let blob = null;
      const createObjectURL = URL.createObjectURL;
      URL.createObjectURL = (object) => {
        blob = object;
        return createObjectURL(object);
      };
      HTMLAnchorElement.prototype.click = function () {
        const name = this.download;
        blob.arrayBuffer().then((buffer) => {
          let text = '';
          const bytes = new Uint8Array(buffer);
          for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          done({ name, base64: btoa(text) });
        });
      };
    });
  });
  await page.click(button);
  const saved = await page.evaluate(() => window.savedFile);
  return { name: saved.name, bytes: Buffer.from(saved.base64, 'base64') };
}

