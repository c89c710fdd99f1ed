import { launch, openViewer } from './tests/browsers.mjs';
import { goldenPicture } from './tests/golden.mjs';
import { PNG } from 'pngjs';
const root = (await import('node:path')).resolve('..');
const s = await launch(process.argv[2] || 'chromium');
const v = await openViewer(s, 'file://' + root + '/build/web/dist/web/index.html', { width: 1280, height: 800, scale: 1.25 });
await (await v.page.$('#file-input')).uploadFile(root + '/samples/astronaut.mki');
await v.page.waitForSelector('#stage[data-shows]');
if (process.env.NOSNAP) await v.page.evaluate(() => { document.getElementById('picture').style.translate = 'none'; });
const l = await v.page.evaluate(() => ({ r: document.getElementById('picture').getBoundingClientRect().toJSON(), t: document.getElementById('picture').style.translate, w: document.getElementById('picture').style.width, ratio: devicePixelRatio }));
console.log(l);
const shot = PNG.sync.read(Buffer.from(await v.page.screenshot()));
const want = goldenPicture(root, 'astronaut').rgba;
for (let dy = -3; dy <= 3; dy++) for (let dx = -3; dx <= 3; dx++) {
  let bad = 0;
  const left = Math.round(l.r.left * l.ratio) + dx, top = Math.round(l.r.top * l.ratio) + dy;
  for (let y = 0; y < 400; y++) for (let x = 0; x < 640; x++) {
    if (shot.data.readUInt32BE(4 * ((top + y) * shot.width + left + x)) !== want.readUInt32BE(4 * (y * 640 + x))) bad++;
  }
  if (bad < 20000) console.log(dx, dy, bad);
  if (dx === 0 && dy === 0) { let ys = new Set(); for (let y = 0; y < 400; y++) for (let x = 0; x < 640; x++) if (shot.data.readUInt32BE(4 * ((top + y) * shot.width + left + x)) !== want.readUInt32BE(4 * (y * 640 + x))) ys.add(y); console.log('rows', [...ys].slice(0, 10)); }
}
const snap = await v.page.accessibility.snapshot(); const walk = (n) => [n, ...(n.children ?? []).flatMap(walk)]; console.log(walk(snap).filter(n => n.role === "img" || n.role === "image"));
import('fs').then(fs => fs.writeFileSync('/tmp/shot125.png', PNG.sync.write(shot)));
const snap2 = await v.page.accessibility.snapshot({ interestingOnly: false }); const walk2 = (n) => [n, ...(n.children ?? []).flatMap(walk2)];
console.log(walk2(snap2).filter(n => /astronaut|No picture/.test(n.name ?? '')).map(n => [n.role, n.name]));
await new Promise(r => setTimeout(r, 500));
await s.close();
