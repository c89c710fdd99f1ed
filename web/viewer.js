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
  const opened = [];  // { name, fileSize, ok, bytes } or { name, fileSize, ok: false, readError }
  let selected = -1;

  function wasmBytes() {
    const text = byId('maki-wasm').textContent.trim();
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function showMessage(text) {
    message.textContent = text;
    message.hidden = text === '';
  }

  async function start() {
    try {
      codec = await MakiCodec.create(createMakiModule, wasmBytes());
    } catch (error) {
      showMessage(`The decoder could not start: ${error}`);
      return;
    }
    byId('library-version').textContent = codec.version();
    document.body.dataset.ready = 'true';
  }

  // ---- opening files ----

  async function openFiles(files) {
    if (codec === null || files.length === 0) return;
    const first = opened.length;
    for (const file of files) {
      const entry = { name: file.name, fileSize: file.size };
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
      opened.push(entry);
    }
    renderStrip();
    select(first);
  }

  function renderStrip() {
    strip.replaceChildren(...opened.map((entry, index) => {
      const item = document.createElement('li');
      item.role = 'option';
      item.id = `opened-${index}`;
      item.textContent = entry.name;
      item.title = entry.name;
      item.classList.toggle('broken', !entry.ok);
      item.addEventListener('click', () => select(index));
      return item;
    }));
  }

  // ---- showing one file ----

  function select(index) {
    if (index < 0 || index >= opened.length) return;
    selected = index;
    for (const [i, item] of [...strip.children].entries()) {
      item.setAttribute('aria-selected', String(i === index));
    }
    const item = strip.children[index];
    strip.setAttribute('aria-activedescendant', item.id);
    item.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    show(opened[index]);
  }

  function show(entry) {
    byId('hint').hidden = true;
    document.title = `${entry.name} – MAKI viewer`;
    const result = entry.readError
      ? { ok: false, message: entry.readError }
      : codec.open(entry.bytes);
    if (!result.ok) {
      clearPicture();
      showMessage(`Cannot show “${entry.name}”: ${result.message}${shortfall(entry, result)}.`);
      stage.dataset.shows = 'error';
      return;
    }
    context.putImageData(new ImageData(result.rgba, MakiCodec.WIDTH, MakiCodec.HEIGHT), 0, 0);
    stage.classList.remove('empty');
    showMessage('');
    showDetails(entry, result.info);
    saveButton.disabled = false;
    stage.dataset.shows = 'picture';
  }

  // For a picture cut short: how much is there and how much it needs at least.
  function shortfall(entry, result) {
    if (!result.info || result.info.complete) return '';
    return ` (the file has ${entry.fileSize.toLocaleString('en')} bytes, the picture needs ` +
      `at least ${result.info.pictureBytes.toLocaleString('en')})`;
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
    text.textContent = info.text.length ? codec.headerText(info.text) : '(none)';
    text.title = [...info.text].map((b) => b.toString(16).padStart(2, '0')).join(' ');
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

  function applyScale() {
    const zoom = Number(document.querySelector('input[name="zoom"]:checked').value);
    const aspect = byId('monitor-aspect').checked ? MONITOR_PIXEL_ASPECT : 1;
    canvas.style.width = `${MakiCodec.WIDTH * zoom}px`;
    canvas.style.height = `${MakiCodec.HEIGHT * zoom * aspect}px`;
  }

  // FOO.MKI becomes FOO.png; a name without an extension gains one.
  function pngName(name) {
    const dot = name.lastIndexOf('.');
    return (dot > 0 ? name.slice(0, dot) : name) + '.png';
  }

  // The canvas holds the picture's own 640 x 400 pixels, whatever the zoom.
  function savePng() {
    if (selected < 0 || saveButton.disabled) return;
    const name = pngName(opened[selected].name);
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 0);
    }, 'image/png');
  }

  // ---- wiring ----

  byId('file-input').addEventListener('change', async (event) => {
    await openFiles([...event.target.files]);
    event.target.value = '';  // so that the same file can be picked again
  });
  for (const input of document.querySelectorAll('input[name="zoom"], #monitor-aspect')) {
    input.addEventListener('change', applyScale);
  }
  saveButton.addEventListener('click', savePng);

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

  // ← and → move through the strip from anywhere but a form control; Home
  // and End too while the strip has the focus.
  document.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    if (event.target.matches('input, select, textarea')) return;
    const inStrip = event.target === strip;
    const moves = { ArrowLeft: selected - 1, ArrowRight: selected + 1 };
    if (inStrip) Object.assign(moves, { Home: 0, End: opened.length - 1 });
    if (!(event.key in moves) || opened.length === 0) return;
    event.preventDefault();
    select(Math.max(0, Math.min(opened.length - 1, moves[event.key])));
  });

  applyScale();
  clearPicture();
  start();
})();
