// The app's own GIF library, drawn here and encoded at build time: small looping animations,
// one per file name. Nothing is fetched; the files ship inside the app.
import * as gifenc from 'gifenc';

// The package is CommonJS for Node and ESM for bundlers: take its functions from either form.
const { GIFEncoder, quantize, applyPalette } = gifenc.GIFEncoder ? gifenc : gifenc.default;
const W = 120;
const H = 90;
const FRAMES = 10;

function canvas() {
  const px = new Uint8ClampedArray(W * H * 4);
  const set = (x, y, [r, g, b]) => {
    x |= 0;
    y |= 0;
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    const i = (y * W + x) * 4;
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  };
  const rect = (x, y, w, h, c) => {
    for (let j = Math.max(0, y | 0); j < Math.min(H, y + h); j++) for (let i = Math.max(0, x | 0); i < Math.min(W, x + w); i++) set(i, j, c);
  };
  const circle = (cx, cy, r, c, ring = 0) => {
    for (let j = Math.floor(cy - r); j <= cy + r; j++)
      for (let i = Math.floor(cx - r); i <= cx + r; i++) {
        const d = Math.hypot(i - cx, j - cy);
        if (d <= r && (!ring || d >= r - ring)) set(i, j, c);
      }
  };
  const line = (x0, y0, x1, y1, c) => {
    const n = Math.max(Math.abs(x1 - x0), Math.abs(y1 - y0), 1);
    for (let k = 0; k <= n; k++) set(x0 + ((x1 - x0) * k) / n, y0 + ((y1 - y0) * k) / n, c);
  };
  const gradient = (top, bottom) => {
    for (let y = 0; y < H; y++)
      rect(
        0,
        y,
        W,
        1,
        top.map((v, k) => v + ((bottom[k] - v) * y) / H),
      );
  };
  return { px, set, rect, circle, line, gradient };
}

// A tiny random source with a fixed seed, so every build draws the same pictures.
function rand(seed) {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 4294967296;
}

const PINK = [255, 60, 200];
const CYAN = [40, 230, 255];
const GOLD = [255, 200, 60];
const WHITE = [245, 245, 255];
const NIGHT = [10, 6, 30];
const PURPLE = [70, 20, 120];

function skyline(c, f, lit, seed) {
  const r = rand(seed);
  for (let x = 0; x < W;) {
    const w = 8 + Math.floor(r() * 14);
    const h = 25 + Math.floor(r() * 45);
    c.rect(x, H - h, w - 1, h, [20, 14, 45]);
    for (let y = H - h + 4; y < H - 3; y += 6) for (let i = x + 2; i < x + w - 3; i += 4) if ((Math.floor(r() * 97) + f) % 5 === 0) c.rect(i, y, 2, 3, lit);
    x += w;
  }
}

function cat(c, cx, cy, color, f, opts = {}) {
  c.circle(cx, cy, 22, color);
  for (const s of [-1, 1]) for (let k = 0; k < 14; k++) c.line(cx + s * (8 + k), cy - 14 - k, cx + s * (20 - k * 0.2), cy - 10, color);
  const eye = opts.sleep ? [40, 40, 40] : [30, 30, 30];
  if (opts.sleep) for (const s of [-1, 1]) c.line(cx + s * 12, cy - 3, cx + s * 4, cy - 3, eye);
  else for (const s of [-1, 1]) c.circle(cx + s * 8, cy - 4, 3, eye);
  if (opts.glasses !== undefined) {
    const gy = Math.min(cy - 4, cy - 30 + opts.glasses);
    for (const s of [-1, 1]) c.rect(cx + s * 8 - 6, gy - 3, 12, 6, [15, 15, 15]);
    c.rect(cx - 2, gy - 2, 4, 2, [15, 15, 15]);
  }
  if (opts.mouth) c.circle(cx, cy + 8, opts.mouth, [60, 10, 20]);
  else c.line(cx - 4, cy + 7, cx + 4, cy + 7, [60, 30, 30]);
  void f;
}

