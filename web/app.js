// The page: MacPaint files opened and made in the browser. Every probe, load
// and save is the filter module's, reached through the host library
// (macpaint.h) in the WebAssembly program, which reads and writes files of
// its own in-memory file system; a picture is made into a page by the
// command's own picture work (web_encode). This script only moves bytes,
// draws rows and builds the downloads.
'use strict';

(() => {
  const WIDTH = 576;
  const HEIGHT = 720;
  const STRIDE = 72;

  // Result codes of macpaint.h.
  const MACPAINT_OK = 1;
  const MACPAINT_ERR_NO_MEMORY = -1;
  const LAYOUT_MACBINARY = 1;

  // Offsets of the records the script reads (web/src/page_api.cpp asserts
  // them): macpaint_file_info and macpaint_probe_report.
  const FILE_INFO = {
    layout: 0, version: 4, macName: 8, type: 264, creator: 269, macbinary: 276,
    created: 280, modified: 288, size: 296,
  };
  const PROBE_REPORT = {
    format: 0, width: 4, height: 8, bitsPerPixel: 12, sizeInBytes: 16, compression: 20, size: 36,
  };

  const $ = (id) => document.getElementById(id);

  // --- The program ----------------------------------------------------------

  // The WebAssembly program and the host library's module handle, with the
  // few calls the page makes, strings and records moved in and out.
  class Library {
    constructor(program) {
      this.m = program;
      this.fileCount = 0;
      const out = this.m._malloc(4);
      const result = this.m._macpaint_module_open(0, out);
      this.module = this.view32()[out >> 2];
      this.m._free(out);
      if (result !== MACPAINT_OK) throw new Error(this.message(result));
    }

    view8() { return this.m.HEAPU8; }
    view32() { return new Int32Array(this.m.HEAPU8.buffer); }

    message(result) { return this.string(this.m._macpaint_message(result)); }

    string(pointer, limit = Infinity) {
      const bytes = this.view8();
      let end = pointer;
      while (end - pointer < limit && bytes[end] !== 0) end += 1;
      return new TextDecoder().decode(bytes.subarray(pointer, end));
    }

    // A NUL-ended UTF-8 copy of text in the program's memory, for call(),
    // which frees it.
    withStrings(texts, call) {
      const pointers = texts.map((text) => {
        const bytes = new TextEncoder().encode(text);
        const pointer = this.m._malloc(bytes.length + 1);
        this.view8().set(bytes, pointer);
        this.view8()[pointer + bytes.length] = 0;
        return pointer;
      });
      try {
        return call(...pointers);
      } finally {
        pointers.forEach((pointer) => this.m._free(pointer));
      }
    }

    // The bytes as a file of the program's in-memory file system, under a
    // fresh name, removed once call() is done with it.
    withFile(bytes, call) {
      const path = `/tmp/page-${++this.fileCount}`;
      this.m.FS.writeFile(path, bytes);
      try {
        return call(path);
      } finally {
        this.m.FS.unlink(path);
      }
    }

    // What `macpaint info` says of a file (the layout its first bytes give,
    // facts; the module's report, probe) and its rows when it loads:
    // { facts, probe, rows }, or { facts, probe, error } with what there is.
    open(bytes) {
      return this.withFile(bytes, (path) => this.withStrings([path], (name) => {
        const record = this.m._malloc(FILE_INFO.size + PROBE_REPORT.size + 4);
        const report = record + FILE_INFO.size;
        const out = report + PROBE_REPORT.size;
        try {
          const examined = this.m._macpaint_examine_file(name, record);
          const facts = examined === MACPAINT_OK ? this.fileInfo(record) : null;
          const probed = this.m._macpaint_probe_report_file(this.module, name, 0, report);
          if (probed !== MACPAINT_OK) return { error: this.message(probed), facts };
          const probe = this.probeReport(report);
          const loaded = this.m._macpaint_load_file(this.module, name, 0, out);
          if (loaded !== MACPAINT_OK) return { error: this.message(loaded), facts, probe };
          const image = this.view32()[out >> 2];
          const first = this.m._macpaint_image_rows(image);
          const rows = this.view8().slice(first, first + STRIDE * HEIGHT);
          this.m._macpaint_image_free(image);
          return { rows, facts, probe };
        } finally {
          this.m._free(record);
        }
      }));
    }

    fileInfo(at) {
      const i32 = this.view32();
      const date = (offset) => {
        const low = i32[(at + offset) >> 2] >>> 0;
        const high = i32[(at + offset + 4) >> 2];
        // MACPAINT_NO_DATE, INT64_MIN.
        if (high === -0x80000000 && low === 0) return null;
        return new Date((high * 2 ** 32 + low) * 1000);
      };
      return {
        macBinary: i32[(at + FILE_INFO.layout) >> 2] === LAYOUT_MACBINARY,
        version: i32[(at + FILE_INFO.version) >> 2] >>> 0,
        name: this.string(at + FILE_INFO.macName, 256),
        type: this.code(at + FILE_INFO.type),
        creator: this.code(at + FILE_INFO.creator),
        macBinaryVersion: i32[(at + FILE_INFO.macbinary) >> 2],
        created: date(FILE_INFO.created),
        modified: date(FILE_INFO.modified),
      };
    }

    probeReport(at) {
      const i32 = this.view32();
      return {
        format: i32[(at + PROBE_REPORT.format) >> 2],
        width: i32[(at + PROBE_REPORT.width) >> 2],
        height: i32[(at + PROBE_REPORT.height) >> 2],
        bitsPerPixel: i32[(at + PROBE_REPORT.bitsPerPixel) >> 2],
        sizeInBytes: i32[(at + PROBE_REPORT.sizeInBytes) >> 2],
        compression: this.string(at + PROBE_REPORT.compression, 16),
      };
    }

    // Four bytes of a type or creator as `info` shows them: printable ASCII
    // as it is, any other byte \xNN.
    code(at) {
      let text = '';
      for (const byte of this.view8().subarray(at, at + 4)) {
        text += byte >= 0x20 && byte < 0x7f && byte !== 0x5c
          ? String.fromCharCode(byte) : `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
      }
      return text;
    }

    // A picture as the browser decodes it (RGBA pixels) made grey in the
    // program, as the command's readers make it: a handle for encode(), to
    // give back with freePicture(); 0 when it is too large to hold.
    makePicture(pixels, width, height) {
      const picture = this.m._web_picture_new(width, height);
      if (picture === 0) return 0;
      // The rows go in by bands of about a megabyte.
      const bandRows = Math.max(1, Math.floor((1 << 20) / (4 * width)));
      const band = this.m._malloc(bandRows * width * 4);
      try {
        for (let y = 0; y < height; y += bandRows) {
          const count = Math.min(bandRows, height - y);
          this.view8().set(pixels.subarray(y * width * 4, (y + count) * width * 4), band);
          this.m._web_picture_put_rgba(picture, y, count, band);
        }
      } finally {
        this.m._free(band);
      }
      return picture;
    }

    freePicture(picture) { this.m._web_picture_free(picture); }

    // The picture made into a MacPaint file, as `macpaint encode` makes it,
    // dated `modified` (seconds since 1970): { bytes, rows, warning } or { error }.
    encode(picture, subject, fileName, options, modified) {
      return this.withStrings([subject, fileName], (subjectText, nameText) => {
        const o = options;
        const encoding = this.m._web_encode(this.module, picture, subjectText, nameText,
          o.plain ? 1 : 0, o.placement, o.scale, o.offset ? 1 : 0, o.offsetX, o.offsetY,
          o.dither, o.threshold, o.black, o.white, o.gamma, o.invert ? 1 : 0,
          Number.isFinite(modified) ? modified : Math.floor(Date.now() / 1000));
        if (encoding === 0) return { error: this.message(MACPAINT_ERR_NO_MEMORY) };
        try {
          if (this.m._web_encoding_result(encoding) !== MACPAINT_OK) {
            return { error: this.string(this.m._web_encoding_message(encoding)) };
          }
          const data = this.m._web_encoding_data(encoding);
          const bytes = this.view8().slice(data, data + this.m._web_encoding_size(encoding));
          // The preview is the file as the module loads it back.
          const opened = this.open(bytes);
          return {
            bytes, rows: opened.rows, error: opened.error,
            warning: this.string(this.m._web_encoding_warning(encoding)),
          };
        } finally {
          this.m._web_encoding_free(encoding);
        }
      });
    }
  }

  // --- Pictures ---------------------------------------------------------------

  // Rows (1 bits black) drawn into a 576 x 720 canvas, pixel for pixel.
  function drawRows(canvas, rows) {
    const context = canvas.getContext('2d');
    const image = context.createImageData(WIDTH, HEIGHT);
    const pixels = new Uint32Array(image.data.buffer);
    // Opaque black and white, whatever the byte order.
    const black = new Uint32Array(new Uint8Array([0, 0, 0, 255]).buffer)[0];
    const white = new Uint32Array(new Uint8Array([255, 255, 255, 255]).buffer)[0];
    for (let i = 0; i < rows.length; i += 1) {
      const byte = rows[i];
      const at = i * 8;
      for (let bit = 0; bit < 8; bit += 1) {
        pixels[at + bit] = (byte << bit) & 0x80 ? black : white;
      }
    }
    context.putImageData(image, 0, 0);
  }

  // A thumbnail: the page shrunk with smoothing, so that its greys show.
  function drawThumbnail(canvas, rows) {
    const full = document.createElement('canvas');
    full.width = WIDTH;
    full.height = HEIGHT;
    drawRows(full, rows);
    canvas.width = WIDTH / 4;
    canvas.height = HEIGHT / 4;
    const context = canvas.getContext('2d');
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = 'high';
    context.drawImage(full, 0, 0, canvas.width, canvas.height);
  }

  // --- PNG and zip files --------------------------------------------------------

  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n += 1) {
      let c = n;
      for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  // The CRC-32 of PNG chunks and zip entries.
  function crc32(bytes, crc = 0) {
    let c = ~crc;
    for (let i = 0; i < bytes.length; i += 1) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return ~c >>> 0;
  }

  function concat(parts) {
    const total = parts.reduce((sum, part) => sum + part.length, 0);
    const out = new Uint8Array(total);
    let at = 0;
    for (const part of parts) {
      out.set(part, at);
      at += part.length;
    }
    return out;
  }

  async function zlib(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  // A 1-bit grey PNG of the rows, as `macpaint decode` writes one: PNG's
  // 0 bits are black, so each byte is complemented; every row filtered with
  // filter 0.
  async function pngOf(rows) {
    const raw = new Uint8Array(HEIGHT * (STRIDE + 1));
    for (let y = 0; y < HEIGHT; y += 1) {
      for (let x = 0; x < STRIDE; x += 1) raw[y * (STRIDE + 1) + 1 + x] = ~rows[y * STRIDE + x];
    }
    const chunk = (type, data) => {
      const head = new Uint8Array(8);
      const view = new DataView(head.buffer);
      view.setUint32(0, data.length);
      head.set(new TextEncoder().encode(type), 4);
      const tail = new Uint8Array(4);
      new DataView(tail.buffer).setUint32(0, crc32(data, crc32(head.subarray(4))));
      return concat([head, data, tail]);
    };
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, WIDTH);
    view.setUint32(4, HEIGHT);
    header.set([1, 0, 0, 0, 0], 8); // 1 bit, grey, deflate, filter 0, not interlaced
    return concat([
      new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', header), chunk('IDAT', await zlib(raw)), chunk('IEND', new Uint8Array(0)),
    ]);
  }

  // A zip archive of files stored as they are (the PNGs are compressed
  // already), names in UTF-8, dated now.
  function zipOf(files) {
    const now = new Date();
    const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
    const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
    const parts = [];
    const directory = [];
    let offset = 0;
    for (const file of files) {
      const name = new TextEncoder().encode(file.name);
      const crc = crc32(file.bytes);
      const fields = (signature, central) => {
        const record = new Uint8Array((central ? 46 : 30) + name.length);
        const v = new DataView(record.buffer);
        let at = 0;
        const u16 = (value) => { v.setUint16(at, value, true); at += 2; };
        const u32 = (value) => { v.setUint32(at, value, true); at += 4; };
        u32(signature);
        if (central) u16(20); // made by: version 2.0
        u16(20); // needed: version 2.0
        u16(0x0800); // names in UTF-8
        u16(0); // stored
        u16(time);
        u16(date);
        u32(crc);
        u32(file.bytes.length);
        u32(file.bytes.length);
        u16(name.length);
        u16(0); // no extra field
        if (central) {
          u16(0); // no comment
          u16(0); // disk 0
          u16(0); // internal attributes
          u32(0); // external attributes
          u32(offset);
        }
        record.set(name, at);
        return record;
      };
      const local = fields(0x04034b50, false);
      directory.push(fields(0x02014b50, true));
      parts.push(local, file.bytes);
      offset += local.length + file.bytes.length;
    }
    const central = concat(directory);
    const end = new Uint8Array(22);
    const v = new DataView(end.buffer);
    v.setUint32(0, 0x06054b50, true);
    v.setUint16(8, files.length, true);
    v.setUint16(10, files.length, true);
    v.setUint32(12, central.length, true);
    v.setUint32(16, offset, true);
    return concat([...parts, central, end]);
  }

  function download(bytes, name, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // "picture.mac" -> "picture.png". A name given by an address may hold a
  // '/' (as %2F), which a zip would take for a folder (or, with "..", for a
  // place outside the folder it is unpacked in): each '/' and '\' becomes '_'.
  function pngName(name) {
    const dot = name.lastIndexOf('.');
    return `${dot > 0 ? name.slice(0, dot) : name}.png`.replace(/[/\\]/g, '_');
  }

  // --- Opened files -------------------------------------------------------------

  class Collection {
    constructor(library) {
      this.library = library;
      this.entries = [];
      this.current = null;
      this.opened = 0;
    }

    // A file given as { name, bytes } or { name, error } at time since
    // (performance.now()), its card shown as it is read; in the viewer too
    // when it is the first of the files given together.
    add(file, first) {
      const entry = { name: file.name };
      if (file.error) {
        entry.error = file.error;
      } else {
        try {
          Object.assign(entry, this.library.open(file.bytes));
        } catch (error) {
          entry.error = `the page failed on it (${error.message || error})`;
        }
      }
      this.entries.push(entry);
      this.addCard(entry);
      if (first) this.show(entry);
      // How long the file took from being given to the frame that shows
      // it, as a User Timing measure (bench/web_bench.py reads them).
      requestAnimationFrame(() => performance.measure(`shown ${entry.name}`, { start: file.since }));
      this.opened += 1;
      document.body.dataset.opened = String(this.opened);
      const pictures = this.entries.filter((e) => e.rows).length;
      $('status').textContent = `${this.entries.length} file(s) opened, ${pictures} MacPaint picture(s).`;
      $('download-all').disabled = pictures === 0;
    }

    addCard(entry) {
      const item = document.createElement('li');
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.name = entry.name;
      button.dataset.state = entry.rows ? 'picture' : 'error';
      if (entry.rows) {
        const canvas = document.createElement('canvas');
        canvas.setAttribute('aria-hidden', 'true');
        drawThumbnail(canvas, entry.rows);
        button.append(canvas);
      }
      const name = document.createElement('span');
      name.textContent = entry.name;
      button.append(name);
      if (!entry.rows) {
        const error = document.createElement('span');
        error.className = 'error';
        error.textContent = entry.error;
        button.append(error);
      }
      button.addEventListener('click', () => this.show(entry));
      entry.button = button;
      item.append(button);
      $('grid').append(item);
    }

    show(entry) {
      if (this.current && this.current.button) this.current.button.removeAttribute('aria-current');
      this.current = entry;
      if (entry.button) entry.button.setAttribute('aria-current', 'true');
      $('viewer').hidden = false;
      $('viewer-heading').textContent = entry.name;
      $('viewer-error').hidden = !!entry.rows;
      $('viewer-error').textContent = entry.rows ? '' : `${entry.name}: ${entry.error}`;
      $('viewer-picture').hidden = !entry.rows;
      if (entry.rows) drawRows($('picture'), entry.rows);
      showFacts(entry);
      document.body.dataset.shown = entry.name;
    }

    async downloadCurrent() {
      if (this.current && this.current.rows) {
        download(await pngOf(this.current.rows), pngName(this.current.name), 'image/png');
      }
    }

    async downloadAll() {
      const files = [];
      const taken = new Set();
      for (const entry of this.entries.filter((e) => e.rows)) {
        let name = pngName(entry.name);
        for (let n = 2; taken.has(name); n += 1) name = pngName(`${entry.name} (${n})`);
        taken.add(name);
        files.push({ name, bytes: await pngOf(entry.rows) });
      }
      download(zipOf(files), 'macpaint-pictures.zip', 'application/zip');
    }
  }

  // What `macpaint info` says: the module's report and the file's layout.
  function showFacts(entry) {
    const facts = $('facts');
    facts.replaceChildren();
    const add = (term, value) => {
      const dt = document.createElement('dt');
      dt.textContent = term;
      const dd = document.createElement('dd');
      dd.textContent = value;
      facts.append(dt, dd);
    };
    const p = entry.probe;
    if (p) {
      add('Picture', `MacPaint image, ${p.width} x ${p.height}, ${p.bitsPerPixel} bit per pixel, `
        + `${p.sizeInBytes} bytes unpacked, ${p.compression} compression (format ${p.format})`);
    }
    const f = entry.facts;
    if (!f) return;
    add('Layout', f.macBinary
      ? `MacBinary${f.macBinaryVersion > 0 ? ` ${['', 'I', 'II', 'III'][f.macBinaryVersion] || f.macBinaryVersion}` : ''}`
      : 'plain data fork');
    add('Version', String(f.version));
    if (f.macBinary) {
      add('Mac name', f.name);
      add('Type', f.type);
      add('Creator', f.creator);
    }
    if (f.created) add('Created', f.created.toISOString().replace('.000Z', 'Z'));
    if (f.modified) add('Modified', f.modified.toISOString().replace('.000Z', 'Z'));
  }

  // --- Making a file ----------------------------------------------------------------

  const PLACEMENTS = ['automatic', 'fit', 'stretch', 'scale'];
  const DITHERS = ['floyd-steinberg', 'atkinson', 'ordered', 'threshold'];

  class Maker {
    constructor(library) {
      this.library = library;
      this.picture = null;
      this.result = null;
      this.pending = 0;
    }

    options() {
      const number = (id) => Number($(id).value);
      return {
        placement: PLACEMENTS.indexOf($('placement').value),
        scale: number('scale'),
        offset: $('offset').checked,
        offsetX: number('offset-x'),
        offsetY: number('offset-y'),
        dither: DITHERS.indexOf($('dither').value),
        threshold: number('threshold'),
        black: number('black'),
        white: number('white'),
        gamma: number('gamma'),
        invert: $('invert').checked,
        plain: document.querySelector('input[name="layout"]:checked').value === 'plain',
      };
    }

    // The command line that makes the same file.
    command(o) {
      const quote = (text) => (/^[\w.,=/+-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`);
      const words = ['macpaint', 'encode', quote(this.picture ? this.picture.name : 'PICTURE'),
        '-o', quote($('name').value || 'OUT')];
      if (o.placement === 1) words.push('--fit');
      if (o.placement === 2) words.push('--stretch');
      if (o.placement === 3) words.push('--scale', String(o.scale));
      if (o.offset) words.push('--offset', `${o.offsetX},${o.offsetY}`);
      if (o.dither === 3) words.push('--dither', o.threshold === 128 ? 'threshold' : `threshold=${o.threshold}`);
      else if (o.dither > 0) words.push('--dither', DITHERS[o.dither]);
      if (o.black !== 0 || o.white !== 255 || o.gamma !== 1) {
        words.push('--levels', o.gamma !== 1 ? `${o.black},${o.white},${o.gamma}` : `${o.black},${o.white}`);
      }
      if (o.invert) words.push('--invert');
      if (o.plain) words.push('--plain');
      return words.join(' ');
    }

    async choose(file) {
      const name = file.name;
      $('make-status').textContent = `Reading ${name}…`;
      this.forget();
      $('make-result').hidden = true;
      let decoded;
      try {
        decoded = await decodePicture(file);
      } catch (error) {
        this.finish(`${name}: this browser cannot read it as a picture`);
        return;
      }
      const { pixels, width, height } = decoded;
      const handle = this.library.makePicture(pixels, width, height);
      if (handle === 0) {
        this.finish(`${name}: the image is too large (${width} x ${height})`);
        return;
      }
      // The file's own date dates the MacPaint file, as the command dates
      // what it makes by its input's modification time.
      this.picture = { name, handle, width, height, modified: Math.floor(file.lastModified / 1000) };
      const dot = name.lastIndexOf('.');
      $('name').value = `${dot > 0 ? name.slice(0, dot) : name}.mac`;
      this.update();
    }

    // The status of what was made, and one more made for the tests to see.
    finish(status) {
      $('make-status').textContent = status;
      document.body.dataset.made = String(++this.pending);
    }

    // The picture made before, given back.
    forget() {
      if (this.picture) this.library.freePicture(this.picture.handle);
      this.picture = null;
      this.result = null;
    }

    update() {
      const o = this.options();
      $('scale').disabled = o.placement !== 3;
      $('offset-x').disabled = !o.offset;
      $('offset-y').disabled = !o.offset;
      $('threshold').disabled = o.dither !== 3;
      $('command').textContent = this.command(o);
      if (!this.picture) return;
      const p = this.picture;
      // Whole numbers within their ranges, as the command takes them.
      const wrong = [...$('options').querySelectorAll('input')].find((field) => !field.checkValidity());
      if (wrong) {
        this.result = null;
        $('make-result').hidden = true;
        this.finish(`${wrong.labels[0].textContent}: ${wrong.validationMessage}`);
        return;
      }
      const made = this.library.encode(p.handle, p.name, $('name').value, o, p.modified);
      this.result = made.bytes && made.rows ? made : null;
      $('make-result').hidden = !this.result;
      if (this.result) {
        drawRows($('preview'), made.rows);
        const warning = made.warning ? ` Warning: ${made.warning}.` : '';
        this.finish(`${p.name} (${p.width} x ${p.height}) as ${$('name').value}: `
          + `${made.bytes.length} bytes.${warning}`);
      } else {
        this.finish(`${p.name}: ${made.error}`);
      }
    }

    save() {
      if (this.result) download(this.result.bytes, $('name').value, 'application/octet-stream');
    }
  }

  // A picture file as the browser decodes it: { pixels, width, height },
  // RGBA. The 2D canvas keeps pixels with their alpha multiplied in, so a
  // partly transparent pixel's colour comes back rounded; opaque and wholly
  // transparent pixels come back exact.
  async function decodePicture(file) {
    const bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none' });
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    return { pixels: data, width: canvas.width, height: canvas.height };
  }

  // --- The page ---------------------------------------------------------------------

  async function readFiles(collection, files, since) {
    for (const [index, file] of files.entries()) {
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        collection.add({ name: file.name, error: 'the file cannot be read', since }, index === 0);
        continue;
      }
      collection.add({ name: file.name, bytes, since }, index === 0);
    }
  }

  // index.html?open=URL: each file of this page's own site opened as if
  // dropped; an address on another site is refused, never fetched.
  async function openFromAddress(collection) {
    const addresses = new URLSearchParams(window.location.search).getAll('open');
    for (const [index, value] of addresses.entries()) {
      const since = performance.now();
      const first = index === 0;
      let url;
      try {
        url = new URL(value, window.location.href);
      } catch (_) {
        collection.add({ name: value, error: 'not an address', since }, first);
        continue;
      }
      const name = decodeURIComponent(url.pathname.split('/').pop() || value);
      if (url.origin !== window.location.origin) {
        collection.add({ name, error: 'only files of this page\'s own site are opened', since }, first);
        continue;
      }
      try {
        const response = await fetch(url, { credentials: 'same-origin' });
        if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
        collection.add({ name, bytes: new Uint8Array(await response.arrayBuffer()), since }, first);
      } catch (error) {
        collection.add({ name, error: `cannot be fetched (${error.message})`, since }, first);
      }
    }
  }

  function setZoom(value) {
    $('picture').className = `zoom-${value}`;
  }

  async function start() {
    let library;
    try {
      library = new Library(await window.createMacPaint());
    } catch (error) {
      $('status').textContent = `The page cannot start: ${error.message || error}`;
      return;
    }
    const collection = new Collection(library);
    const maker = new Maker(library);

    $('files').addEventListener('change', async (event) => {
      await readFiles(collection, [...event.target.files], event.timeStamp);
      event.target.value = '';
    });
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.addEventListener('drop', async (event) => {
      event.preventDefault();
      document.body.classList.remove('dragging');
      const files = [...event.dataTransfer.files];
      // A picture dropped on the making part is the source of a new file.
      if (event.target.closest && event.target.closest('#make-heading, #make-heading ~ *')
          && files.length === 1 && files[0].type.startsWith('image/')) {
        await maker.choose(files[0]);
      } else {
        await readFiles(collection, files, event.timeStamp);
      }
    });
    document.querySelectorAll('input[name="zoom"]').forEach((radio) => {
      radio.addEventListener('change', () => setZoom(radio.value));
    });
    $('download-png').addEventListener('click', () => collection.downloadCurrent());
    $('download-all').addEventListener('click', () => collection.downloadAll());

    $('source').addEventListener('change', async (event) => {
      const [file] = event.target.files;
      // Emptied, so that choosing the same file again reads it again.
      event.target.value = '';
      if (file) await maker.choose(file);
    });
    $('options').addEventListener('input', () => maker.update());
    $('options').addEventListener('submit', (event) => event.preventDefault());
    $('download-mac').addEventListener('click', () => maker.save());
    maker.update();

    $('status').textContent = 'Ready: no file opened yet.';
    await openFromAddress(collection);
    document.body.dataset.ready = 'true';
  }

  window.addEventListener('DOMContentLoaded', start);
})();
