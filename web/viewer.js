// The page over the codec: opens dropped or picked files, keeps a strip of
// them, and shows the selected one pixel for pixel with what its header says.
(function () {
  'use strict';

  const byId = (id) => document.getElementById(id);
  const canvas = byId('picture');
  const context = canvas.getContext('2d');
  const stage = byId('stage');
  const strip = byId('strip');
  const message = byId('message');
  const details = byId('details');
  const saveButton = byId('save-png');
  // A PC-98 showed its 640 x 400 on a 4:3 screen: each pixel 1.2 times as
  // tall as it was wide.
  const MONITOR_PIXEL_ASPECT = (640 / 400) / (4 / 3);

  let codec = null;
  // { id, key, name, fileSize, ok, bytes, item } or, unread, { ..., ok: false, readError }
  const opened = [];
  let selected = -1;
  let nextId = 0;
  // Picks and drops wait here in order; one reader works through them.
  const pending = [];
  let reading = false;

  function moduleBytes(id) {
    const binary = atob(byId(id).textContent.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function showMessage(text) {
    message.textContent = text;
    message.hidden = text === '';
  }

  async function start() {
    // The vector build where the browser has WebAssembly SIMD, else the plain one.
    const simd = MakiCodec.simdRuns();
    try {
      codec = simd
        ? await MakiCodec.create(createMakiSimdModule, moduleBytes('maki-wasm-simd'))
        : await MakiCodec.create(createMakiModule, moduleBytes('maki-wasm'));
    } catch (error) {
      showMessage(`The decoder could not start: ${error}`);
      return;
    }
    byId('library-version').textContent = codec.version();
    document.body.dataset.decoder = simd ? 'simd' : 'plain';
    document.body.dataset.ready = 'true';
  }

  // ---- opening files ----

  // The same file picked or dropped again is the one already open.
  const fileKey = (file) => `${file.name}\u0000${file.size}\u0000${file.lastModified}`;

  function openFiles(files) {
    if (codec === null || files.length === 0) return;
    pending.push({ files, shown: false });
    progress.total += files.length;
    if (!reading) readPending();
  }

  const progress = { done: 0, total: 0 };
  const progressLine = byId('progress');

  function showProgress() {
    const { done, total } = progress;
    progressLine.textContent = done < total && total > 1
      ? `Opening ${done.toLocaleString('en')} of ${total.toLocaleString('en')} files…` : '';
    progressLine.hidden = progressLine.textContent === '';
  }

  // Reads file after file, drawing the strip as it grows and giving the
  // page back to the browser every few milliseconds, so that a thousand
  // files neither freeze it nor come out of order.
  async function readPending() {
    reading = true;
    let lastPause = performance.now();
    while (pending.length > 0) {
      const pick = pending[0];
      for (const file of pick.files) {
        const index = await openOne(file);
        progress.done++;
        if (!pick.shown) {
          pick.shown = true;
          select(index);
        }
        if (performance.now() - lastPause > 12) {
          showProgress();
          await new Promise((resume) => setTimeout(resume, 0));
          lastPause = performance.now();
        }
      }
      pending.shift();
    }
    progress.done = progress.total = 0;
    showProgress();
    reading = false;
  }

  // The index of the file's entry in the strip, added unless already there.
  async function openOne(file) {
    const key = fileKey(file);
    const known = opened.findIndex((entry) => entry.key === key);
    if (known >= 0) return known;
    const entry = { id: nextId++, key, name: file.name, fileSize: file.size };
    try {
      // A picture is never longer than this: the rest of a big file is never read.
      const head = file.slice(0, MakiCodec.MAX_PICTURE_BYTES);
      entry.bytes = new Uint8Array(await head.arrayBuffer());
      const read = codec.getInfo(entry.bytes);
      entry.ok = read.ok && read.info.complete;  // marks the strip before it is shown
    } catch (error) {
      entry.readError = `the file could not be read (${error.message || error})`;
      entry.ok = false;
    }
    entry.item = stripItem(entry);
    opened.push(entry);
    strip.append(entry.item);
    updateButtons();
    return opened.length - 1;
  }

  function stripItem(entry) {
    const item = document.createElement('li');
    item.setAttribute('role', 'option');
    item.id = `opened-${entry.id}`;
    item.textContent = entry.name;
    item.title = entry.name;
    item.setAttribute('aria-selected', 'false');
    if (!entry.ok) {
      item.classList.add('broken');
      const mark = document.createElement('span');
      mark.className = 'mark';
      mark.textContent = ' (cannot be shown)';
      item.append(mark);
    }
    item.addEventListener('click', () => select(opened.indexOf(entry)));
    return item;
  }

  // ---- closing ----

  function close(index) {
    if (index < 0 || index >= opened.length) return;
    const [entry] = opened.splice(index, 1);
    entry.item.remove();
    if (opened.length === 0) {
      showNothing();
    } else {
      select(Math.min(index, opened.length - 1));
    }
    updateButtons();
  }

  function closeAll() {
    opened.splice(0).forEach((entry) => entry.item.remove());
    showNothing();
    updateButtons();
  }

  function showNothing() {
    selected = -1;
    strip.removeAttribute('aria-activedescendant');
    clearPicture();
    showMessage('');
    canvas.setAttribute('aria-label', 'No picture');
    byId('hint').hidden = false;
    document.title = 'MAKI viewer';
    delete stage.dataset.shows;
    applyScale();
  }

  function updateButtons() {
    byId('close-one').disabled = selected < 0;
    byId('close-all').disabled = opened.length === 0;
  }

  // ---- showing one file ----

  function select(index) {
    if (index < 0 || index >= opened.length) return;
    selected = index;
    opened.forEach((entry, i) => entry.item.setAttribute('aria-selected', String(i === index)));
    const { item } = opened[index];
    strip.setAttribute('aria-activedescendant', item.id);
    item.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    show(opened[index]);
    updateButtons();
  }

  function show(entry) {
    byId('hint').hidden = true;
    document.title = `${entry.name} – MAKI viewer`;
    const result = entry.readError
      ? { ok: false, message: entry.readError }
      : codec.open(entry.bytes);
    if (!result.ok) {
      clearPicture();
      const reason = entry.fileSize === 0 ? `${result.message} (the file is empty)` : result.message;
      showMessage(`Cannot show “${entry.name}”: ${reason}${shortfall(entry, result)}.`);
      canvas.setAttribute('aria-label', `${entry.name}: no picture`);
      stage.dataset.shows = 'error';
      applyScale();
      return;
    }
    context.putImageData(new ImageData(result.rgba, MakiCodec.WIDTH, MakiCodec.HEIGHT), 0, 0);
    stage.classList.remove('empty');
    showMessage('');
    showDetails(entry, result.info);
    const text = byId('header-text').textContent;
    canvas.setAttribute('aria-label', `${entry.name}: ${result.info.textBytes.length ? text : 'no header text'}`);
    saveButton.disabled = false;
    stage.dataset.shows = 'picture';
    applyScale();  // the hint or a message may have gone from above it
  }

  // For a picture cut short, however early: how much is there and how much
  // it needs at least.
  function shortfall(entry, result) {
    if (result.neededBytes === undefined) return '';
    return ` (the file has ${entry.fileSize.toLocaleString('en')} bytes, the picture needs ` +
      `at least ${result.neededBytes.toLocaleString('en')})`;
  }
  // Nothing of the previous picture may stay on screen as if it were this one.
  function clearPicture() {
    context.clearRect(0, 0, canvas.width, canvas.height);
    stage.classList.add('empty');
    details.hidden = true;
    saveButton.disabled = true;
  }

  function showDetails(entry, info) {
    byId('file-name').textContent = entry.name;
    const text = byId('header-text');
    text.textContent = info.textBytes.length ? info.text : '(none)';
    text.title = [...info.textBytes].map((b) => b.toString(16).padStart(2, '0')).join(' ');
    byId('variant').textContent = variantText(info.variant);
    const bytes = (count) => `${count.toLocaleString('en')} bytes`;
    byId('file-length').textContent = entry.fileSize === info.pictureBytes
      ? bytes(entry.fileSize) : `${bytes(entry.fileSize)}, the picture ${bytes(info.pictureBytes)}`;
    showPictureInfo(info);
    showPalette(info.palette);
    details.hidden = false;
  }

  function variantText(variant) {
    const letter = String.fromCharCode(variant);
    if (letter === 'A') return 'A (XOR distance 2)';
    if (letter === 'B') return 'B (XOR distance 4)';
    const printable = variant >= 0x20 && variant < 0x7f ? ` “${letter}”` : '';
    return `byte 0x${variant.toString(16).padStart(2, '0')}${printable}, neither A nor B`;
  }

  function showPictureInfo(info) {
    const doubleWidth = info.xDensity === 2
      ? ' (double-width pixels: reported as 640 × 200, all 400 rows shown)' : '';
    const rows = [
      ['left', info.left], ['top', info.top],
      ['width', info.width], ['height', info.height],
      ['x density', `${info.xDensity}${doubleWidth}`], ['y density', info.yDensity],
      ['depth', `${info.depth} bits per pixel`],
    ];
    byId('picture-info').tBodies[0].replaceChildren(...rows.map(([name, value]) => {
      const row = document.createElement('tr');
      const head = document.createElement('th');
      head.scope = 'row';
      head.textContent = name;
      const cell = document.createElement('td');
      cell.textContent = String(value);
      row.append(head, cell);
      return row;
    }));
  }

  function showPalette(palette) {
    byId('palette').replaceChildren(...palette.map(([r, g, b], index) => {
      const swatch = document.createElement('li');
      const hex = '#' + [r, g, b].map((c) => c.toString(16).padStart(2, '0')).join('');
      swatch.style.background = hex;
      swatch.title = `colour ${index}: ${hex} (${r}, ${g}, ${b})`;
      swatch.dataset.rgb = `${r},${g},${b}`;
      const label = document.createElement('span');
      label.textContent = String(index);
      swatch.append(label);
      return swatch;
    }));
  }

  // ---- zoom, aspect, saving ----

  // At 1x and 2x each picture pixel is a whole number of device pixels,
  // the most that is not larger than the zoom asks, at any devicePixelRatio
  // (the browsers place a box of whole device pixels on whole device
  // pixels, so nothing is resampled). Fit scales it to the
  // room there is, and is the choice while the user has made none and 1x
  // does not fit.
  let zoomChosen = false;

  const zoomInput = () => document.querySelector('input[name="zoom"]:checked');

  function devicePixelsPerPixel(zoom) {
    return Math.max(1, Math.floor(zoom * window.devicePixelRatio + 1e-6));
  }

  function room() {
    const top = stage.getBoundingClientRect().top + window.scrollY;
    const width = stage.parentElement.clientWidth;
    return { width, height: Math.max(100, document.documentElement.clientHeight - top - 16) };
  }

  function fitsAtOne(aspect) {
    const ratio = window.devicePixelRatio;
    const k = devicePixelsPerPixel(1);
    const { width, height } = room();
    return (MakiCodec.WIDTH * k) / ratio <= width && (MakiCodec.HEIGHT * k * aspect) / ratio <= height;
  }

  function applyScale() {
    const ratio = window.devicePixelRatio;
    const aspect = byId('monitor-aspect').checked ? MONITOR_PIXEL_ASPECT : 1;
    if (!zoomChosen) {
      document.querySelector(`input[name="zoom"][value="${fitsAtOne(aspect) ? '1' : 'fit'}"]`).checked = true;
    }
    const zoom = zoomInput().value;
    let width;
    let height;
    let shrunk = false;
    if (zoom === 'fit') {
      const { width: across, height: down } = room();
      const scale = Math.min(across / MakiCodec.WIDTH, down / (MakiCodec.HEIGHT * aspect));
      width = MakiCodec.WIDTH * scale;
      height = MakiCodec.HEIGHT * aspect * scale;
      shrunk = width * ratio < MakiCodec.WIDTH;
    } else {
      const k = devicePixelsPerPixel(Number(zoom));
      width = (MakiCodec.WIDTH * k) / ratio;
      height = Math.round(MakiCodec.HEIGHT * k * aspect) / ratio;
    }
    canvas.classList.toggle('shrunk', shrunk);
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
  }

  // FOO.MKI becomes FOO.png; a name without an extension gains one.
  function pngName(name) {
    const dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(0, dot) : name) + '.png';
  }

  // The PNG mki writes for the file: its own 640 x 400 pixels in 16
  // colours, whatever the zoom, with the header text.
  function savePng() {
    if (selected < 0 || saveButton.disabled) return;
    const entry = opened[selected];
    const picture = codec.packedPixels(entry.bytes);
    if (picture === null) return;
    const { info, packed } = picture;
    const file = MakiPng.palettePng(packed, info.palette, info.textBytes, info.text);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([file], { type: 'image/png' }));
    link.download = pngName(entry.name);
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  }

  // ---- wiring ----

  const fileInput = byId('file-input');
  fileInput.addEventListener('change', () => {
    openFiles([...fileInput.files]);
    fileInput.value = '';  // so that the same file can be picked again
    strip.focus();  // where the arrow keys work, rather than the hidden input
  });
  for (const input of document.querySelectorAll('input[name="zoom"]')) {
    input.addEventListener('change', () => {
      zoomChosen = true;
      applyScale();
    });
  }
  byId('monitor-aspect').addEventListener('change', applyScale);
  saveButton.addEventListener('click', savePng);
  byId('close-one').addEventListener('click', () => close(selected));
  byId('close-all').addEventListener('click', closeAll);
  // Page zoom changes the window's size in CSS pixels, a move to another
  // screen only devicePixelRatio.
  window.addEventListener('resize', applyScale);
  (function watchRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
      applyScale();
      watchRatio();
    }, { once: true });
  })();

  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    document.body.classList.add('dragging');
  });
  window.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dragging');
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    openFiles([...event.dataTransfer.files]);
  });

  // ← and → move through the strip from anywhere but a control that uses
  // them itself (the hidden file input does not); Home, End and Delete too
  // while the strip has the focus.
  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey || opened.length === 0) return;
    if (event.target.matches('input:not([type="file"]), select, textarea')) return;
    const inStrip = event.target === strip;
    if (inStrip && event.key === 'Delete') {
      event.preventDefault();
      close(selected);
      return;
    }
    const moves = { ArrowLeft: selected - 1, ArrowRight: selected + 1 };
    if (inStrip) Object.assign(moves, { Home: 0, End: opened.length - 1 });
    if (!(event.key in moves)) return;
    event.preventDefault();
    select(Math.max(0, Math.min(opened.length - 1, moves[event.key])));
  });

  applyScale();
  clearPicture();
  start();
})();
