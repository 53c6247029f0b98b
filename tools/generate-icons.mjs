// Draws the bundle icons into icons/: a white rounded square holding a blue-grey speech bubble, the
// same artwork as the program's built-in 32 x 32 window icon, at every size the bundle names.
//
//   node tools/generate-icons.mjs

import { writeFileSync } from 'node:fs'
import { deflateSync } from 'node:zlib'

const white = [255, 255, 255]
const blueGrey = [96, 125, 139]

// Coverage of one point in the unit square: 0 outside the icon, 1 on white, 2 on the bubble.
function shapeAt(x, y) {
  const radius = 14 / 32
  const cornerX = Math.max(radius - x, x - (1 - radius), 0)
  const cornerY = Math.max(radius - y, y - (1 - radius), 0)
  if (cornerX > 0 && cornerY > 0 && cornerX * cornerX + cornerY * cornerY > radius * radius) return 0
  const bodyX = (x - 0.5) / (10 / 32)
  const bodyY = (y - 14 / 32) / (7 / 32)
  const tail = y >= 18 / 32 && y <= 24 / 32 && x >= 9 / 32 && x <= 13 / 32 && x - 9 / 32 <= 24 / 32 - y
  return bodyX * bodyX + bodyY * bodyY <= 1 || tail ? 2 : 1
}

function drawRgba(size) {
  const samples = 4
  const pixels = Buffer.alloc(size * size * 4)
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let covered = 0
      let bubble = 0
      for (let sy = 0; sy < samples; sy++) {
        for (let sx = 0; sx < samples; sx++) {
          const shape = shapeAt((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
          covered += shape > 0 ? 1 : 0
          bubble += shape === 2 ? 1 : 0
        }
      }
      const mix = covered ? bubble / covered : 0
      const offset = (py * size + px) * 4
      for (let channel = 0; channel < 3; channel++) {
        pixels[offset + channel] = Math.round(white[channel] * (1 - mix) + blueGrey[channel] * mix)
      }
      pixels[offset + 3] = Math.round((255 * covered) / (samples * samples))
    }
  }
  return pixels
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})
function crc32(bytes) {
  let c = 0xffffffff
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function pngChunk(type, data) {
  const length = Buffer.alloc(4)
  length.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([length, body, crc])
}

function png(size) {
  const rgba = drawRgba(size)
  const rows = Buffer.alloc(size * (size * 4 + 1))
  for (let y = 0; y < size; y++) rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4)
  const header = Buffer.alloc(13)
  header.writeUInt32BE(size, 0)
  header.writeUInt32BE(size, 4)
  header.set([8, 6, 0, 0, 0], 8)
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows, { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ])
}

// An .ico file whose images are PNG streams, one per size.
function ico(sizes) {
  const images = sizes.map(png)
  const header = Buffer.alloc(6 + 16 * sizes.length)
  header.writeUInt16LE(1, 2)
  header.writeUInt16LE(sizes.length, 4)
  let offset = header.length
  sizes.forEach((size, index) => {
    const entry = 6 + 16 * index
    header[entry] = size >= 256 ? 0 : size
    header[entry + 1] = size >= 256 ? 0 : size
    header.writeUInt16LE(1, entry + 4)
    header.writeUInt16LE(32, entry + 6)
    header.writeUInt32LE(images[index].length, entry + 8)
    header.writeUInt32LE(offset, entry + 12)
    offset += images[index].length
  })
  return Buffer.concat([header, ...images])
}

// An .icns file with PNG entries: ic07 (128), ic08 (256), ic09 (512).
function icns() {
  const entries = [['ic07', 128], ['ic08', 256], ['ic09', 512]].map(([type, size]) => {
    const image = png(size)
    const header = Buffer.alloc(8)
    header.write(type, 0, 'ascii')
    header.writeUInt32BE(image.length + 8, 4)
    return Buffer.concat([header, image])
  })
  const header = Buffer.alloc(8)
  header.write('icns', 0, 'ascii')
  header.writeUInt32BE(8 + entries.reduce((sum, entry) => sum + entry.length, 0), 4)
  return Buffer.concat([header, ...entries])
}

const folder = new URL('../icons/', import.meta.url)
writeFileSync(new URL('32x32.png', folder), png(32))
writeFileSync(new URL('128x128.png', folder), png(128))
writeFileSync(new URL('128x128@2x.png', folder), png(256))
writeFileSync(new URL('icon.ico', folder), ico([16, 32, 48, 256]))
writeFileSync(new URL('icon.icns', folder), icns())
