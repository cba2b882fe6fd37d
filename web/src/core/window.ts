// The framework's own window interface, loaded on demand.
import { invoke } from './native';

type Label = { label?: string };

const call = (cmd: string, args: Label & Record<string, unknown> = {}) => invoke(`plugin:window|${cmd}`, args);

export const minimize = (label?: string) => call('minimize', { label });
export const toggleMaximize = (label?: string) => call('toggle_maximize', { label });
export const internalToggleMaximize = (label?: string) => call('internal_toggle_maximize', { label });
export const close = (label?: string) => call('close', { label });
export const startDragging = (label?: string) => call('start_dragging', { label });
export const isMaximized = (label?: string) => call('is_maximized', { label }) as Promise<boolean>;
export const setAlwaysOnTop = (value: boolean, label?: string) => call('set_always_on_top', { label, value });
export const show = (label?: string) => call('show', { label });
export const hide = (label?: string) => call('hide', { label });
export const setFocus = (label?: string) => call('set_focus', { label });
