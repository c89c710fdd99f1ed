// The page over the codec (the npm package's module, bundled as `Maki`):
// opens dropped or picked files and folders, keeps a strip of them with
// small pictures, and shows the selected one pixel for pixel with what its
// header says.
(function () {
  'use strict';

  const byId = (id) => document.getElementById(id);
  const canvas = byId('picture');
  const context = canvas.getContext('2d');
  const stage = byId('stage');
  const strip = byId('strip');
  const message = byId('message');
  const details = byId('details');
  const hint = byId('hint');
  const fileInput = byId('file-input');
  const buttons = {
    previous: byId('previous'), next: byId('next'), copy: byId('copy-png'), save: byId('save-png'),
    saveAll: byId('save-all'), closeOne: byId('close-one'), closeAll: byId('close-all'),
    fullScreen: byId('full-screen'),
  };
  const { WIDTH, HEIGHT, MAX_PICTURE_BYTES } = Maki;
  // A PC-98 showed its 640 x 400 on a 4:3 screen: each pixel 1.2 times as
  // tall as it was wide.
  const MONITOR_PIXEL_ASPECT = (640 / 400) / (4 / 3);
  const THUMB_WIDTH = 80;
  const THUMB_HEIGHT = 50;

  let codec = null;
  // { id, key, name, fileSize, ok, bytes, item, thumb } or, unread, { ..., ok: false, readError }
  const opened = [];
  let selected = -1;
  let nextId = 0;
  // Picks and drops wait here in order; one reader works through them.
  // Close all empties the queue and starts a new generation: a pick read
  // before it adds nothing after it.
  const pending = [];
  let reading = false;
  let generation = 0;
  // The colour indexes of the picture shown, decoded when first asked for.
  let shownIndexes = null;

  function moduleBytes(id) {
    const binary = atob(byId(id).textContent.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function showMessage(text) {
    if (message.textContent === text && message.hidden === (text === '')) return;
    message.textContent = text;
    message.hidden = text === '';
    roomChanged();
  }

  async function start() {
    // The vector build where the browser has WebAssembly SIMD, else the plain one.
    const simd = Maki.simdSupported();
    try {
      const module = await WebAssembly.compile(moduleBytes(simd ? 'maki-wasm-simd' : 'maki-wasm'));
      codec = await Maki.createCodec({ wasm: module, simd });
    } catch (error) {
      showMessage(`The decoder could not start: ${error}`);
      return;
    }
    byId('library-version').textContent = codec.version();
    document.body.dataset.decoder = codec.simd ? 'simd' : 'plain';
    document.body.dataset.ready = 'true';
  }

  // ---- opening files ----

  // The same file picked or dropped again is the one already open.
  const fileKey = (file) => `${file.name}\u0000${file.size}\u0000${file.lastModified}`;

  function openFiles(files) {
    if (codec === null || files.length === 0) return;
    pending.push({ files, shown: false, generation });
    progress.total += files.length;
    if (!reading) readPending();
  }

  const progress = { done: 0, total: 0 };
  const progressLine = byId('progress');

  // The line keeps its height when empty, so that nothing below it moves.
  function showProgress(note = '') {
    const { done, total } = progress;
    progressLine.textContent = done < total && total > 1
      ? `Opening ${done.toLocaleString('en')} of ${total.toLocaleString('en')} files…` : note;
  }

  // Reads file after file, a few at a time, drawing the strip as it grows
  // and giving the page back to the browser every few milliseconds, so that
  // a thousand files neither freeze it nor come out of order.
  async function readPending() {
    reading = true;
    let lastPause = performance.now();
    while (pending.length > 0) {
      const pick = pending[0];
      for (let at = 0; at < pick.files.length && pick.generation === generation; at += 8) {
        const batch = pick.files.slice(at, at + 8);
        const heads = await Promise.all(batch.map(readHead));
        if (pick.generation !== generation) break;  // closed meanwhile
        for (const [i, file] of batch.entries()) {
          const index = addEntry(file, heads[i]);
          progress.done++;
          if (!pick.shown) {
            pick.shown = true;
            select(index);
          }
        }
        if (performance.now() - lastPause > 12) {
          showProgress();
          await new Promise((resume) => setTimeout(resume, 0));
          lastPause = performance.now();
        }
      }
      if (pending[0] === pick) pending.shift();
    }
    progress.done = progress.total = 0;
    showProgress();
    reading = false;
  }

  // A picture is never longer than MAX_PICTURE_BYTES: the rest of a big
  // file is never read. { bytes } or { error }.
  async function readHead(file) {
    try {
      return { bytes: new Uint8Array(await file.slice(0, MAX_PICTURE_BYTES).arrayBuffer()) };
    } catch (error) {
      return { error };
    }
  }

  // The index of the file's entry in the strip, added unless already there.
  function addEntry(file, head) {
    const key = fileKey(file);
    const known = opened.findIndex((entry) => entry.key === key);
    if (known >= 0) return known;
    const entry = { id: nextId++, key, name: file.name, fileSize: file.size };
    if (head.error) {
      // A browser without the entries API hands over a folder as a file of
      // no type that cannot be read.
      const folder = file.type === '' ? '; if it is a folder, open the pictures in it instead' : '';
      entry.readError = `the file could not be read (${head.error.message || head.error}${folder})`;
      entry.ok = false;
    } else {
      entry.bytes = head.bytes;
      try {
        entry.ok = codec.info(entry.bytes).complete;  // marks the strip before it is shown
      } catch {
        entry.ok = false;
      }
    }
    entry.item = stripItem(entry);
    opened.push(entry);
    strip.append(entry.item);
    if (entry.ok) thumbs.observe(entry.thumb);
    updateButtons();
    return opened.length - 1;
  }

  function stripItem(entry) {
    const item = document.createElement('li');
    item.setAttribute('role', 'option');
    item.id = `opened-${entry.id}`;
    item.title = entry.name;
    item.setAttribute('aria-selected', 'false');
    entry.thumb = document.createElement('canvas');
    entry.thumb.width = THUMB_WIDTH;
    entry.thumb.height = THUMB_HEIGHT;
    entry.thumb.className = 'thumb';
    entry.thumb.setAttribute('aria-hidden', 'true');
    entry.thumb.entry = entry;
    item.append(entry.thumb, entry.name);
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

  // Small pictures are drawn only once their entry scrolls into the strip's
  // view, so that a thousand entries cost what the visible ones do.
  const full = document.createElement('canvas');
  full.width = WIDTH;
  full.height = HEIGHT;
  const thumbs = new IntersectionObserver((seen) => {
    for (const { target, isIntersecting } of seen) {
      if (!isIntersecting) continue;
      thumbs.unobserve(target);
      drawThumb(target);
    }
  }, { root: strip, rootMargin: '0px 200px' });

  function drawThumb(thumb) {
    const { entry } = thumb;
    if (!opened.includes(entry)) return;
    try {
      full.getContext('2d').putImageData(pixelsOf(entry), 0, 0);
    } catch {
      return;
    }
    const small = thumb.getContext('2d');
    small.imageSmoothingQuality = 'high';
    small.drawImage(full, 0, 0, THUMB_WIDTH, THUMB_HEIGHT);
    thumb.dataset.drawn = 'true';
  }

  // The RGBA pixels of an entry as ImageData over the codec's memory: no
  // copy is made, and they hold until the codec's next call.
  function pixelsOf(entry) {
    const { data } = codec.decode(entry.bytes, { format: 'rgba', view: true });
    return new ImageData(new Uint8ClampedArray(data.buffer, data.byteOffset, data.length), WIDTH, HEIGHT);
  }

  // ---- folders ----

  // The drop's files, a dropped folder's MAKI pictures (by their extension,
  // in name order, sub-folders included) in its place.
  async function droppedFiles(transfer) {
    const items = [...(transfer.items ?? [])].filter((item) => item.kind === 'file');
    // Every entry is taken while the drop event lasts: the list empties after it.
    const taken = items.map((item) => ({ entry: item.webkitGetAsEntry?.() ?? null, file: item.getAsFile() }));
    if (taken.length === 0) return { files: [...transfer.files], empty: [] };
    const files = [];
    const empty = [];
    for (const { entry, file } of taken) {
      if (entry?.isDirectory) {
        const inside = await picturesInFolder(entry);
        if (inside.length === 0) empty.push(entry.name);
        files.push(...inside);
      } else if (file) {
        files.push(file);
      }
    }
    return { files, empty };
  }

  async function picturesInFolder(folder) {
    const reader = folder.createReader();
    const entries = [];
    for (;;) {
      const batch = await new Promise((done, fail) => reader.readEntries(done, fail));
      if (batch.length === 0) break;
      entries.push(...batch);
    }
    entries.sort((a, b) => a.name.localeCompare(b.name, 'en', { numeric: true }));
    const files = [];
    for (const entry of entries) {
      if (entry.isDirectory) files.push(...await picturesInFolder(entry));
      else if (/\.mki$/i.test(entry.name)) files.push(await new Promise((done, fail) => entry.file(done, fail)));
    }
    return files;
  }

  // ---- closing ----

  function close(index) {
    if (index < 0 || index >= opened.length) return;
    const [entry] = opened.splice(index, 1);
    entry.item.remove();
    thumbs.unobserve(entry.thumb);
    if (opened.length === 0) {
      showNothing();
    } else {
      selected = -1;
      select(Math.min(index, opened.length - 1));
    }
    updateButtons();
    keepFocus();
  }

  function closeAll() {
    generation++;
    pending.length = 0;
    progress.done = progress.total = 0;
    showProgress();
    thumbs.disconnect();
    opened.splice(0).forEach((entry) => entry.item.remove());
    showNothing();
    updateButtons();
    keepFocus();
  }

  // A control that closing disabled must not leave the focus on the page's
  // body: it goes to Open pictures…, which is always there.
  function keepFocus() {
    const focused = document.activeElement;
    if (focused === null || focused === document.body || focused.disabled) fileInput.focus();
  }

  function showNothing() {
    selected = -1;
    shownIndexes = null;
    strip.removeAttribute('aria-activedescendant');
    clearPicture();
    showMessage('');
    canvas.setAttribute('aria-label', 'No picture');
    setHintShown(true);
    document.title = 'MAKI viewer';
    delete stage.dataset.shows;
    byId('pixel').textContent = '';
    pixelMark.hidden = true;
    focusedPixel = null;
    applyScale();
  }

  function setHintShown(shown) {
    if (hint.hidden === !shown) return;
    hint.hidden = !shown;
    roomChanged();
  }

  function updateButtons() {
    const count = opened.length;
    buttons.closeOne.disabled = selected < 0;
    buttons.closeAll.disabled = count === 0;
    buttons.previous.disabled = selected <= 0;
    buttons.next.disabled = selected < 0 || selected >= count - 1;
    buttons.saveAll.disabled = !opened.some((entry) => entry.ok);
    byId('position').textContent = selected < 0 ? '' : `${(selected + 1).toLocaleString('en')} of ${count.toLocaleString('en')}`;
  }

  // ---- showing one file ----

  function select(index) {
    if (index < 0 || index >= opened.length) return;
    const before = opened[selected];
    if (before) before.item.setAttribute('aria-selected', 'false');
    selected = index;
    const { item } = opened[index];
    item.setAttribute('aria-selected', 'true');
    strip.setAttribute('aria-activedescendant', item.id);
    // Scrolled into view with the next frame's layout, not a forced one now.
    afterLayout(() => item.scrollIntoView({ block: 'nearest', inline: 'nearest' }));
    show(opened[index]);
    updateButtons();
  }

  function step(by) {
    if (opened.length === 0) return;
    select(Math.max(0, Math.min(opened.length - 1, selected + by)));
  }

  function show(entry) {
    setHintShown(false);
    pixelMark.hidden = true;
    document.title = `${entry.name} – MAKI viewer`;
    shownIndexes = null;
    let picture;
    let failure = entry.readError;
    if (!failure) {
      try {
        picture = codec.decode(entry.bytes, { format: 'rgba', view: true });
      } catch (error) {
        if (!(error instanceof Maki.MakiError)) throw error;
        failure = `${error.message}${entry.fileSize === 0 ? ' (the file is empty)' : shortfall(entry, error)}`;
      }
    }
    if (failure) {
      clearPicture();
      showMessage(`Cannot show “${entry.name}”: ${failure}.`);
      canvas.setAttribute('aria-label', `${entry.name}: no picture`);
      stage.dataset.shows = 'error';
      if (measuredRoom === null) applyScale();
      return;
    }
    const { data, info } = picture;
    context.putImageData(new ImageData(new Uint8ClampedArray(data.buffer, data.byteOffset, data.length), WIDTH, HEIGHT), 0, 0);
    stage.classList.remove('empty');
    showMessage('');
    showDetails(entry, info);
    const text = info.textBytes.length ? info.text : 'no header text';
    canvas.setAttribute('aria-label', `${entry.name}: ${text}`);
    buttons.save.disabled = buttons.copy.disabled = false;
    stage.dataset.shows = 'picture';
    if (measuredRoom === null) applyScale();  // the hint or a message went from above it
  }

  // For a picture cut short, however early: how much is there and how much
  // it needs at least.
  function shortfall(entry, error) {
    if (error.status !== Maki.Status.TRUNCATED) return '';
    const needed = codec.neededBytes(entry.bytes);
    return ` (the file has ${entry.fileSize.toLocaleString('en')} bytes, the picture needs ` +
      `at least ${needed.toLocaleString('en')})`;
  }

  // Nothing of the previous picture may stay on screen as if it were this one.
  function clearPicture() {
    context.clearRect(0, 0, canvas.width, canvas.height);
    stage.classList.add('empty');
    details.hidden = true;
    buttons.save.disabled = buttons.copy.disabled = true;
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

  function variantText(letter) {
    if (letter === 'A') return 'A (XOR distance 2)';
    if (letter === 'B') return 'B (XOR distance 4)';
    const code = letter.charCodeAt(0);
    const printable = code >= 0x20 && code < 0x7f ? ` “${letter}”` : '';
    return `byte 0x${code.toString(16).padStart(2, '0')}${printable}, neither A nor B`;
  }

  // The table's rows and the swatches are made once and filled in place.
  const infoCells = [];
  function showPictureInfo(info) {
    const doubleWidth = info.xDensity === 2
      ? ' (double-width pixels: reported as 640 × 200, all 400 rows shown)' : '';
    const rows = [
      ['left', info.left], ['top', info.top],
      ['width', info.width], ['height', info.height],
      ['x density', `${info.xDensity}${doubleWidth}`], ['y density', info.yDensity],
      ['depth', `${info.depth} bits per pixel`],
    ];
    if (infoCells.length === 0) {
      byId('picture-info').tBodies[0].replaceChildren(...rows.map(([name]) => {
        const row = document.createElement('tr');
        const head = document.createElement('th');
        head.scope = 'row';
        head.textContent = name;
        const cell = document.createElement('td');
        infoCells.push(cell);
        row.append(head, cell);
        return row;
      }));
    }
    rows.forEach(([, value], i) => { infoCells[i].textContent = String(value); });
  }

  const swatches = [];
  function showPalette(palette) {
    if (swatches.length === 0) {
      byId('palette').replaceChildren(...palette.map((_, index) => {
        const swatch = document.createElement('li');
        const label = document.createElement('span');
        label.textContent = String(index);
        swatch.append(label);
        swatches.push(swatch);
        return swatch;
      }));
    }
    palette.forEach(([r, g, b], index) => {
      const swatch = swatches[index];
      const hex = colourHex([r, g, b]);
      swatch.style.background = hex;
      swatch.title = `colour ${index}: ${hex} (${r}, ${g}, ${b})`;
      swatch.dataset.rgb = `${r},${g},${b}`;
    });
  }

  const colourHex = (rgb) => '#' + rgb.map((c) => c.toString(16).padStart(2, '0')).join('');

  // ---- the pixel under the pointer ----

  function pixelAt(clientX, clientY) {
    if (stage.dataset.shows !== 'picture') return;
    const box = canvas.getBoundingClientRect();
    const x = Math.floor(((clientX - box.left) / box.width) * WIDTH);
    const y = Math.floor(((clientY - box.top) / box.height) * HEIGHT);
    if (x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT) return;
    showPixel(x, y, false);
  }

  // The focused pixel, moved by Shift and the arrow keys in the frame.
  let focusedPixel = null;
  const pixelMark = document.createElement('div');
  pixelMark.className = 'pixel-mark';
  pixelMark.hidden = true;
  stage.append(pixelMark);

  function movePixel(dx, dy) {
    if (stage.dataset.shows !== 'picture') return;
    const [x, y] = focusedPixel ?? [0, 0];
    const next = focusedPixel === null ? [0, 0]
      : [Math.max(0, Math.min(WIDTH - 1, x + dx)), Math.max(0, Math.min(HEIGHT - 1, y + dy))];
    focusedPixel = next;
    showPixel(next[0], next[1], true);
    const across = canvas.clientWidth / WIDTH;
    const down = canvas.clientHeight / HEIGHT;
    Object.assign(pixelMark.style, { left: `${canvas.offsetLeft + next[0] * across}px`,
      top: `${canvas.offsetTop + next[1] * down}px`, width: `${across}px`, height: `${down}px` });
    pixelMark.hidden = false;
    pixelMark.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  // Said aloud when asked for by keyboard, not on every move of the pointer.
  function showPixel(x, y, byKeyboard) {
    const entry = opened[selected];
    if (!entry) return;
    shownIndexes ??= codec.decode(entry.bytes, { format: 'index' });
    const index = shownIndexes.data[y * WIDTH + x];
    const rgb = shownIndexes.info.palette[index];
    const line = byId('pixel');
    line.setAttribute('aria-live', byKeyboard ? 'polite' : 'off');
    line.textContent = `x ${x}, y ${y}: colour ${index}, ${colourHex(rgb)} (${rgb.join(', ')})`;
    line.dataset.index = String(index);
    line.dataset.rgb = rgb.join(',');
  }

  // ---- zoom, aspect ----

  // Zoom is a whole number of device pixels a picture pixel (1x, 2x, 4x
  // and the steps of the wheel and pinch: the most that is not larger than
  // asked, at any devicePixelRatio, so nothing is resampled), "fit" (the
  // largest whole number that fits, crisp; scaled down smoothly where even
  // one device pixel a pixel does not fit) or "smooth" (any factor that
  // fills the room). Fit is the choice while the user has made none and
  // 1x does not fit.
  let zoomChosen = false;
  let zoom = '1';
  const WHEEL_STEPS = [1, 2, 3, 4, 6, 8];

  function setZoom(value) {
    zoomChosen = true;
    zoom = String(value);
    const radio = document.querySelector(`input[name="zoom"][value="${zoom}"]`);
    document.querySelectorAll('input[name="zoom"]').forEach((input) => { input.checked = input === radio; });
    applyScale();
  }

  function devicePixelsPerPixel(factor) {
    return Math.max(1, Math.floor(factor * window.devicePixelRatio + 1e-6));
  }

  // The room for the picture, measured only when something above it or the
  // window changed: measuring forces a layout.
  let measuredRoom = null;
  function roomChanged() {
    measuredRoom = null;
  }

  function room() {
    if (measuredRoom === null) {
      if (document.fullscreenElement === stage) {
        measuredRoom = { width: window.innerWidth, height: window.innerHeight };
      } else {
        const frame = stage.getBoundingClientRect();
        stage.style.paddingTop = `${snapPad(frame.top + window.scrollY)}px`;
        stage.style.paddingLeft = `${snapPad(frame.left + window.scrollX)}px`;
        const top = frame.top + window.scrollY;
        measuredRoom = { width: stage.parentElement.parentElement.clientWidth,
          height: Math.max(100, document.documentElement.clientHeight - top - 40) };
      }
    }
    return measuredRoom;
  }

  // The padding that puts the picture on a whole device pixel from a CSS
  // position: browsers place boxes in 1/64 CSS pixels and resample a
  // picture that starts between device pixels, so the step is the fewest
  // device pixels that are a whole number of those units (5 at 125 %).
  function snapPad(position) {
    const ratio = window.devicePixelRatio;
    let unit = 1;
    for (let n = 1; n <= 64; n++) {
      const css = (n / ratio) * 64;
      if (Math.abs(css - Math.round(css)) < 1e-6) {
        unit = n;
        break;
      }
    }
    const device = position * ratio;
    const target = Math.ceil(device / unit - 1e-6) * unit;
    return Math.max(0, (target - device) / ratio);
  }

  const aspect = () => (byId('monitor-aspect').checked ? MONITOR_PIXEL_ASPECT : 1);

  // The largest whole number of device pixels a pixel that fits, or 0.
  function crispFit() {
    const ratio = window.devicePixelRatio;
    const { width, height } = room();
    return Math.floor(Math.min((width * ratio) / WIDTH, (height * ratio) / (HEIGHT * aspect())) + 1e-6);
  }

  let applied = '';
  function applyScale() {
    const ratio = window.devicePixelRatio;
    if (!zoomChosen) {
      const choice = crispFit() >= devicePixelsPerPixel(1) ? '1' : 'fit';
      zoom = choice;
      document.querySelector(`input[name="zoom"][value="${choice}"]`).checked = true;
    }
    let width;
    let height;
    let shrunk = false;
    const fit = zoom === 'fit' ? crispFit() : -1;
    if (zoom === 'smooth' || fit === 0) {
      const { width: across, height: down } = room();
      const scale = Math.min(across / WIDTH, down / (HEIGHT * aspect()));
      width = WIDTH * scale;
      height = HEIGHT * aspect() * scale;
      shrunk = width * ratio < WIDTH;
    } else {
      const k = fit > 0 ? fit : devicePixelsPerPixel(Number(zoom));
      width = (WIDTH * k) / ratio;
      height = Math.round(HEIGHT * k * aspect()) / ratio;
    }
    const state = `${width} ${height} ${shrunk}`;
    if (state === applied) return;
    applied = state;
    canvas.classList.toggle('shrunk', shrunk);
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    // A finger pans a picture wider than its frame; otherwise it swipes.
    stage.classList.toggle('wide', width > room().width);
  }

  // One step of the wheel or a pinch, keeping the picture point under
  // (clientX, clientY) where it is.
  function zoomAround(direction, clientX, clientY) {
    const box = canvas.getBoundingClientRect();
    const pointX = (clientX - box.left) / box.width;
    const pointY = (clientY - box.top) / box.height;
    const now = Math.round((box.width * window.devicePixelRatio) / WIDTH);
    const steps = direction > 0 ? WHEEL_STEPS.filter((s) => s > now) : WHEEL_STEPS.filter((s) => s < now).reverse();
    if (steps.length === 0) return;
    // The steps are device pixels a pixel, whatever the device pixel ratio.
    setZoom(steps[0] / window.devicePixelRatio);
    const after = canvas.getBoundingClientRect();
    // The frame scrolls what it can, the page the rest.
    const dx = after.left + pointX * after.width - clientX;
    const dy = after.top + pointY * after.height - clientY;
    const [left, top] = [stage.scrollLeft, stage.scrollTop];
    stage.scrollLeft += dx;
    stage.scrollTop += dy;
    window.scrollBy(dx - (stage.scrollLeft - left), dy - (stage.scrollTop - top));
  }

  // Runs `work` once before the next frame is painted (with that frame's
  // layout), however often it is asked for meanwhile.
  const afterLayoutWork = new Map();
  function afterLayout(work, key = 'scroll') {
    if (afterLayoutWork.size === 0) {
      requestAnimationFrame(() => {
        const jobs = [...afterLayoutWork.values()];
        afterLayoutWork.clear();
        jobs.forEach((job) => job());
      });
    }
    afterLayoutWork.set(key, work);
  }

  // ---- saving, copying ----

  // FOO.MKI becomes FOO.png; a name without an extension gains one.
  function pngName(name) {
    const dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(0, dot) : name) + '.png';
  }

  // The PNG mki writes for the file: its own 640 x 400 pixels in 16
  // colours, whatever the zoom, with the header text.
  function pngOf(entry) {
    const { data, info } = codec.decode(entry.bytes, { format: 'packed' });
    return MakiPng.palettePng(data, info.palette, info.textBytes, info.text);
  }

  function download(bytes, name, type) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type }));
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
  }

  function savePng() {
    if (selected < 0 || buttons.save.disabled) return;
    const entry = opened[selected];
    download(pngOf(entry), pngName(entry.name), 'image/png');
  }

  // Every picture that shows, as PNGs in one zip file (stored, as the
  // browser offers no compressor that would shrink them further); a name
  // met twice gains a number.
  function saveAll() {
    const used = new Set();
    const files = opened.filter((entry) => entry.ok).map((entry) => {
      const base = pngName(entry.name);
      let name = base;
      for (let n = 2; used.has(name.toLowerCase()); n++) name = base.replace(/\.png$/, ` (${n}).png`);
      used.add(name.toLowerCase());
      return { name, bytes: pngOf(entry) };
    });
    if (files.length > 0) download(MakiZip.storedZip(files), 'MAKI pictures.zip', 'application/zip');
  }

  async function copyPng() {
    if (selected < 0 || buttons.copy.disabled) return;
    const entry = opened[selected];
    if (typeof ClipboardItem !== 'function' || !navigator.clipboard?.write) {
      showProgress('This browser cannot put pictures on the clipboard here: use Save as PNG.');
      return;
    }
    try {
      const blob = new Blob([pngOf(entry)], { type: 'image/png' });
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })]);
      showProgress(`Copied “${entry.name}” as PNG.`);
    } catch (error) {
      showProgress(`Could not copy the picture: ${error.message || error}`);
    }
  }

  async function toggleFullScreen() {
    try {
      if (document.fullscreenElement) await document.exitFullscreen();
      else await stage.requestFullscreen();
    } catch (error) {
      showProgress(`Full screen is not available: ${error.message || error}`);
    }
  }

  // ---- wiring ----

  fileInput.addEventListener('change', () => {
    openFiles([...fileInput.files]);
    fileInput.value = '';  // so that the same file can be picked again
    strip.focus();  // where the arrow keys work, rather than the hidden input
  });
  for (const input of document.querySelectorAll('input[name="zoom"]')) {
    input.addEventListener('change', () => setZoom(input.value));
  }
  byId('monitor-aspect').addEventListener('change', () => {
    applied = '';
    applyScale();
  });
  buttons.save.addEventListener('click', savePng);
  buttons.saveAll.addEventListener('click', saveAll);
  buttons.copy.addEventListener('click', copyPng);
  buttons.fullScreen.addEventListener('click', toggleFullScreen);
  buttons.previous.addEventListener('click', () => step(-1));
  buttons.next.addEventListener('click', () => step(1));
  buttons.closeOne.addEventListener('click', () => close(selected));
  buttons.closeAll.addEventListener('click', closeAll);
  document.addEventListener('fullscreenchange', () => {
    roomChanged();
    applyScale();
  });
  // Page zoom changes the window's size in CSS pixels, a move to another
  // screen only devicePixelRatio.
  window.addEventListener('resize', () => {
    roomChanged();
    applyScale();
  });
  (function watchRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change', () => {
      roomChanged();
      applied = '';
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
  window.addEventListener('drop', async (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const { files, empty } = await droppedFiles(event.dataTransfer);
    if (empty.length > 0) {
      showProgress(`No MAKI pictures (.MKI) in the folder ${empty.map((name) => `“${name}”`).join(', ')}.`);
    }
    openFiles(files);
  });

  canvas.addEventListener('pointermove', (event) => pixelAt(event.clientX, event.clientY));
  canvas.addEventListener('pointerdown', (event) => pixelAt(event.clientX, event.clientY));
  stage.addEventListener('wheel', (event) => {
    if (stage.dataset.shows !== 'picture' || event.deltaY === 0) return;
    event.preventDefault();
    zoomAround(event.deltaY < 0 ? 1 : -1, event.clientX, event.clientY);
  }, { passive: false });

  // Touch: one finger swipes to the previous or next picture where the
  // picture does not scroll sideways; two pinch the zoom around their
  // middle. Pointer events, which every browser sends for a finger.
  const fingers = new Map();
  let swipe = null;
  let pinch = 0;
  const scrollsAcross = () => stage.scrollWidth > stage.clientWidth + 1;
  const scrollsDown = () => stage.scrollHeight > stage.clientHeight + 1;
  const spread = () => {
    const [a, b] = [...fingers.values()];
    return Math.hypot(a.x - b.x, a.y - b.y);
  };
  stage.addEventListener('pointerdown', (event) => {
    if (event.pointerType !== 'touch') return;
    fingers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    swipe = fingers.size === 1 ? { x: event.clientX, y: event.clientY, scrolls: scrollsAcross() } : null;
    pinch = fingers.size === 2 ? spread() : 0;
  });
  stage.addEventListener('pointermove', (event) => {
    if (!fingers.has(event.pointerId)) return;
    fingers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (fingers.size !== 2 || pinch === 0) return;
    const distance = spread();
    if (distance > pinch * 1.25 || distance < pinch * 0.8) {
      const [a, b] = [...fingers.values()];
      zoomAround(distance > pinch ? 1 : -1, (a.x + b.x) / 2, (a.y + b.y) / 2);
      pinch = distance;
    }
  });
  const lift = (event) => {
    if (!fingers.delete(event.pointerId)) return;
    const start = swipe;
    swipe = null;
    if (event.type !== 'pointerup' || !start || start.scrolls) return;
    const dx = event.clientX - start.x;
    const dy = event.clientY - start.y;
    if (Math.abs(dx) >= 50 && Math.abs(dy) < Math.abs(dx) / 2) step(dx < 0 ? 1 : -1);
  };
  stage.addEventListener('pointerup', lift);
  stage.addEventListener('pointercancel', lift);

  // ← and → move through the strip from anywhere but a control that uses
  // them itself (the hidden file input does not); in the strip ↑ and ↓ too,
  // with Home, End and Delete. The focused frame of a picture larger than
  // it scrolls with the arrow keys instead.
  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.target.matches('input:not([type="file"]), select, textarea')) return;
    if (event.target === stage && event.shiftKey) {
      const move = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] }[event.key];
      if (move) {
        event.preventDefault();
        movePixel(...move);
        return;
      }
    }
    if (event.target === stage) {
      const pan = { ArrowLeft: [-40, 0], ArrowRight: [40, 0], ArrowUp: [0, -40], ArrowDown: [0, 40] }[event.key];
      if (pan && (pan[0] ? scrollsAcross() : scrollsDown())) {
        event.preventDefault();
        stage.scrollBy(pan[0], pan[1]);
        return;
      }
    }
    if (opened.length === 0) return;
    const inStrip = event.target === strip;
    if (inStrip && event.key === 'Delete') {
      event.preventDefault();
      close(selected);
      return;
    }
    const moves = { ArrowLeft: selected - 1, ArrowRight: selected + 1 };
    if (inStrip) Object.assign(moves, { ArrowUp: selected - 1, ArrowDown: selected + 1, Home: 0, End: opened.length - 1 });
    if (!(event.key in moves)) return;
    event.preventDefault();
    select(Math.max(0, Math.min(opened.length - 1, moves[event.key])));
  });

  applyScale();
  clearPicture();
  updateButtons();
  start();
})();
