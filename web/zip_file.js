// A zip file of whole files stored as they are (PNGs gain nothing from
// deflate), for "Save all": local headers, the files, the central directory.
// Names are UTF-8 (flag bit 11); the time is the moment of saving.
//
//   const bytes = MakiZip.storedZip([{ name: 'A.png', bytes }, ...]);
(function (root) {
  'use strict';

  const { crc32, concat } = root.MakiPng;

  const le16 = (value) => [value & 0xff, (value >>> 8) & 0xff];
  const le32 = (value) => [...le16(value & 0xffff), ...le16(value >>> 16)];

  // MS-DOS date and time, local, two seconds a step.
  function dosTime(date) {
    const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
    const day = ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
    return [...le16(time), ...le16(day)];
  }

  function storedZip(files, date = new Date()) {
    const when = dosTime(date);
    const locals = [];
    const central = [];
    let offset = 0;
    for (const { name, bytes } of files) {
      const nameBytes = new TextEncoder().encode(name);
      // version 2.0, UTF-8 names, stored, time, CRC-32, sizes, name length, no extra
      const common = [...le16(20), ...le16(0x0800), ...le16(0), ...when, ...le32(crc32(bytes)),
        ...le32(bytes.length), ...le32(bytes.length), ...le16(nameBytes.length), ...le16(0)];
      const local = new Uint8Array([...le32(0x04034b50), ...common]);
      locals.push(local, nameBytes, bytes);
      // Made on Unix, a plain file of mode 644: Info-ZIP's unzip reads the
      // names of entries made on MS-DOS as code page 437, UTF-8 flag or not.
      central.push(new Uint8Array([...le32(0x02014b50), ...le16((3 << 8) | 20), ...common,
        ...le16(0), ...le16(0), ...le16(0), ...le32(0o100644 * 0x10000), ...le32(offset)]), nameBytes);
      offset += local.length + nameBytes.length + bytes.length;
    }
    const directory = concat(central);
    const end = new Uint8Array([...le32(0x06054b50), ...le16(0), ...le16(0), ...le16(files.length),
      ...le16(files.length), ...le32(directory.length), ...le32(offset), ...le16(0)]);
    return concat([...locals, directory, end]);
  }

  root.MakiZip = { storedZip };
})(this);
