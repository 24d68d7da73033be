// Thins a synthetic image so that a whole update fits the browser's guest, where the
// page takes about 250 s for a patterned 1 MB image under QEMU's TCG:
//
//   node thin-image.mjs IN.QVF OUT.QVF KEEP
//
// Every 128-byte chunk from 0x8000 on is erased (0xFF, which the loader never
// sends) except one in KEEP and the two that hold the hardware byte (0x8001) and the
// database version (0x7FFF0). Every erase, segment and pass of a real update remains;
// the same rule as the benchmark's sparse images.
import { readFileSync, writeFileSync } from 'node:fs';

const [input, output, keepText] = process.argv.slice(2);
const keep = Number(keepText);
if (!input || !output || !Number.isInteger(keep) || keep < 1) {
    console.error('usage: node thin-image.mjs IN.QVF OUT.QVF KEEP');
    process.exit(2);
}
const ChunkSize = 0x80;
const holds = (chunk, offset) => offset >= chunk && offset < chunk + ChunkSize;
const image = readFileSync(input);
for (let chunk = 0x8000; chunk + ChunkSize <= image.length; chunk += ChunkSize) {
    if (!holds(chunk, 0x8001) && !holds(chunk, 0x7fff0) && (chunk / ChunkSize) % keep !== 0)
        image.fill(0xff, chunk, chunk + ChunkSize);
}
writeFileSync(output, image);
