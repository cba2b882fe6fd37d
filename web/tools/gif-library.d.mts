import type { Plugin } from 'vite';
export function makeGifs(): Map<string, Buffer>;
export function gifLibrary(): Plugin;