const DRAW = {
  'cyberpunk-city': (c, f) => {
    c.gradient([60, 0, 80], [255, 80, 160]);
    skyline(c, f, f % 2 ? CYAN : PINK, 7);
  },
  'pixel-arcade': (c, f) => {
    c.rect(0, 0, W, H, NIGHT);
    for (let row = 0; row < 3; row++)
      for (let k = 0; k < 6; k++)
        c.rect(
          10 + k * 17 + (f % 4) * 2,
          10 + row * 12,
          10,
          7,
          [
            [255, 80, 80],
            [80, 255, 120],
            [120, 160, 255],
          ][row],
        );
    const sx = 20 + ((f * 9) % 80);
    c.rect(sx, 76, 14, 6, CYAN);
    c.rect(sx + 6, 72, 2, 4, CYAN);
    c.rect(sx + 6, 70 - ((f * 7) % 30), 2, 5, GOLD);
  },
  'synthwave-grid': (c, f) => {
    c.gradient([20, 0, 50], [120, 0, 90]);
    c.circle(60, 40, 20, [255, 120, 60]);
    c.rect(0, 50, W, 40, [15, 0, 35]);
    for (let k = -8; k <= 8; k++) c.line(60 + k * 4, 50, 60 + k * 22, H, PINK);
    for (let k = 0; k < 6; k++) {
      const y = 50 + Math.pow((k + f / FRAMES) / 6, 2) * 40;
      c.line(0, y, W, y, PINK);
    }
  },
  'retro-quest': (c, f) => {
    c.gradient([90, 160, 255], [170, 220, 255]);
    c.rect(0, 70, W, 20, [60, 160, 60]);
    const x = 10 + f * 9;
    c.rect(x, 50, 10, 12, [220, 60, 60]);
    c.rect(x + 2, 44, 6, 6, [250, 210, 170]);
    c.rect(x + (f % 2 ? 0 : 6), 62, 4, 8, [60, 60, 160]);
    c.rect(x + (f % 2 ? 6 : 0), 62, 4, 6, [60, 60, 160]);
    c.circle(100, 20, 8, GOLD);
  },
  'neon-controller': (c, f) => {
    c.rect(0, 0, W, H, NIGHT);
    const col = f % 2 ? CYAN : PINK;
    c.circle(35, 45, 22, col, 3);
    c.circle(85, 45, 22, col, 3);
    c.rect(35, 23, 50, 3, col);
    c.rect(35, 65, 50, 3, col);
    c.rect(27, 43, 16, 4, col);
    c.rect(33, 37, 4, 16, col);
    for (const [dx, dy, k] of [
      [85, 37, 0],
      [93, 45, 1],
      [85, 53, 2],
      [77, 45, 3],
    ])
      c.circle(dx, dy, 3, k === f % 4 ? GOLD : col);
  },
  'cyber-tunnel': (c, f) => {
    c.rect(0, 0, W, H, NIGHT);
    for (let k = 0; k < 8; k++) {
      const r = ((k * 8 + f * 3) % 64) + 2;
      c.circle(60, 45, r, k % 2 ? CYAN : PINK, 2);
    }
  },
  'lofi-study': (c, f) => {
    c.rect(0, 0, W, H, [40, 30, 60]);
    c.rect(10, 10, 50, 40, [30, 50, 90]);
    const r = rand(3);
    for (let k = 0; k < 12; k++) {
      const x = 12 + r() * 46;
      const y = 10 + ((r() * 40 + f * 4) % 38);
      c.line(x, y, x - 1, y + 3, [150, 180, 230]);
    }
    c.rect(0, 62, W, 6, [110, 70, 40]);
    c.rect(70, 35, 22, 27, [230, 140, 170]);
    c.circle(81, 30, 8, [250, 210, 180]);
    c.circle(100, 50, 5 + (f % 2), GOLD);
  },
  'sunset-drive': (c, f) => {
    c.gradient([255, 120, 60], [120, 30, 90]);
    c.circle(60, 45, 18, [255, 220, 90]);
    c.rect(0, 55, W, 35, [40, 20, 40]);
    for (let k = 0; k < 5; k++) {
      const y = 58 + ((k * 7 + f * 3) % 32);
      c.rect(58 - (y - 55) / 6, y, 4 + (y - 55) / 3, 2, GOLD);
    }
  },
  'pixel-rain': (c, f) => {
    c.gradient([20, 30, 60], [40, 60, 100]);
    const r = rand(11);
    for (let k = 0; k < 40; k++) {
      const x = r() * W;
      const y = (r() * H + f * 9) % H;
      c.rect(x, y, 1, 4, [160, 190, 255]);
    }
    c.rect(0, 84, W, 6, [30, 40, 70]);
  },
  'aura-blast': (c, f) => {
    c.rect(0, 0, W, H, [15, 5, 30]);
    for (let k = 0; k < 4; k++)
      c.circle(
        60,
        50,
        10 + k * 8 + (f % 5) * 2,
        [
          [255, 230, 80],
          [255, 150, 40],
          [255, 80, 40],
          [180, 40, 255],
        ][k],
        2,
      );
    c.circle(60, 50, 8, WHITE);
  },
  'tokyo-night': (c, f) => {
    c.gradient([5, 5, 25], [40, 20, 70]);
    c.circle(95, 18, 8, [240, 240, 210]);
    skyline(c, f, f % 2 ? GOLD : [255, 120, 160], 21);
    c.rect(55, 15, 4, 75, [200, 40, 40]);
  },
  'chill-coffee': (c, f) => {
    c.rect(0, 0, W, H, [70, 45, 35]);
    c.rect(40, 45, 34, 30, [240, 235, 225]);
    c.circle(78, 58, 7, [240, 235, 225], 3);
    c.rect(43, 48, 28, 4, [110, 60, 30]);
    for (let k = 0; k < 3; k++) for (let y = 0; y < 20; y++) c.set(48 + k * 9 + Math.sin((y + f * 2) / 3) * 2, 40 - y, [220, 220, 220]);
  },
  'purple-galaxy': (c, f) => {
    c.rect(0, 0, W, H, [8, 2, 20]);
    for (let k = 0; k < 160; k++) {
      const a = k * 0.25 + (f * Math.PI) / 10;
      const r = k * 0.27;
      c.set(60 + Math.cos(a) * r, 45 + Math.sin(a) * r * 0.7, k % 3 ? [190, 120, 255] : WHITE);
      c.set(60 - Math.cos(a) * r, 45 - Math.sin(a) * r * 0.7, k % 3 ? [140, 80, 230] : WHITE);
    }
    c.circle(60, 45, 4, WHITE);
  },
  'aurora-sky': (c, f) => {
    c.gradient([0, 10, 30], [10, 30, 50]);
    for (let x = 0; x < W; x++)
      for (const [k, col] of [
        [0, [60, 255, 160]],
        [1, [80, 200, 255]],
        [2, [200, 100, 255]],
      ]) {
        const y = 30 + k * 10 + Math.sin(x / 12 + f / 1.6 + k) * 8;
        c.rect(x, y, 1, 6, col);
      }
    c.rect(0, 80, W, 10, [5, 15, 20]);
  },
  'neon-horizon': (c, f) => {
    c.gradient([10, 0, 40], [60, 0, 80]);
    const glow = 140 + (f % 5) * 25;
    c.rect(0, 54, W, 2, [glow, 60, 255]);
    c.rect(0, 56, W, 34, [20, 0, 40]);
    for (let k = 0; k < 3; k++) c.rect(0, 50 - k * 3, W, 1, [glow / (k + 2), 30, 200 / (k + 1)]);
  },
  'dreamy-clouds': (c, f) => {
    c.gradient([150, 190, 255], [255, 190, 230]);
    for (const [x0, y, s] of [
      [0, 25, 1],
      [50, 55, 1.4],
      [90, 35, 0.8],
    ]) {
      const x = ((x0 + f * 4 * s) % (W + 40)) - 20;
      c.circle(x, y, 10 * s, WHITE);
      c.circle(x + 10 * s, y - 4 * s, 12 * s, WHITE);
      c.circle(x + 22 * s, y, 9 * s, WHITE);
    }
  },
  'cyber-sunset': (c, f) => {
    c.gradient([40, 0, 70], [255, 90, 120]);
    c.circle(60, 50, 26, [255, 200, 80]);
    for (let k = 0; k < 5; k++) c.rect(30, 52 + k * 5 + (f % 5), 60, 2, [255, 90, 120]);
    c.rect(0, 72, W, 18, [30, 0, 50]);
  },
  'bongo-cat': (c, f) => {
    c.rect(0, 0, W, H, [250, 240, 220]);
    c.rect(0, 70, W, 20, [140, 90, 60]);
    cat(c, 60, 45, WHITE, f);
    c.circle(f % 2 ? 38 : 82, 68, 7, WHITE);
    c.circle(f % 2 ? 82 : 38, 62, 7, WHITE);
  },
  'pop-cat': (c, f) => {
    c.rect(0, 0, W, H, [255, 230, 120]);
    cat(c, 60, 48, [240, 200, 150], f, { mouth: f % 2 ? 7 : 0 });
  },
  'sleeping-cat': (c, f) => {
    c.rect(0, 0, W, H, [40, 40, 80]);
    cat(c, 50, 55, [200, 200, 210], f, { sleep: true });
    const z = f % 5;
    for (let k = 0; k <= z; k++) {
      const x = 78 + k * 7;
      const y = 38 - k * 7;
      c.line(x, y, x + 5, y, WHITE);
      c.line(x + 5, y, x, y + 5, WHITE);
      c.line(x, y + 5, x + 5, y + 5, WHITE);
    }
  },
  'party-parrot': (c, f) => {
    c.rect(0, 0, W, H, [30, 30, 30]);
    const hue = [
      [255, 60, 60],
      [255, 160, 40],
      [250, 240, 60],
      [60, 220, 80],
      [60, 160, 255],
      [180, 80, 255],
    ][f % 6];
    const dx = Math.sin((f / FRAMES) * Math.PI * 2) * 10;
    c.circle(60 + dx, 55, 20, hue);
    c.circle(60 + dx * 1.5, 32, 13, hue);
    c.circle(65 + dx * 1.5, 30, 3, [20, 20, 20]);
    c.rect(72 + dx * 1.5, 31, 6, 4, [60, 60, 60]);
  },
  'cool-cat': (c, f) => {
    c.rect(0, 0, W, H, [120, 200, 255]);
    cat(c, 60, 50, [255, 170, 70], f, { glasses: Math.min(f * 4, 26) });
  },
  'keyboard-cat': (c, f) => {
    c.rect(0, 0, W, H, [30, 20, 50]);
    cat(c, 60, 35, [90, 90, 90], f);
    c.rect(15, 62, 90, 22, [50, 50, 60]);
    for (let k = 0; k < 10; k++)
      for (let row = 0; row < 2; row++) c.rect(18 + k * 9, 65 + row * 9, 7, 7, (k + row * 3 + f) % 7 === 0 ? CYAN : k % 3 === f % 3 ? PINK : [110, 110, 130]);
  },
};

/** The library's file names ("name.gif") and their bytes. */
export function makeGifs() {
  const out = new Map();
  for (const [name, draw] of Object.entries(DRAW)) {
    const gif = GIFEncoder();
    for (let f = 0; f < FRAMES; f++) {
      const c = canvas();
      c.rect(0, 0, W, H, PURPLE);
      draw(c, f);
      const palette = quantize(c.px, 64);
      gif.writeFrame(applyPalette(c.px, palette), W, H, { palette, delay: 120 });
    }
    gif.finish();
    out.set(`${name}.gif`, Buffer.from(gif.bytes()));
  }
  return out;
}

/** Vite: the files under gifs/ in the build and on the development server. */
export function gifLibrary() {
  let files;
  const all = () => (files ??= makeGifs());
  return {
    name: 'qorvel-gif-library',
    generateBundle() {
      for (const [name, source] of all()) this.emitFile({ type: 'asset', fileName: `gifs/${name}`, source });
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const m = /^\/gifs\/([a-z0-9-]+\.gif)$/.exec((req.url ?? '').split('?')[0]);
        const body = m && all().get(m[1]);
        if (!body) return next();
        res.setHeader('Content-Type', 'image/gif');
        res.end(body);
      });
    },
  };
}
