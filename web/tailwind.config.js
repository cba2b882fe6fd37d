/** @type {import('tailwindcss').Config} */
export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  theme: {
    extend: {
      colors: {
        'surface-0': '#111214',
        'surface-1': '#1e1f22',
        'surface-2': '#2b2d31',
        'surface-3': '#313338',
        'surface-4': '#3f4147',
        line: '#ffffff0f',
        'line-strong': '#ffffff1c',
        fg: '#eceef2',
        'fg-2': '#b4b9c4',
        'fg-3': '#8a90a0',
        accent: '#6d5ef5',
        'accent-hover': '#5b4de0',
        'accent-soft': '#b4a9ff',
        ok: '#23a55a',
        'ok-hover': '#1c8a4a',
        danger: '#e5484d',
        'danger-hover': '#c93a3f',
        gold: '#f0b232',
      },
      fontFamily: {
        sans: ['"IBM Plex Sans Arabic"', '"Tajawal"', '"Segoe UI"', 'system-ui', 'sans-serif'],
        mono: ['ui-monospace', '"Cascadia Mono"', 'Consolas', 'monospace'],
      },
      fontSize: {
        xs: ['0.75rem', '1.25'],
        sm: ['0.875rem', '1.45'],
        base: ['0.9375rem', '1.65'],
        lg: ['1.125rem', '1.4'],
        xl: ['1.375rem', '1.3'],
        '2xl': ['1.5rem'],
        '3xl': ['1.875rem', '1.2'],
      },
      borderRadius: { md: '8px', lg: '12px', xl: '16px' },
      transitionTimingFunction: { out: 'cubic-bezier(.22, 1, .36, 1)' },
      boxShadow: { modal: '0 24px 64px rgba(0,0,0,.55)', pop: '0 8px 24px rgba(0,0,0,.45)' },
      keyframes: {
        pop: { from: { opacity: '0', transform: 'scale(.97)' }, to: { opacity: '1', transform: 'scale(1)' } },
        fade: { from: { opacity: '0' }, to: { opacity: '1' } },
        toast: { from: { opacity: '0', transform: 'translateY(12px)' }, to: { opacity: '1', transform: 'translateY(0)' } },
      },
      animation: {
        pop: 'pop .16s cubic-bezier(.22, 1, .36, 1)',
        fade: 'fade .16s cubic-bezier(.22, 1, .36, 1)',
        toast: 'toast .22s cubic-bezier(.22, 1, .36, 1)',
        // A live dot pulses three times, then stays lit: an endless animation makes the engine
        // draw a frame 60 times a second for as long as the dot is shown.
        'pulse-few': 'pulse 2s cubic-bezier(.4, 0, .6, 1) 3',
      },
    },
  },
  plugins: [],
  // The defaults of the shadow, ring, transform, filter and gradient utilities are set on the
  // elements that use one, not on every element and pseudo-element: Tailwind's catch-all rule for
  // them makes every style recalculation resolve some forty custom properties per element.
  experimental: { optimizeUniversalDefaults: true },
};
