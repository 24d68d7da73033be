// A static file server for the guest's browser, on 127.0.0.1 only: plain files, no
// special headers (the page must work from any static host). Folders are served by
// the longest matching prefix of the path.
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';

const Types = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
    '.wasm': 'application/wasm', '.css': 'text/css', '.json': 'application/json', '.png': 'image/png',
    '.svg': 'image/svg+xml', '.ico': 'image/x-icon',
};

export function serveFolders(port, folders) {
    const prefixes = Object.keys(folders).sort((a, b) => b.length - a.length);
    const server = createServer((request, response) => {
        let file;
        try {
            const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
            const prefix = prefixes.find((p) => path.startsWith(p));
            // normalize() of a path that starts with "/" cannot climb above it.
            file = prefix && join(folders[prefix], normalize('/' + path.slice(prefix.length)));
            if (file && statSync(file).isDirectory())
                file = join(file, 'index.html');
            statSync(file);
        } catch {
            response.writeHead(404).end('not found');
            return;
        }
        response.writeHead(200, { 'Content-Type': Types[extname(file)] ?? 'application/octet-stream' });
        createReadStream(file).pipe(response);
    });
    return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}
